// DoorShowFile: every byte goes out on its own and the input is looked at after each one, so a key typed while
// the file scrolls acts at once.
#include "doorkit/io/filedisplay.h"

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "platform/files.h"
#include "platform/process.h"

MorePrompt gMorePrompt;

namespace {

constexpr uint32_t kBlock = 2000;

void ShowPromptText(const std::string& text, const char* after) {
  DoorSetFore(kLightGreen);
  DoorWrite(text.substr(0, 1));
  DoorSetFore(kWhite);
  DoorWrite(text.size() > 1 ? text.substr(1, 1) : "");
  DoorSetFore(kLightGreen);
  DoorWrite((text.size() > 2 ? text.substr(2) : "") + after);
}

} // namespace

void DoorShowFile(const std::string& fileName) {
  DosFile f;
  if (FileOpen(f, fileName, kModeDenyNone) != kDosOk) {
    DoorWriteLn("File " + fileName + " missing - please inform sysop");
    return;
  }
  const uint8_t defaultFore = static_cast<uint8_t>(gDoorOutput.DefaultFore);
  int lines = 1;
  bool nonStop = false;
  uint8_t lastKey = 0;
  char block[kBlock];
  uint32_t n = 0;
  do {
    int rc = FileRead(f, block, kBlock, &n);
    if (rc != kDosOk) {
      FileClose(f);
      RunError(rc, "read " + fileName);
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (block[i] == '\n') ++lines;
      DoorWrite(std::string(1, block[i]));
      if (lines == 24 && !nonStop) {
        lines = 1;
        const MorePrompt& p = gMorePrompt;
        ShowPromptText(p.Continue, ", ");
        ShowPromptText(p.Stop, ", ");
        ShowPromptText(p.NonStop, "? ");
        lastKey = DoorReadKey();
        DoorSetFore(defaultFore);
        size_t width = p.Continue.size() + p.Stop.size() + p.NonStop.size() + 6;
        for (size_t b = 0; b < width; ++b) DoorWrite("\b");
        DoorClearEol();
      }
      if (DoorInputReady()) lastKey = DoorReadKey();
      if (UpperChar(static_cast<char>(lastKey)) == 'S') {
        FileClose(f);
        if (!gDoorSession.LocalMode) ComPurgeOutput();
        DoorWriteLn("");
        DoorSetFore(defaultFore);
        return;
      }
      if (UpperChar(static_cast<char>(lastKey)) == 'N') nonStop = true;
      lastKey = 0;
    }
  } while (n == kBlock);
  FileClose(f);
  DoorSetFore(defaultFore);
}
