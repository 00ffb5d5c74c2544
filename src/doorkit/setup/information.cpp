// The sysop's information screen: the port and the caller, drawn from the session record and the serial layer.
#include "doorkit/setup/information.h"

#include "doorkit/screen/text.h"
#include "doorkit/serial/com.h"
#include "doorkit/setup/cmdline.h"
#include "doorkit/setup/session.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

constexpr uint8_t kBoxAttr = 0x0F, kDataAttr = 0x0E;

const char* GraphicsName(uint8_t mode) {
  static const char* const kNames[6] = {"", "", "ASCII", "ANSi", "MUS", "RIP"};
  return mode < 6 ? kNames[mode] : "";
}

const char* DropFileTemplate(uint8_t type) {
  static const char* const kTemplates[16] = {"n/a",          "n/a",          "n/a",         "DORINFOx.DEF",
                                             "PCBOARD.SYS",  "CHAIN.TXT",    "",            "DORINFOx.DEF",
                                             "INFO.BBS",     "CALLINFO.BBS", "PCBOARD.SYS", "DOOR.SYS",
                                             "SFDOORS.DAT",  "JUMPER.DAT",   "DORINFO1.DEF", "DOOR.SYS"};
  return type < 16 ? kTemplates[type] : "";
}

void Box(const std::string& inner) {
  gConsole.textAttr = kBoxAttr;
  WriteBox(inner);
  gConsole.textAttr = kDataAttr;
}

} // namespace

std::string DropFileShown() {
  const DoorSession& s = gDoorSession;
  if (s.LogonMode != 3) return "not in use";
  std::string dir = s.DropFilePath.empty() ? ProcessCurrentDirectory() + "/" : UpperText(s.DropFilePath);
  std::string name;
  for (char c : std::string(DropFileTemplate(s.BbsType)))
    name += c == 'x' ? std::to_string(s.NodeNumber) : std::string(1, c);
  return dir + UpperText(name);
}

void ShowSessionInformation(const std::string& driver, int16_t minutesLeft) {
  const DoorSession& s = gDoorSession;
  uint8_t kept = gConsole.textAttr;
  ConWriteLn("");
  Box(" Current ComPort Information ");
  ConWriteLn("    Baud rate: " + (s.LocalMode ? std::string("Local") : std::to_string(s.BaudRate)));
  ConWriteLn("     Com Port: " + (s.ComPort == 0 ? std::string("Local") : std::to_string(s.ComPort)));
  std::string locked = "  Locked Baud: ";
  if (s.LocalMode) {
    locked += "Local";
  } else {
    locked += s.LockedBaud == 0 ? std::string("Not Locked") : std::to_string(s.LockedBaud);
    if (driver.empty())
      locked += "  Using INTERNAL Com Routines";
    else if (gComState.PortReady < 0x1E)
      locked += "  Using Standard Fossil";
    else
      locked += "  Using eXteneded Fossil";
  }
  ConWriteLn(locked);
  ConWriteLn(" FossilDriver: " + (driver.empty() ? std::string("N/A") : driver));
  Box("  Current User Information   ");
  ConWriteLn(std::string("     Graphics: ") + GraphicsName(s.GraphicsMode));
  ConWriteLn("    Time left: " + std::to_string(minutesLeft));
  ConWriteLn(" Users Handle: " + s.UserAlias);
  ConWriteLn(" UserRealName: " + s.UserFirstName + " " + s.UserLastName);
  ConWriteLn(" Access level: " + std::to_string(s.SecurityLevel));
  ConWriteLn("  Node number: " + std::to_string(s.NodeNumber));
  ConWriteLn(std::string(" BBS SoftWare: ") + BbsTypeName(s.BbsType));
  ConWriteLn("    Drop file: " + DropFileShown());
  ConWriteLn(" Control File: " + UpperText(s.ConfigFileName));
  gConsole.textAttr = kept;
}
