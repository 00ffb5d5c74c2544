// Command line, help box and local logons. Everything here goes to the local screen only.
#include "doorkit/setup/cmdline.h"

#include "doorkit/io/input.h"
#include "doorkit/screen/text.h"
#include "doorkit/setup/config.h"
#include "doorkit/setup/dropfile.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/startup.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/keyboard.h"
#include "platform/process.h"

HelpLines gHelpLines;

namespace {

const char kVertical = static_cast<char>(0xB3);

// One line typed at the local keyboard, with echo and backspace.
std::string LocalReadLine() {
  std::string text;
  for (;;) {
    while (!KeyboardHit()) WaitForEvents(1000);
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

std::string BoxTop(int width) {
  return std::string(1, static_cast<char>(0xDA)) + std::string(static_cast<size_t>(width), static_cast<char>(0xC4)) +
         static_cast<char>(0xBF);
}

std::string BoxBottom(int width) {
  return std::string(1, static_cast<char>(0xC0)) + std::string(static_cast<size_t>(width), static_cast<char>(0xC4)) +
         static_cast<char>(0xD9);
}

void WriteBox(const std::string& inner) {
  int width = static_cast<int>(inner.size());
  ConWriteLn(BoxTop(width));
  ConWriteLn(std::string(1, kVertical) + inner + kVertical);
  ConWriteLn(BoxBottom(width));
}

void ParseCommandLine() {
  DoorSession& s = gDoorSession;
  s.LogonMode = kLogonDropFile;
  for (int i = 1; i <= ParamCount(); ++i) {
    std::string w = UpperText(ParamStr(i));
    if (w.size() < 2 || w[0] != '/') continue;
    std::string arg = w.substr(2);
    switch (w[1]) {
      case 'L': s.LogonMode = kLogonLocal; break;
      case 'S': s.LogonMode = kLogonSysop; break;
      case 'M':
      case 'E': s.LogonMode = kLogonMaintenance; break;
      case 'P':
        s.DropFilePath = arg;
        if (s.DropFilePath.empty() || s.DropFilePath.back() != '\\') s.DropFilePath += '\\';
        s.DropFilePath = CutText(s.DropFilePath, 60);
        break;
      case 'N': {
        bool valid = !arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos && arg.size() <= 9;
        if (valid) s.NodeNumber = static_cast<uint8_t>(std::stol(arg));
        break;
      }
      case 'B': s.LockedBaud = KitNumber(arg); break;
      default: break;
    }
  }
}

void ShowHelpBox() {
  ConClrScr();
  ConWriteLn("");
  WriteBox(" Oakhollow Command Line Help Info ");
  ConWriteLn("");
  for (const std::string& line : gHelpLines.slot)
    if (!line.empty()) ConWriteLn(line);
  ProgramEnd(0);
}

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
