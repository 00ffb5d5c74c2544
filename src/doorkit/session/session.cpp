// The session record and the names of the BBS types.
#include "doorkit/session/session.h"

// Keeps the one session record that the rest of the kit reads and writes, and the steps that
// bracket its filling. DoorSessionStart runs before the configuration file and the drop file are
// read, and DoorSessionSettleNames after them, because it builds on the names they supply.
DoorSession gDoorSession;

namespace {

// The text cut to its first max characters.
std::string Cut(const std::string& text, size_t max) { return text.size() > max ? text.substr(0, max) : text; }

// Only spaces are stripped, not tabs; text of nothing but spaces gives "".
std::string Trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(' ');
  return text.substr(a, b - a + 1);
}

} // namespace

void DoorSessionStart(const std::string& configFileName) {
  DoorSession& s = gDoorSession;
  // A fresh record supplies the port defaults, so they are stated only in the struct.
  const DoorSession start;
  s.ConfigFileName = Cut(configFileName, 255);
  s.NodeNumber = 1;
  s.LocalMode = false;
  s.UserAlias.clear();
  for (int port = 1; port <= 4; ++port) {
    s.PortBase[port] = start.PortBase[port];
    s.PortIrq[port] = start.PortIrq[port];
    s.ComDevice[port] = start.ComDevice[port];
  }
}

void DoorSessionStamp(uint16_t hour, uint16_t minute, uint16_t second) {
  gDoorSession.StartHour = hour;
  gDoorSession.StartMinute = minute;
  gDoorSession.StartSecond = second;
}

void DoorSessionSettleNames() {
  DoorSession& s = gDoorSession;
  // Trimming comes after the cut, which may itself end on a space; with no last name, "Ann "
  // becomes "Ann".
  s.UserFullName = Trimmed(Cut(s.UserFirstName + " " + s.UserLastName, 35));
  // Needs the full name built just above.
  if (s.UserAlias.empty()) s.UserAlias = s.UserFullName;
  s.SysopFullName = Trimmed(Cut(s.SysopFirstName + " " + s.SysopLastName, 70));
  if (s.NodeNumber == 0) s.NodeNumber = 1;
}

const char* BbsTypeName(BbsType type) {
  static const char* const kNames[kBbsTypes] = {"Maint",    "Local",    "Sysop",   "QBBS",    "PCBoard 12", "WWIV",
                                                "n/a",      "RBBS 16+", "Phoenix", "Wildcat", "PCBoard 14", "DOORSYS",
                                                "Spitfire", "2am-bbs",  "RA 110",  "RA 200",  "DOOR32"};
  const uint8_t n = BbsTypeNumber(type);
  return n < kBbsTypes ? kNames[n] : "";
}
