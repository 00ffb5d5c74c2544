// The seven ALT keys, the command shell and the local information screen. Each runs inside a key wait and
// returns to it.
#include "doorkit/io/hotkeys.h"

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/video.h"
#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

void AddTime() { gDoorTime.TimeAdjust = static_cast<int16_t>(gDoorTime.TimeAdjust + 2); }
void TakeTime() { gDoorTime.TimeAdjust = static_cast<int16_t>(gDoorTime.TimeAdjust - 2); }
void BootCaller() { ProgramEnd(0); }

} // namespace

void HotKeyInit() {
  HotKeyProcedure* table = gDoorInput.HotKeyTable;
  for (int i = 1; i <= 255; ++i) table[i] = nullptr;
  table[kScanAltA] = AddTime;
  table[kScanAltS] = TakeTime;
  table[kScanAltB] = BootCaller;
  table[kScanAltD] = DoorShell;
  table[kScanAltC] = DoorSysopChat;
  table[kScanAltH] = DoorStatusToggle;
}

void HotKeyInstall(uint8_t scan, void (*procedure)()) { gDoorInput.HotKeyTable[scan] = procedure; }

void DoorShell() {
  const bool local = gDoorSession.LocalMode;
  SaveScreen();
  DoorWrite("\r");
  uint8_t fore = gDoorOutput.CurrentFore, back = gDoorOutput.CurrentBack;
  DoorSetColor(kLightRed, kBlack);
  DoorWrite("Sysop dropping to Dos, please stand-by....");
  Delay(40);
  if (!local) ComClose();
  std::string dir = ProcessCurrentDirectory();
  std::string comspec = ComSpec();
  if (!comspec.empty()) {
    // The shell gets the sysop's terminal; with no terminal here (a remote session, whose standard input and
    // output are the caller's line) it runs without one, so the caller can never reach it.
    bool terminal = ConsoleHasTerminal();
    ConsolePresent();
    if (terminal) ConsoleSuspend();
    ProcessRunProgram(comspec, terminal);
    if (terminal) ConsoleResume();
  }
  if (!ProcessChangeDirectory(dir)) RunError(kDosPathNotFound, "enter " + dir);
  if (!local) ComOpen(gDoorSession.ComPort);
  RestoreScreen();
  if (!local) {
    DoorSetColor(kLightRed, kBlack);
    DoorWriteLn("");
    DoorWrite("Sysop has returned from Dos, please press any key....");
    DoorReadKey();
    DoorRedrawScreen(24);
  }
  DoorSetColor(fore, back);
}

void DoorRedrawScreen(uint8_t rows) {
  const uint8_t* saved = gVideo.ScreenBuffer;
  auto attrAt = [saved](int r, int c) { return saved[(r - 1) * 160 + (c - 1) * 2 + 1]; };
  auto charAt = [saved](int r, int c) { return saved[(r - 1) * 160 + (c - 1) * 2]; };
  // A repaint is one screen: it must not stop for a more-prompt on its last rows.
  bool paging = gDoorOutput.PagingOn;
  gDoorOutput.PagingOn = false;
  DoorSetColor(kLightGrey, kBlack);
  DoorClearScreen();
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      uint8_t a = attrAt(r, c);
      if (a != gConsole.textAttr) {
        bool blink = a >= kBlink;
        if (blink) a = static_cast<uint8_t>(a - kBlink);
        uint8_t foreground = a % 16;
        DoorSetColor(static_cast<uint8_t>(blink ? foreground + kDoorBlink : foreground), a / 16);
      }
      if (r * c < rows * kScreenColumns) DoorWrite(std::string(1, static_cast<char>(charAt(r, c))));
      if (c < kScreenColumns && ((gConsole.textAttr & 0xF0) == 0 || c == 1)) {
        bool blank = true;
        for (int k = c + 1; k <= kScreenColumns && blank; ++k)
          blank = charAt(r, k) == ' ' && attrAt(r, k) == gConsole.textAttr;
        if (blank) {
          if (r < rows) DoorWriteLn("");
          break;
        }
      }
    }
  }
  DoorGotoXY(static_cast<uint8_t>(gVideo.SavedCursorX), static_cast<uint8_t>(gVideo.SavedCursorY));
  gDoorOutput.PagingOn = paging;
}
