// The logons: the caller is at the sysop's keyboard, so the session is local and its defaults are generous.
#include "doorkit/setup/logon.h"

#include "doorkit/io/input.h"
#include "doorkit/screen/box.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/config.h"
#include "doorkit/setup/dropfile.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/events.h"
#include "platform/process.h"

namespace {

// One line typed at the local keyboard, with echo and backspace.
std::string LocalReadLine() {
  std::string text;
  for (;;) {
    while (!KeyboardHit()) {
      // The sysop's terminal closed, or the system ends the door: the logon ends as a session does on a hang-up.
      if (ConsoleInputClosed() || ProcessEndSignalled()) {
        gDoorInput.CarrierDropped = true;
        ProgramEnd(0);
      }
      WaitForEvents(1000);
    }
    uint8_t c = KeyboardRead();
    if (c == 0) {
      KeyboardRead(); // an extended key: its scan code goes unused here
      continue;
    }
    if (c == kKeyEnter) break;
    if (c == kKeyBackspace) {
      if (!text.empty()) {
        text.pop_back();
        ConWrite("\b \b");
      }
      continue;
    }
    if (c < 32) continue;
    if (text.size() < 255) {
      text += static_cast<char>(c);
      ConWrite(std::string(1, static_cast<char>(c)));
    }
  }
  ConWriteLn("");
  return text;
}

// What a caller at the sysop's keyboard gets: ANSI, 120 minutes, the highest security.
void LocalSessionDefaults(DoorSession& s) {
  s.GraphicsMode = kGraphicsAnsi;
  s.MinutesLeft = 120;
  s.SecurityLevel = 255;
}

} // namespace

void LocalLogon() {
  DoorSession& s = gDoorSession;
  int32_t first = KitNumber(ParamStr(1));
  if (first > 0) s.NodeNumber = static_cast<uint8_t>(first);
  s.LocalMode = true;
  ConsoleAttachTerminal();
  ConWriteLn("");
  WriteBox("          Local Logon          ");
  ConWriteLn("");
  ConWriteLn("Please enter your name below (or leave blank for " + s.SysopFirstName + " " + s.SysopLastName + "):");
  ConWrite(">");
  std::string name = LocalReadLine();
  if (!name.empty()) {
    SplitName(name, s.UserFirstName, s.UserLastName);
    if (s.UserLastName.empty()) {
      ConWriteLn("Please enter your last name:");
      ConWrite(">");
      s.UserLastName = CutText(LocalReadLine(), 31);
    }
  } else {
    s.UserFirstName = s.SysopFirstName;
    s.UserLastName = s.SysopLastName;
  }
  LocalSessionDefaults(s);
}

void SysopLogon() {
  DoorSession& s = gDoorSession;
  s.LocalMode = true;
  ConsoleAttachTerminal();
  s.UserFirstName = s.SysopFirstName;
  s.UserLastName = s.SysopLastName;
  ConWriteLn("");
  WriteBox("        Sysop Fast Logon       ");
  ConWriteLn("");
  ConWriteLn("Assuming user name of : " + s.UserFirstName + " " + s.UserLastName);
  LocalSessionDefaults(s);
}

void MaintenanceLogon() {
  DoorSession& s = gDoorSession;
  s.LocalMode = true;
  ConsoleAttachTerminal();
  s.UserFirstName = "SYSTEM";
  s.UserLastName = "MAINT";
  s.MinutesLeft = 120;
  s.GraphicsMode = kGraphicsAnsi;
}
