// The drop-file readers: DORINFOx.DEF, CHAIN.TXT, DOOR.SYS (and its RemoteAccess variant), SFDOORS.DAT and
// DOOR32.SYS. Their messages name the drop file's directory as the sysop wrote it.
#include "doorkit/setup/dropfile.h"

#include <vector>

#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/config.h"
#include "doorkit/setup/logon.h"
#include "doorkit/setup/textfile.h"
#include "pc/console.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

using Lines = std::vector<std::string>;

// Writes what the reader opens, opens it, and ends the program with the reader's error when it is missing.
Lines OpenDropFile(const std::string& name, const std::string& opening, const std::string& error) {
  // ReadDorinfo passes an empty text and so opens its file without a message.
  if (!opening.empty()) ConWriteLn(opening);
  Lines lines;
  // The file is opened by the record's upper-case path, while the messages show the path as the
  // sysop wrote it.
  if (ReadTextLines(gDoorSession.DropFilePath + name, &lines) != kDosOk) {
    KitError(error);
    ProgramEnd(0);
  }
  return lines;
}

// DOOR32.SYS line 1: how the caller is connected.
constexpr int32_t kCommLocal = 0, kCommTelnet = 2;

std::string LoadError(const std::string& file) {
  return "Cannot load " + DropFilePathShown() + file + " - use /L or /S if running local or /? for more help.";
}

void ReadDorinfo(const std::string& name) {
  DoorSession& s = gDoorSession;
  s.LocalMode = false;
  Lines l = OpenDropFile(name, "", "Can't open " + DropFilePathShown() + name);
  const std::string& port = LineOf(l, 4);
  // The port is the single fourth character: "COM1" gives 1. A shorter line gives 0, which makes
  // the session local.
  s.ComPort = static_cast<uint8_t>(KitNumber(port.size() >= 4 ? port.substr(3, 1) : ""));
  if (s.ComPort == 0) s.LocalMode = true;
  std::string rate = UpperText(LineOf(l, 5));
  size_t baud = rate.find("BAUD");
  // Cuts before the character that precedes "BAUD": in "38400 BAUD,N,8,1" the word is found at 6,
  // so the first 5 characters, "38400", remain. The test for 0 keeps the subtraction from wrapping
  // round and taking the whole line.
  std::string text = baud == std::string::npos ? rate : rate.substr(0, baud == 0 ? 0 : baud - 1);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  s.BaudRate = KitNumber(text);
  // A rate that does not read is 0 and so also makes the session local, even when the port line
  // named a port.
  if (text == "LOCA" || text == "LOCAL" || s.BaudRate == 0) s.LocalMode = true;
  s.UserFirstName = CutText(LineOf(l, 7), 31);
  s.UserLastName = CutText(LineOf(l, 8), 31);
  // The file counts graphics from 0 and the record from 1. A file value of 1 becomes 2 (ASCII), or
  // 3 (ANSI) when Color1 is set.
  s.GraphicsMode = static_cast<uint8_t>(TrimmedNumber(LineOf(l, 10)) + 1 + (s.Color1 ? 1 : 0));
  s.SecurityLevel = static_cast<uint16_t>(TrimmedNumber(LineOf(l, 11)));
  s.MinutesLeft = static_cast<int16_t>(TrimmedNumber(LineOf(l, 12)));
}

void ReadChainTxt() {
  DoorSession& s = gDoorSession;
  const std::string path = DropFilePathShown();
  Lines l = OpenDropFile("chain.txt", "Opening file " + path + "Chain.txt",
                         "Error opening " + path + "Chain.txt - use /L or /S if running local or /? for more help.");
  SplitName(LineOf(l, 2), s.UserFirstName, s.UserLastName);
  s.SecurityLevel = static_cast<uint16_t>(KitNumber(LineOf(l, 11)));
  // Anything except exactly "0" turns ANSI on, an empty line included.
  bool ansi = LineOf(l, 14) != "0";
  s.GraphicsMode = ansi ? kGraphicsAnsi : kGraphicsPlain;
  s.AnsiOn = ansi;
  s.LocalMode = LineOf(l, 15) == "0";
  std::string seconds = LineOf(l, 16);
  size_t a = seconds.find_first_not_of(' ');
  seconds = a == std::string::npos ? "" : seconds.substr(a);
  // The time is in seconds with a point and two decimals, and the last three characters are
  // dropped unseen: "3600.00" becomes "3600", which is 60 minutes. Text of three characters or
  // fewer counts as no time.
  seconds = seconds.size() > 3 ? seconds.substr(0, seconds.size() - 3) : "";
  // Whole division: a started minute is not counted, so 119 seconds give 1.
  s.MinutesLeft = static_cast<int16_t>(KitNumber(seconds) / 60);
  s.BaudRate = KitNumber(LineOf(l, 20));
  s.ComPort = static_cast<uint8_t>(KitNumber(LineOf(l, 21)));
  s.BbsName = CutText(LineOf(l, 22), 70);
  SplitName(LineOf(l, 23), s.SysopFirstName, s.SysopLastName);
}

void ReadDoorSys(bool remoteAccess) {
  DoorSession& s = gDoorSession;
  Lines l = OpenDropFile("DOOR.SYS",
                         (remoteAccess ? "Opening RemoteAccess " : "Opening ") + DropFilePathShown() + "DOOR.SYS.",
                         LoadError("DOOR.SYS"));
  std::string port = LineOf(l, 1);
  // Drops the "COM" prefix: "COM1:" leaves "1:".
  port = port.size() > 3 ? port.substr(3) : "";
  if (remoteAccess) {
    // In this form the colon may be absent, so it is searched for; in the plain form the last
    // character goes, whatever it is.
    size_t colon = port.find(':');
    if (colon != std::string::npos) port.erase(colon, 1);
  } else if (!port.empty()) {
    port.pop_back();
  }
  s.ComPort = static_cast<uint8_t>(KitNumber(port));
  s.LocalMode = s.ComPort == 0;
  if (remoteAccess) s.BaudRate = KitNumber(LineOf(l, 2));
  // Replaces a node given with /N; ReadDropFile turns a 0 into 1 afterwards.
  s.NodeNumber = static_cast<uint8_t>(KitNumber(LineOf(l, 4)));
  if (!remoteAccess || s.BaudRate == 0) s.BaudRate = KitNumber(LineOf(l, 5));
  SplitName(LineOf(l, 10), s.UserFirstName, s.UserLastName);
  s.SecurityLevel = static_cast<uint16_t>(KitNumber(LineOf(l, 15)));
  s.MinutesLeft = static_cast<int16_t>(KitNumber(LineOf(l, 19)));
  const std::string& graphics = LineOf(l, 20);
  // The match is exact and in upper case; every other text means plain.
  s.GraphicsMode = graphics == "GR" ? kGraphicsAnsi : graphics == "RIP" ? kGraphicsRip : kGraphicsPlain;
  // An empty alias is later filled with the full name by DoorSessionSettleNames.
  s.UserAlias = CutText(LineOf(l, 36), 35);
}

void ReadSfDoors() {
  DoorSession& s = gDoorSession;
  Lines l = OpenDropFile("SFDOORS.DAT", "Opening " + DropFilePathShown() + "SFDOORS.DAT.", LoadError("SFDOORS.DAT"));
  SplitName(LineOf(l, 2), s.UserFirstName, s.UserLastName);
  s.BaudRate = KitNumber(LineOf(l, 5));
  s.LocalMode = s.BaudRate == 0;
  s.ComPort = static_cast<uint8_t>(KitNumber(LineOf(l, 6)));
  s.LocalMode = s.ComPort == 0;
  s.MinutesLeft = static_cast<int16_t>(KitNumber(LineOf(l, 7)));
  // Only the word TRUE, in any case, selects ANSI.
  s.GraphicsMode = UpperText(LineOf(l, 10)) == "TRUE" ? kGraphicsAnsi : kGraphicsPlain;
  s.SecurityLevel = static_cast<uint16_t>(KitNumber(LineOf(l, 11)));
}

// DOOR32.SYS: comm type (0 local, 1 serial, 2 telnet), comm handle, rate, BBS name, user record, real name,
// alias, security level, minutes left, emulation (0 ASCII, 1 ANSI and up), node. With telnet the handle is the
// descriptor of the caller's connection; otherwise standard input and output stay the line.
void ReadDoor32() {
  DoorSession& s = gDoorSession;
  Lines l = OpenDropFile("DOOR32.SYS", "Opening " + DropFilePathShown() + "DOOR32.SYS.", LoadError("DOOR32.SYS"));
  int32_t comm = KitNumber(LineOf(l, 1));
  // A comm type that does not read is 0 and so counts as local.
  s.LocalMode = comm == kCommLocal;
  // The file names no port number, so 1 merely marks a remote caller; the information screen shows
  // 0 as "Local".
  s.ComPort = s.LocalMode ? 0 : 1;
  s.Telnet = comm == kCommTelnet;
  s.TelnetHandle = s.Telnet ? KitNumber(LineOf(l, 2)) : -1;
  s.BaudRate = KitNumber(LineOf(l, 3));
  // An empty line keeps the BBS name from the configuration file.
  if (!LineOf(l, 4).empty()) s.BbsName = CutText(LineOf(l, 4), 70);
  // Some packages leave the real name empty for callers who gave none: the alias stands in for it.
  SplitName(LineOf(l, 6).empty() ? LineOf(l, 7) : LineOf(l, 6), s.UserFirstName, s.UserLastName);
  s.UserAlias = CutText(LineOf(l, 7), 35);
  s.SecurityLevel = static_cast<uint16_t>(KitNumber(LineOf(l, 8)));
  s.MinutesLeft = static_cast<int16_t>(KitNumber(LineOf(l, 9)));
  // Every emulation from 1 up is treated as ANSI, so RIP is not told apart here.
  s.GraphicsMode = KitNumber(LineOf(l, 10)) >= 1 ? kGraphicsAnsi : kGraphicsAscii;
  s.NodeNumber = static_cast<uint8_t>(KitNumber(LineOf(l, 11)));
}

} // namespace

std::string WithSeparator(std::string dir) {
  // A path with both kinds of separator, or with neither, gets "/"; "C:\BBS" gets "\".
  const char separator = dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos ? '\\' : '/';
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += separator;
  return dir;
}

std::string DropFilePathShown() {
  const DoorSession& s = gDoorSession;
  if (s.DropFilePath.empty()) return "";
  // Without the sysop's own spelling, the upper-case path stands in.
  return WithSeparator(s.DropFilePathAsWritten.empty() ? s.DropFilePath : s.DropFilePathAsWritten);
}

void SplitName(const std::string& line, std::string& first, std::string& last) {
  // Both outputs are emptied before the line is read, so the line must not be one of them. "Mary
  // Ann Lee" gives "Mary" and "AnnLee"; a line with no space gives a first name only.
  first.clear();
  last.clear();
  size_t blank = line.find(' ');
  first = CutText(line.substr(0, blank), 31);
  if (blank == std::string::npos) return;
  for (size_t i = blank + 1; i < line.size(); ++i)
    if (line[i] != ' ') last += line[i];
  last = CutText(last, 31);
}

int32_t TrimmedNumber(const std::string& line) {
  std::string t = line;
  // One blank is enough here, since KitNumber skips any that remain.
  if (!t.empty() && t[0] == ' ') t.erase(0, 1);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return KitNumber(t);
}

void ReadDropFile() {
  DoorSession& s = gDoorSession;
  // Cleared first, so that a BBS type with no file to read leaves no port, rate or telnet handle
  // from before.
  s.BaudRate = 0;
  s.ComPort = 0;
  s.Telnet = false;
  s.TelnetHandle = -1;
  // A logon switch on the command line wins over the configured BBS type, and no drop file is read
  // here then.
  switch (s.LogonMode) {
    case LogonMode::Maintenance: MaintenanceLogon(); break;
    case LogonMode::Local: LocalLogon(); break;
    case LogonMode::Sysop: SysopLogon(); break;
    default:
      switch (s.BbsType) {
        case BbsType::Qbbs:
        // The node must be known by now: node 3 reads DORINFO3.DEF. Node 0 is changed to 1 only
        // after the reading.
        case BbsType::Rbbs: ReadDorinfo("DORINFO" + std::to_string(s.NodeNumber) + ".DEF"); break;
        case BbsType::Ra110: ReadDorinfo("DORINFO1.DEF"); break;
        case BbsType::Wwiv: ReadChainTxt(); break;
        case BbsType::DoorSys: ReadDoorSys(false); break;
        case BbsType::Ra200: ReadDoorSys(true); break;
        case BbsType::Spitfire: ReadSfDoors(); break;
        case BbsType::Door32: ReadDoor32(); break;
        default: break; // the other types read no file
      }
  }
  if (s.NodeNumber == 0) s.NodeNumber = 1;
  // Derived once for all readers and logons, so AnsiOn always agrees with GraphicsMode on return.
  s.AnsiOn = s.GraphicsMode >= kGraphicsAnsi;
  // With MaxTime 999, 1440 minutes become 999; a negative time is left alone.
  if (static_cast<int32_t>(s.MinutesLeft) > static_cast<int32_t>(s.MaxTime))
    s.MinutesLeft = static_cast<int16_t>(s.MaxTime);
}
