// Reading the kit's configuration keys. Lines the kit does not know (the host program's keys) are ignored.
#include "doorkit/setup/config.h"

#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/startup.h"
#include "doorkit/setup/textfile.h"
#include "pc/console.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// Fills the session record from the configuration file and supplies the number reader and error
// report that the other setup code shares. ReadConfigFile first sets defaults, then splits each
// line into words at spaces and compares the first, in upper case, with the known keys. Later
// lines overwrite earlier ones, so the last setting of a key wins. A missing file, or a bad
// STATUS, MIDNIGHTCAP or BBSTYPE value, is reported through KitError and ends the program, while
// bad numbers quietly become 0.
std::vector<std::string> WordsOf(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j > i) words.push_back(CutText(line.substr(i, j - i), 80));
    i = j;
  }
  return words;
}

// The rest of the line after its first word, blanks at both ends removed, case kept.
std::string RestAfterKey(const std::string& line) {
  // Leading blanks are skipped first, so that the blank found next is the one that ends the key: "
  // BBSNAME  My Board " gives "My Board".
  size_t i = line.find_first_not_of(' ');
  i = line.find(' ', i);
  if (i == std::string::npos) return "";
  size_t a = line.find_first_not_of(' ', i);
  if (a == std::string::npos) return "";
  size_t b = line.find_last_not_of(' ');
  return CutText(line.substr(a, b - a + 1), 80);
}

// The comparison is exact, so the value must already be in upper case. On false the record is left
// unchanged.
bool BbsTypeOf(const std::string& value, DoorSession& s) {
  struct Type {
    const char* name;
    BbsType code;
  };
  static constexpr Type kTypes[] = {
      {"LOCAL", BbsType::Local},     {"SYSOP", BbsType::Sysop},     {"PCB12", BbsType::PcBoard12},
      {"WWIV", BbsType::Wwiv},       {"QUICK", BbsType::Rbbs},      {"RBBS", BbsType::Rbbs},
      {"PHOENIX", BbsType::Phoenix}, {"WILDCAT", BbsType::Wildcat}, {"PCB14", BbsType::PcBoard14},
      {"DOORSYS", BbsType::DoorSys}, {"WC30", BbsType::DoorSys},    {"SPITFIRE", BbsType::Spitfire},
      {"2AM", BbsType::TwoAm},       {"RA110", BbsType::Ra110},     {"RA111", BbsType::Ra110},
      {"RA200", BbsType::Ra200},     {"DOOR32", BbsType::Door32}};
  for (const Type& t : kTypes) {
    if (value == t.name) {
      s.BbsType = t.code;
      // ReadDorinfo adds one to the graphics number when Color1 is set.
      if (t.code == BbsType::Ra110) s.Color1 = true;
      return true;
    }
  }
  return false;
}

// Does not return, so the branches that call it need no handling after it.
[[noreturn]] void InvalidParameter(const std::string& line) {
  KitError("Invalid parameter: " + line);
  ProgramEnd(0);
}

} // namespace

// One character that is not a digit makes the whole text 0: "38400" gives 38400, but "38400x"
// gives 0. In hexadecimal, "3F8" gives 1016.
int32_t KitNumber(const std::string& text, bool hexadecimal) {
  size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return 0;
  size_t b = text.find_last_not_of(' ');
  std::string t = text.substr(a, b - a + 1);
  bool negative = false;
  size_t i = 0;
  // A sign is taken only in decimal; in hexadecimal it is a stray character and gives 0.
  if (!hexadecimal && (t[0] == '-' || t[0] == '+')) negative = t[i++] == '-';
  // A sign with no digits after it.
  if (i >= t.size()) return 0;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hexadecimal && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (hexadecimal && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return 0;
    v = v * (hexadecimal ? 16 : 10) + d;
    // Checked after each digit, so the 64-bit sum cannot overflow however long the text is. Values
    // above the signed 32-bit range but within 32 bits pass and wrap in the cast: 4294967295 comes
    // back as -1.
    if (v > 0xFFFFFFFFLL) return 0;
  }
  return static_cast<int32_t>(negative ? -v : v);
}

// Returns after the wait; ending the program is left to the caller.
void KitError(const std::string& message) {
  std::string line = "ERROR: " + message;
  ConWrite("\a\a");
  ConWriteLn(line);
  ConWrite("\a\a");
  KitNoteFailure(line);
  ConsolePresent();
  Delay(2000);
}

bool ReadConfigFile(const std::string& fileName) {
  DoorSession& s = gDoorSession;
  // The defaults are set before the file name is looked at, so a run without a file has them too.
  // Node number, port addresses and devices are not reset here; they keep what DoorSessionStart
  // gave them.
  s.MaxTime = 999;
  s.QuietMode = false;
  s.LocalColour = true;
  s.ComPort = 1;
  s.SysopFirstName = kDefaultSysopFirst;
  s.SysopLastName = kDefaultSysopLast;
  s.BbsName = kDefaultBbsName;
  s.DropFilePath.clear();
  s.DropFilePathAsWritten.clear();
  s.BbsType = BbsType::Local;
  s.StatusLineOn = true;
  s.NoDirectVideo = false;
  s.Color1 = false;
  s.UseFossil = true;
  s.LockedBaud = 0;
  s.MidnightCap = true;
  s.Utf8 = false;
  if (fileName.empty()) return false;

  std::vector<std::string> lines;
  if (ReadTextLines(fileName, &lines) != kDosOk) {
    KitError("Configuration file, " + fileName + ", is missing!");
    ProgramEnd(0);
  }
  for (const std::string& line : lines) {
    // A semicolon in the first or second column marks a comment line. Further in, it becomes part
    // of the first word, which then matches no key.
    if (line.empty() || line[0] == ';' || (line.size() > 1 && line[1] == ';')) continue;
    std::vector<std::string> words = WordsOf(line);
    if (words.empty()) continue;
    std::string key = UpperText(words[0]);
    std::string value = words.size() > 1 ? UpperText(words[1]) : "";
    std::string third = words.size() > 2 ? UpperText(words[2]) : "";
    if (key == "NODIRECT") {
      s.NoDirectVideo = true;
    } else if (key == "QUIET") {
      s.QuietMode = true;
    } else if (key == "MONO") {
      s.LocalColour = false;
    } else if (key == "INTERNAL") {
      s.UseFossil = false;
    } else if (key == "COLOR1") {
      s.Color1 = true;
    } else if (key == "STATUS") {
      if (value == "ON")
        s.StatusLineOn = true;
      else if (value == "OFF")
        s.StatusLineOn = false;
      else
        InvalidParameter(line);
    } else if (key == "MIDNIGHTCAP") {
      if (value == "ON")
        s.MidnightCap = true;
      else if (value == "OFF")
        s.MidnightCap = false;
      else
        InvalidParameter(line);
    } else if (key == "UTF8") {
      s.Utf8 = true;
    } else if (key == "MAXTIME") {
      // A missing or unreadable value gives 0, and ReadDropFile then cuts any positive time left
      // to 0.
      s.MaxTime = static_cast<uint16_t>(KitNumber(value));
    } else if (key == "BBSTYPE") {
      if (!BbsTypeOf(value, s)) InvalidParameter(line);
    } else if (key == "BBSPATH") {
      s.DropFilePath = value;
      // The upper-case copy is the one opened; this one keeps the sysop's case for messages.
      s.DropFilePathAsWritten = words.size() > 1 ? words[1] : "";
      // "C:\BBS" becomes "C:\BBS\"; a path of one character stays as it is, so a lone backslash is
      // not doubled.
      if (s.DropFilePath.size() > 1 && s.DropFilePath.back() != '\\') s.DropFilePath += '\\';
      s.DropFilePath = CutText(s.DropFilePath, 60);
    } else if (key == "SYSOPFIRST") {
      // Names and titles may hold blanks, so they take the rest of the line and not just the
      // second word.
      s.SysopFirstName = CutText(RestAfterKey(line), 31);
    } else if (key == "SYSOPLAST") {
      s.SysopLastName = CutText(RestAfterKey(line), 31);
    } else if (key == "BBSNAME") {
      s.BbsName = CutText(RestAfterKey(line), 70);
    } else if (key == "LOCKBAUD") {
      s.LockedBaud = KitNumber(value);
    } else if (key == "COMPORT" || key == "FORCECOM") {
      s.ComPort = static_cast<uint8_t>(KitNumber(value));
    } else if (key.size() == 5 && key.compare(0, 4, "PORT") == 0 && key[4] >= '1' && key[4] <= '4') {
      // The key test lets through only PORT1 to PORT4, which keeps the index within 1..4.
      int port = key[4] - '0';
      // The address is hexadecimal but the IRQ decimal: "PORT1 3F8 4" stores 0x3F8 and 4.
      s.PortBase[port] = static_cast<uint16_t>(KitNumber(value, true));
      s.PortIrq[port] = static_cast<uint8_t>(KitNumber(third));
    } else if (key.size() == 10 && key.compare(0, 9, "COMDEVICE") == 0 && key[9] >= '1' && key[9] <= '4') {
      s.ComDevice[key[9] - '0'] = words.size() > 1 ? words[1] : ""; // a host path: its case matters
    }
  }
  return true;
}
