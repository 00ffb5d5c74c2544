// Kit start-up. Provisional: the configuration keys of the kit, the command-line switches, the drop files and the
// caller's line are not read yet; every session is a local one for a caller at the sysop's terminal, with
// 120 minutes and ANSI graphics.
#include "doorkit/setup/startup.h"

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/ansi.h"
#include "doorkit/screen/video.h"
#include "doorkit/setup/session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

KitStartState gKitStart;

const char* const kDefaultSysopFirst = "The";
const char* const kDefaultSysopLast = "Sysop";
const char* const kDefaultBbsName = "Natter BBS";

namespace {

void SetLocalWindow() {
  ConWindow(1, 1, kScreenColumns, kScreenRows);
  ConClrScr();
  ConWindow(1, 1, kScreenColumns, gDoorTime.ScreenRows - 1);
}

std::string Trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(' ');
  return text.substr(a, b - a + 1);
}

} // namespace

void DoorStartup(const std::string& configFileName) {
  DoorSession& s = gDoorSession;
  gHelpLines.slot[1] = "  /L - Local mode (specify user name)";
  gHelpLines.slot[2] = "  /S - Sysop Fast-Logon (sysop name used)";
  gHelpLines.slot[3] = "  /Pnn - Path to BBS Drop File (ie: /PC:\\BBS\\)";
  gHelpLines.slot[4] = "  /Bxx - Locked Baud Rate (ie: /B38400)";
  gHelpLines.slot[5] = "  /Nxx - Used with RBBS type to specify DORINFOx.DEF node #";
  s.ConfigFileName = CutText(configFileName, 255);

  AnsiReset();
  gKitStart.StartVideoMode = gConsole.videoMode;
  gDoorOutput.LastColourSent = 99;
  gDoorOutput.LocalAnsi = false;
  gDoorTime.ScreenRows = 25;
  SetLocalWindow();
  s.NodeNumber = 1;
  gDoorInput.PendingKey = 0;
  gDoorInput.CarrierDropped = false;
  ExitChainInstall(DoorExitHandler);
  gDoorTime.StatusRedraw = true;
  s.UserAlias.clear();

  s.SysopFirstName = kDefaultSysopFirst;
  s.SysopLastName = kDefaultSysopLast;
  s.BbsName = kDefaultBbsName;

  LocalTextColor(7);
  LocalTextBackground(0);
  if (ParamStr(1) == "?" || ParamStr(1) == "/?") {
    ConWriteLn("");
    for (const std::string& line : gHelpLines.slot)
      if (!line.empty()) ConWriteLn(line);
    ProgramEnd(0);
  }
  gDoorTime.StatusFore = 0;
  gDoorTime.StatusBack = 7;
  gDoorOutput.DefaultFore = 7;
  gDoorOutput.DefaultBack = 0;

  ClockTime now = ClockNow();
  s.StartHour = now.hour;
  s.StartMinute = now.minute;
  s.StartSecond = now.second;

  // The local session: the caller sits at the sysop's terminal.
  s.LogonMode = 1;
  s.LocalMode = true;
  s.UserFirstName = "Local";
  s.UserLastName = "Caller";
  s.MinutesLeft = static_cast<int16_t>(s.MaxTime < 120 ? s.MaxTime : 120);
  s.SecurityLevel = 255;
  s.GraphicsMode = 3;
  s.AnsiOn = true;
  s.BaudRate = 0;
  s.ComPort = 0;
  ConsoleAttachTerminal();
  gKitStart.SessionKnown = true;

  gDoorOutput.CurrentFore = static_cast<uint8_t>(gDoorOutput.DefaultFore);
  gDoorOutput.CurrentBack = static_cast<uint8_t>(gDoorOutput.DefaultBack);
  DoorSetFore(7);
  DoorSetBack(0);
  gDoorOutput.PagingOn = true;
  gDoorOutput.LineCounter = 1;
  gDoorTime.TimeAdjust = 0;
  gDoorInput.LastActivity = DoorTimeLeft();
  gDoorInput.InactivityTimeout = false;

  s.UserFullName = Trimmed(CutText(s.UserFirstName + " " + s.UserLastName, 35));
  if (s.UserAlias.empty()) s.UserAlias = s.UserFullName;
  s.SysopFullName = Trimmed(CutText(s.SysopFirstName + " " + s.SysopLastName, 70));
  if (s.NodeNumber == 0) s.NodeNumber = 1;
}

void DoorExitHandler() {
  if (gConsole.videoMode != gKitStart.StartVideoMode) ConSetVideoMode(gKitStart.StartVideoMode);
  CursorOn();
  ConWindow(1, 1, kScreenColumns, kScreenRows);
  ConGotoXY(1, gDoorTime.ScreenRows);
  LocalTextColor(7);
  LocalTextBackground(0);
  ConClrEol();
}
