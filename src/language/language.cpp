// The language table in memory, and loading it from (or creating) the language file. A load reads under a
// shared lock and a save writes under an exclusive one, so no node loads a half-saved file.
#include "language/language.h"

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "platform/files.h"
#include "platform/process.h"

LanguageTable gLanguage;

namespace {

const std::string kNoLine;
constexpr uint32_t kReadAtMost = 8000;
constexpr uint64_t kWholeFile = uint64_t{1} << 40;

bool NumberingAsked() {
  for (int i = 1; i <= ParamCount(); ++i)
    if (UpperText(ParamStr(i)) == "/DEBUGLANG") return true;
  return false;
}

bool LockWithin(DosFile& f, bool exclusive) { return FileLockWithin(f, 0, kWholeFile, exclusive, 200) == kDosOk; }

// The table's file image over the open file, under the exclusive lock, with anything an older, longer file held
// behind it cut off: a node that loads meanwhile waits for the lock and never sees half a file.
void WriteImage(DosFile& f) {
  if (!LockWithin(f, true)) FileFail(f, kDosLockViolation, 0, "lock");
  std::string image = LanguageFileImage();
  uint32_t put = 0;
  FileSeek(f, 0);
  int rc = FileWrite(f, image.data(), static_cast<uint32_t>(image.size()), &put);
  if (rc != kDosOk || put != image.size()) FileFail(f, rc, kRunErrorWrite, "write");
  rc = FileTruncate(f);
  if (rc != kDosOk) FileFail(f, rc, kRunErrorWrite, "truncate");
  rc = FileClose(f);
  if (rc != kDosOk) RunError(rc, "close " + f.name);
}

void CreationDialog(const std::string& fileName) {
  DoorClearScreen();
  DoorSetColor(115, 0);
  DoorWriteLn("Could not find the Language file!");
  DoorSetColor(12, 0);
  DoorWriteLn("");
  DoorWrite("Would you like to create a language file now [y/n]? ");
  uint8_t key = 0;
  do {
    key = DoorReadKey();
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 32);
  } while (key != 'Y' && key != 'N');
  if (key == 'N') ProgramEnd(0);
  DoorWriteLn("");
  UseDefaultLanguage();
  DosFile f;
  int rc = FileOpen(f, fileName, kModeDenyNone);
  if (rc == kDosFileNotFound) rc = FileCreateNew(f, fileName, kModeDenyNone);
  if (rc == kDosFileExists) rc = FileOpen(f, fileName, kModeDenyNone);
  if (rc != kDosOk) RunError(rc, "create " + fileName);
  WriteImage(f);
  DoorWriteLn("");
  DoorSetFore(11);
  DoorWriteLn("Default Language has been setup!");
  DoorSetFore(10);
  DoorWriteLn("You may edit the language file at the SysOp Menu from within Natter.");
  DoorSetFore(15);
  DoorWrite("Press ENTER: ");
  DoorReadKey();
}

} // namespace

const std::string& LanguageLine(int n) { return (n >= 1 && n <= kLanguageLines) ? gLanguage.Line[n] : kNoLine; }

void UseDefaultLanguage() {
  for (int n = 1; n <= kLanguageLines; ++n) gLanguage.Line[n] = kDefaultLanguage[n];
}

std::string LanguageFileImage() {
  std::string image;
  for (int n = 1; n <= kLanguageLines; ++n) image += gLanguage.Line[n] + "\r\n";
  return image;
}

void LanguageFromBytes(const char* bytes, size_t count, bool numbering) {
  for (int n = 1; n <= kLanguageLines; ++n) gLanguage.Line[n].clear();
  int k = 1;
  for (size_t i = 0; i < count && k <= kLanguageLines; ++i) {
    char c = bytes[i];
    std::string& line = gLanguage.Line[k];
    if (c == '\r') {
      if (numbering) line = ("[" + std::to_string(k) + "]" + line).substr(0, kLanguageLineLength);
      ++k;
    } else if (c != '\n' && line.size() < kLanguageLineLength) {
      line += c;
    }
  }
}

void LoadLanguage(bool suppressNumbering, const std::string& baseName) {
  bool numbering = !suppressNumbering && NumberingAsked();
  for (int n = 1; n <= kLanguageLines; ++n) gLanguage.Line[n].clear();
  std::string fileName = baseName + ".lan";
  DosFile f;
  if (FileOpen(f, fileName, kModeDenyNone) != kDosOk || !LockWithin(f, false)) {
    FileClose(f);
    CreationDialog(fileName);
    return;
  }
  char buffer[kReadAtMost];
  uint32_t got = 0;
  int rc = FileRead(f, buffer, kReadAtMost, &got);
  if (rc != kDosOk) FileFail(f, rc, kRunErrorRead, "read");
  rc = FileClose(f);
  if (rc != kDosOk) RunError(rc, "close " + fileName);
  LanguageFromBytes(buffer, got, numbering);
}

void SaveLanguageFile(const std::string& fileName) {
  DosFile f;
  int rc = FileOpen(f, fileName, kModeDenyNone);
  if (rc != kDosOk) RunError(rc, "open " + fileName);
  WriteImage(f);
}

void ResetLanguageState() { UseDefaultLanguage(); }
