// The drop-file readers on a small fixture per format, and their messages when the file is missing.
#include "doorkit/setup/dropfile.h"

#include <sys/stat.h>

#include "doorkit/session/session.h"
#include "pc/console.h"
#include "support/fixture.h"

namespace {

// Ends each line with CR LF, the last one included.
std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string DoorSys(const std::string& port, const std::string& name, const std::string& graphics,
                    const std::string& alias, int count = 36, const std::string& line2 = "0") {
  std::vector<std::string> l(static_cast<size_t>(count));
  l[0] = port;
  if (count > 1) l[1] = line2;
  l[3] = "2";
  l[4] = "28800";
  l[9] = name;
  l[14] = "100";
  l[18] = "45";
  l[19] = graphics;
  if (count >= 36) l[35] = alias;
  return Lines(l);
}

// Builds the twelve lines of a DORINFO file. The first and last names have a line each, and the
// blanks around 50 and 30 are there on purpose, so that the reader has to trim its numbers.
std::string Dorinfo(const std::string& port, const std::string& rate, const std::string& graphics) {
  return Lines({"BBS", "SYSOP", "NAME", port, rate, "0", "JOHN", "Q PUBLIC", "City", graphics, " 50", " 30 "});
}

// One drop file and what the session must hold after reading it. The check is a plain function
// pointer, so its lambda cannot capture anything. The defaults suit most cases: no COLOR1, node 1,
// and 999 minutes, which is above the times in the uncapped fixtures.
struct DropCase {
  const char* name;
  BbsType bbsType;
  const char* file;
  std::string content;
  void (*check)(const DoorSession&);
  bool color1 = false;
  int node = 1;
  uint16_t maxTime = 999;
};

class DropFileTest : public DoorTest, public ::testing::WithParamInterface<DropCase> {};

// Puts the session in the state that the configuration would leave, writes the file and lets
// ReadDropFile choose the reader by BbsType. LocalMode starts as false, so a case that expects
// true shows that the reader set it.
TEST_P(DropFileTest, Reads) {
  const DropCase& c = GetParam();
  DoorSession& s = gDoorSession;
  s.BbsType = c.bbsType;
  s.LogonMode = LogonMode::DropFile;
  s.Color1 = c.color1;
  s.NodeNumber = static_cast<uint8_t>(c.node);
  s.MaxTime = c.maxTime;
  s.LocalMode = false;
  WriteFile(c.file, c.content);
  ReadDropFile();
  c.check(s);
}

INSTANTIATE_TEST_SUITE_P(DropFile, DropFileTest,
                         ::
                             testing::
                                 Values(DropCase{"DorinfoLocalComZero", BbsType::Rbbs, "DORINFO1.DEF",
                                                 Dorinfo("COM0", "0 BAUD", "1"),
                                                 [](const DoorSession& s) {
                                                   // Port 0 makes the session local. The last name has
                                                   // its own line and is taken whole, so "Q PUBLIC"
                                                   // keeps its blank, unlike the names that are split
                                                   // from one line.
                                                   EXPECT_TRUE(s.LocalMode);
                                                   EXPECT_EQ(s.BaudRate, 0);
                                                   EXPECT_EQ(s.ComPort, 0);
                                                   EXPECT_EQ(s.UserFirstName, "JOHN");
                                                   EXPECT_EQ(s.UserLastName, "Q PUBLIC");
                                                   EXPECT_EQ(s.GraphicsMode, 2) << "1 + 1 without COLOR1: no ANSI";
                                                   EXPECT_FALSE(s.AnsiOn);
                                                   EXPECT_EQ(s.SecurityLevel, 50);
                                                   EXPECT_EQ(s.MinutesLeft, 30);
                                                 }},
                                        DropCase{"DorinfoRemoteWithColor1", BbsType::Rbbs, "DORINFO12.DEF",
                                                 Dorinfo("COM2", "19200 BAUD,N,8,1", "1"),
                                                 [](const DoorSession& s) {
                                                   // Of "19200 BAUD,N,8,1" only the leading number
                                                   // counts. The graphics value 1 that gave mode 2
                                                   // above becomes 3, with ANSI, because COLOR1 is on.
                                                   // For this type the node is part of the file name,
                                                   // hence DORINFO12.DEF.
                                                   EXPECT_FALSE(s.LocalMode);
                                                   EXPECT_EQ(s.BaudRate, 19200);
                                                   EXPECT_EQ(s.ComPort, 2);
                                                   EXPECT_EQ(s.GraphicsMode, 3);
                                                   EXPECT_TRUE(s.AnsiOn);
                                                   EXPECT_EQ(s.NodeNumber, 12);
                                                 },
                                                 true, 12},
                                        DropCase{"DorinfoLocalRate", BbsType::Ra110, "DORINFO1.DEF",
                                                 Dorinfo("COM1", "LOCAL", "0"),
                                                 [](const DoorSession& s) {
                                                   // The word LOCAL in place of a rate makes the
                                                   // session local although the port line says COM1.
                                                   // The node is 5 here, yet this type still reads
                                                   // DORINFO1.DEF.
                                                   EXPECT_TRUE(s.LocalMode);
                                                   EXPECT_EQ(s.BaudRate, 0);
                                                   EXPECT_EQ(s.GraphicsMode, 1);
                                                 },
                                                 false, 5},
                                        DropCase{"ChainTxt", BbsType::Wwiv, "chain.txt",
                                                 Lines({"1",        "Mary Ann Smith",
                                                        "",         "",
                                                        "",         "",
                                                        "",         "",
                                                        "",         "",
                                                        "80",       "",
                                                        "",         "1",
                                                        "1",        "  3600.00",
                                                        "",         "",
                                                        "",         "14400",
                                                        "2",        "The Board",
                                                        "Sam Sysop"}),
                                                 [](const DoorSession& s) {
                                                   EXPECT_EQ(s.UserFirstName, "Mary");
                                                   EXPECT_EQ(s.UserLastName, "AnnSmith");
                                                   EXPECT_EQ(s.SecurityLevel, 80);
                                                   EXPECT_EQ(s.GraphicsMode, 3);
                                                   EXPECT_TRUE(s.AnsiOn);
                                                   EXPECT_FALSE(s.LocalMode);
                                                   EXPECT_EQ(s.MinutesLeft, 60);
                                                   EXPECT_EQ(s.BaudRate, 14400);
                                                   EXPECT_EQ(s.ComPort, 2);
                                                   EXPECT_EQ(s.BbsName, "The Board");
                                                   EXPECT_EQ(s.SysopFirstName, "Sam");
                                                   EXPECT_EQ(s.SysopLastName, "Sysop");
                                                 }},
                                        DropCase{"DoorSysThreeWordsAndAlias", BbsType::DoorSys, "DOOR.SYS",
                                                 DoorSys("COM1:", "Joe Bob Briggs", "GR", "JoeB"),
                                                 [](const DoorSession& s) {
                                                   EXPECT_EQ(s.ComPort, 1);
                                                   EXPECT_FALSE(s.LocalMode);
                                                   EXPECT_EQ(s.NodeNumber, 2);
                                                   EXPECT_EQ(s.BaudRate, 28800);
                                                   EXPECT_EQ(s.UserFirstName, "Joe");
                                                   EXPECT_EQ(s.UserLastName, "BobBriggs");
                                                   EXPECT_EQ(s.SecurityLevel, 100);
                                                   EXPECT_EQ(s.MinutesLeft, 45);
                                                   EXPECT_EQ(s.GraphicsMode, 3);
                                                   EXPECT_EQ(s.UserAlias, "JoeB");
                                                 }},
                                        DropCase{"DoorSysTwentyLinesLowerCaseGraphics", BbsType::DoorSys, "DOOR.SYS",
                                                 DoorSys("COM0:", "Ann Lee", "gr", "", 20),
                                                 [](const DoorSession& s) {
                                                   EXPECT_TRUE(s.LocalMode);
                                                   EXPECT_EQ(s.GraphicsMode, 1) << "gr in lower case is plain ASCII";
                                                   EXPECT_EQ(s.UserAlias, "");
                                                 }},
                                        DropCase{"DoorSysRip", BbsType::DoorSys, "DOOR.SYS",
                                                 DoorSys("COM3:", "Ann Lee", "RIP", ""),
                                                 [](const DoorSession& s) { EXPECT_EQ(s.GraphicsMode, 5); }},
                                        DropCase{"RemoteAccessDoorSys", BbsType::Ra200, "DOOR.SYS",
                                                 DoorSys("COM2:", "Ann Lee", "GR", "", 36, "57600"),
                                                 [](const DoorSession& s) {
                                                   EXPECT_EQ(s.ComPort, 2);
                                                   EXPECT_EQ(s.BaudRate, 57600) << "line 2 first";
                                                 }},
                                        DropCase{"RemoteAccessDoorSysRateFromLine5", BbsType::Ra200, "DOOR.SYS",
                                                 DoorSys("COM1", "Ann Lee", "GR", "", 36, "0"),
                                                 [](const DoorSession& s) {
                                                   EXPECT_EQ(s.ComPort, 1);
                                                   EXPECT_EQ(s.BaudRate, 28800);
                                                 }},
                                        DropCase{
                                            "SfDoors", BbsType::Spitfire, "SFDOORS.DAT",
                                            Lines({"1", "Pat Jones", "", "", "2400", "1", "25", "", "", "true", "20"}),
                                            [](const DoorSession& s) {
                                              EXPECT_EQ(s.UserFirstName, "Pat");
                                              EXPECT_EQ(s.BaudRate, 2400);
                                              EXPECT_EQ(s.ComPort, 1);
                                              EXPECT_FALSE(s.LocalMode);
                                              EXPECT_EQ(s.MinutesLeft, 25);
                                              EXPECT_EQ(s.GraphicsMode, 3);
                                              EXPECT_EQ(s.SecurityLevel, 20);
                                            }},
                                        DropCase{
                                            "MaxTimeCaps", BbsType::DoorSys, "DOOR.SYS",
                                            [] {
                                              // Swaps the 45 minutes for 2000. The line ends on
                                              // both sides are part of the search, so only a line
                                              // that consists of 45 alone can match; together they
                                              // make the 6 characters replaced. The reader must
                                              // then bring 2000 down to the MaxTime of 60 given as
                                              // the last value of the case.
                                              std::string d = DoorSys("COM1:", "A B", "GR", "");
                                              return d.replace(d.find("\r\n45\r\n"), 6, "\r\n2000\r\n");
                                            }(),
                                            [](const DoorSession& s) { EXPECT_EQ(s.MinutesLeft, 60); }, false, 1, 60},
                                        DropCase{
                                            "Door32Telnet", BbsType::Door32, "DOOR32.SYS",
                                            Lines({"2", "7", "115200",
                                                   "Dark Side BBS", "12", "Carla Caller", "Cee", "30", "45", "1", "3"}),
                                            [](const DoorSession& s) {
                                              // A first line of 2 means a telnet connection, and
                                              // the second line is then its handle. The session
                                              // still gets port 1, so that it counts as remote.
                                              // The real name is split in two while the alias is
                                              // kept whole.
                                              EXPECT_FALSE(s.LocalMode);
                                              EXPECT_TRUE(s.Telnet);
                                              EXPECT_EQ(s.TelnetHandle, 7);
                                              EXPECT_EQ(s.ComPort, 1);
                                              EXPECT_EQ(s.BaudRate, 115200);
                                              EXPECT_EQ(s.BbsName, "Dark Side BBS");
                                              EXPECT_EQ(s.UserFirstName, "Carla");
                                              EXPECT_EQ(s.UserLastName, "Caller");
                                              EXPECT_EQ(s.UserAlias, "Cee");
                                              EXPECT_EQ(s.SecurityLevel, 30);
                                              EXPECT_EQ(s.MinutesLeft, 45);
                                              EXPECT_EQ(s.GraphicsMode, 3);
                                              EXPECT_TRUE(s.AnsiOn);
                                              EXPECT_EQ(s.NodeNumber, 3);
                                            }},
                                        // A socket door's DOOR32.SYS: no handle, and a fixed number of minutes that only MAXTIME brings down.
                                        DropCase{"Door32OfASocketDoorCappedByMaxTime", BbsType::Door32, "DOOR32.SYS",
                                                 Lines({"2", "-1", "38400",
                                                        "ENiGMA BBS", "3", "Ted Telnet", "ted", "10", "546", "1", "2"}),
                                                 [](const DoorSession& s) {
                                                   // A handle of -1 is passed on as it is and does not
                                                   // turn the session into a local one. The 546 minutes
                                                   // in the file are cut to the MaxTime of 60.
                                                   EXPECT_TRUE(s.Telnet);
                                                   EXPECT_EQ(s.TelnetHandle, -1);
                                                   EXPECT_EQ(s.MinutesLeft, 60);
                                                   EXPECT_EQ(s.NodeNumber, 2);
                                                 },
                                                 false, 1, 60},
                                        DropCase{"Door32Local", BbsType::Door32, "DOOR32.SYS",
                                                 Lines({"0", "0", "0", "", "1", "Sy Sop", "", "255", "60", "4", "2"}),
                                                 [](const DoorSession& s) {
                                                   // A first line of 0 means local, which gives port 0
                                                   // and no telnet. The emulation value 4 ends up as
                                                   // mode 3, just like 1.
                                                   EXPECT_TRUE(s.LocalMode);
                                                   EXPECT_FALSE(s.Telnet);
                                                   EXPECT_EQ(s.ComPort, 0);
                                                   EXPECT_EQ(s.GraphicsMode, 3) << "any emulation above ASCII is ANSI";
                                                 }},
                                        DropCase{
                                            "Door32SerialKeepsStandardInputAndOutput", BbsType::Door32, "DOOR32.SYS",
                                            Lines({"1", "4", "38400", "B", "1", "Ann Lee", "al", "10", "20", "0", "9"}),
                                            [](const DoorSession& s) {
                                              // A first line of 1 means a serial connection. The
                                              // session is remote on port 1, and the 4 on the
                                              // second line must not become a telnet handle.
                                              EXPECT_FALSE(s.LocalMode);
                                              EXPECT_FALSE(s.Telnet) << "the handle is ignored";
                                              EXPECT_EQ(s.ComPort, 1);
                                              EXPECT_EQ(s.GraphicsMode, 2) << "ASCII";
                                              EXPECT_FALSE(s.AnsiOn);
                                            }},
                                        DropCase{"Door32OfNineLinesLowerCaseLfOnly", BbsType::Door32, "door32.sys",
                                                 "2\n5\n0\nThe BBS\n3\nLin Ux\nlinux\n20\n33\n",
                                                 [](const DoorSession& s) {
                                                   // The lines end in LF alone, the file name is in
                                                   // lower case, and the last two lines are absent. The
                                                   // reader must take the nine lines it finds: the
                                                   // graphics mode falls back to 2, and the node keeps
                                                   // the 1 the test had set.
                                                   EXPECT_TRUE(s.Telnet);
                                                   EXPECT_EQ(s.TelnetHandle, 5);
                                                   EXPECT_EQ(s.UserFirstName, "Lin");
                                                   EXPECT_EQ(s.UserLastName, "Ux");
                                                   EXPECT_EQ(s.UserAlias, "linux");
                                                   EXPECT_EQ(s.MinutesLeft, 33);
                                                   EXPECT_EQ(s.GraphicsMode, 2) << "no emulation line: ASCII";
                                                   EXPECT_EQ(s.NodeNumber, 1) << "no node line";
                                                 }},
                                        DropCase{"Door32EmptyRealNameTakesTheAlias", BbsType::Door32, "DOOR32.SYS",
                                                 Lines({"2", "3", "0", "", "1", "", "Night Owl", "10", "20", "1", "1"}),
                                                 [](const DoorSession& s) {
                                                   // The alias is used for the first and last names
                                                   // when the real-name line is empty. UserAlias itself
                                                   // still holds the unsplit text.
                                                   EXPECT_EQ(s.UserFirstName, "Night");
                                                   EXPECT_EQ(s.UserLastName, "Owl");
                                                   EXPECT_EQ(s.UserAlias, "Night Owl");
                                                 }},
                                        DropCase{
                                            "TypeWithoutReaderReadsNothing", BbsType::PcBoard14, "PCBOARD.SYS", "junk",
                                            [](const DoorSession& s) {
                                              // A type without a reader must pass quietly: no name
                                              // is filled in, and the 25 empty rows show that no
                                              // message was written either.
                                              EXPECT_EQ(s.UserFirstName, "");
                                              EXPECT_EQ(ConDump(), std::string(25, '\n'));
                                            }}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DropFileNames, Split) {
  // Both start with text in them, because SplitName must also clear what it does not fill: an
  // empty name empties both, and a single word empties the last name.
  std::string first = "x", last = "y";
  SplitName("", first, last);
  EXPECT_EQ(first, "");
  EXPECT_EQ(last, "");
  SplitName("Solo", first, last);
  EXPECT_EQ(first, "Solo");
  EXPECT_EQ(last, "");
  EXPECT_EQ(TrimmedNumber(" 42  "), 42);
}

// The texts a reader shows when its file is missing. An empty opening stands for a reader that
// announces nothing before it tries the file.
struct MissingCase {
  BbsType bbsType;
  const char* opening;
  const char* error;
};

class MissingDropFileTest : public DoorTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingDropFileTest, StopsWithTheReadersText) {
  gDoorSession.BbsType = GetParam().bbsType;
  gDoorSession.LogonMode = LogonMode::DropFile;
  gDoorSession.DropFilePath = "X\\";
  EXPECT_EQ(ExitCodeOf([] { ReadDropFile(); }), 0);
  std::string opening = GetParam().opening;
  // Without an opening the error itself stands on row 1. It is cut to 73 characters because
  // "ERROR: " takes 7 of the row's 80.
  EXPECT_EQ(ConRowText(1), opening.empty() ? "ERROR: " + std::string(GetParam().error).substr(0, 73) : opening);
  // The longer errors do not fit one row: the one for DOOR.SYS has 82 characters with its prefix.
  // They are therefore searched for in the whole screen's text and not in a single row.
  EXPECT_NE(ScreenText().find(std::string("ERROR: ") + GetParam().error), std::string::npos) << ConDump();
  EXPECT_EQ(gConsole.beeps, 4);
}

INSTANTIATE_TEST_SUITE_P(
    DropFile, MissingDropFileTest,
    ::testing::Values(MissingCase{BbsType::Rbbs, "", "Can't open X\\DORINFO1.DEF"},
                      MissingCase{BbsType::Wwiv, "Opening file X\\Chain.txt",
                                  "Error opening X\\Chain.txt - use /L or /S if running local or /? for more help."},
                      MissingCase{BbsType::DoorSys, "Opening X\\DOOR.SYS.",
                                  "Cannot load X\\DOOR.SYS - use /L or /S if running local or /? for more help."},
                      MissingCase{BbsType::Ra200, "Opening RemoteAccess X\\DOOR.SYS.",
                                  "Cannot load X\\DOOR.SYS - use /L or /S if running local or /? for more help."},
                      MissingCase{BbsType::Spitfire, "Opening X\\SFDOORS.DAT.",
                                  "Cannot load X\\SFDOORS.DAT - use /L or /S if running local or /? for more help."},
                      MissingCase{BbsType::Door32, "Opening X\\DOOR32.SYS.",
                                  "Cannot load X\\DOOR32.SYS - use /L or /S if running local or /? for more help."}));

// The session keeps the path twice: DropFilePath, in upper case, for opening the file, and
// DropFilePathAsWritten for messages. Both the opening line and the error must show the second
// form, completed with a separator.
TEST_F(DoorTest, MessagesNameThePathAsTheSysopWroteIt) {
  gDoorSession.BbsType = BbsType::DoorSys;
  gDoorSession.LogonMode = LogonMode::DropFile;
  gDoorSession.DropFilePath = "/TMP/BBS/NODE1\\"; // as BBSPATH leaves it for the file layer
  gDoorSession.DropFilePathAsWritten = "/tmp/bbs/node1";
  EXPECT_EQ(ExitCodeOf([] { ReadDropFile(); }), 0);
  EXPECT_EQ(ConRowText(1), "Opening /tmp/bbs/node1/DOOR.SYS.");
  EXPECT_NE(ScreenText().find("ERROR: Cannot load /tmp/bbs/node1/DOOR.SYS - use /L"), std::string::npos) << ConDump();
  // A path that already ends in a separator does not get another. The separator added to one that
  // lacks it follows the path's own style: a backslash here, a slash for the path above.
  gDoorSession.DropFilePathAsWritten = "c:\\bbs\\";
  EXPECT_EQ(DropFilePathShown(), "c:\\bbs\\");
  gDoorSession.DropFilePathAsWritten = "c:\\bbs";
  EXPECT_EQ(DropFilePathShown(), "c:\\bbs\\") << "a DOS path keeps its own separator";
}

TEST_F(DoorTest, DropFileFoundWithoutRegardToCase) {
  // Each level is made separately because mkdir creates only the last directory of a path. They
  // have lower-case names on purpose.
  mkdir("home", 0777);
  mkdir("home/bbs", 0777);
  mkdir("home/bbs/node1", 0777);
  WriteFile("home/bbs/node1/door.sys", DoorSys("COM1:", "Lin Ux", "GR", ""));
  gDoorSession.BbsType = BbsType::DoorSys;
  gDoorSession.LogonMode = LogonMode::DropFile;
  // Only the part after the test's own directory is in upper case and has backslashes. On a host
  // that tells cases apart, the file is found only if the directories and the file name are
  // matched without regard to case.
  gDoorSession.DropFilePath = dir + "HOME\\BBS\\NODE1\\"; // as BBSPATH leaves it: upper case
  ReadDropFile();
  EXPECT_EQ(gDoorSession.UserFirstName, "Lin");
}

} // namespace
