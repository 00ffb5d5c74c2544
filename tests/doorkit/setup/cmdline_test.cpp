// The kit's switches, the help box and the local logons.
#include "doorkit/setup/cmdline.h"

#include "doorkit/session/session.h"
#include "doorkit/setup/logon.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "support/fixture.h"

namespace {

class CommandLineTest : public DoorTest {
 protected:
  // The first word stands for the program's name. The session is not reset between two calls in
  // one test, so a later Parse shows which settings a parse starts afresh and which it leaves as
  // they were.
  void Parse(const std::vector<std::string>& words) {
    ProcessSetWords(words);
    ParseCommandLine();
  }
  // Queues the keys in advance. It has to be called before the logon that reads them, since
  // nothing types while the logon runs.
  void Type(const std::string& keys) {
    for (char c : keys) KeyboardPush(static_cast<uint8_t>(c));
  }
};

TEST_F(CommandLineTest, Switches) {
  DoorSession& s = gDoorSession;
  // The switch /n12 beats the node given as the plain word 3, and a lone slash or an unknown
  // switch is passed over. The path is put in upper case and gets its ending backslash.
  Parse({"natter", "3", "/l", "/pc:\\bbs", "/n12", "/b38400", "/", "/X", "/DEBUGLANG"});
  EXPECT_EQ(s.LogonMode, 1);
  EXPECT_EQ(s.DropFilePath, "C:\\BBS\\");
  EXPECT_EQ(s.NodeNumber, 12);
  EXPECT_EQ(s.LockedBaud, 38400);
  Parse({"natter", "/PC:\\BBS\\", "/Nx", "/Bfast", "/S"});
  EXPECT_EQ(s.DropFilePath, "C:\\BBS\\") << "an ending backslash is kept";
  EXPECT_EQ(s.NodeNumber, 12) << "a bad /N leaves the node";
  EXPECT_EQ(s.LockedBaud, 0) << "a bad /B gives 0";
  EXPECT_EQ(s.LogonMode, 0);
  Parse({"natter", "/P", "/S", "/e"});
  EXPECT_EQ(s.DropFilePath, "\\");
  EXPECT_EQ(s.LogonMode, 2) << "the last logon switch wins";
  Parse({"natter", "/M", "/L"});
  EXPECT_EQ(s.LogonMode, 1);
  Parse({"natter", "5"});
  EXPECT_EQ(s.LogonMode, 3) << "no logon switch: the drop file";
}

// The address keeps its case, unlike the drop-file path. Both the flag and the address start
// afresh at each parse, so a command line without /C clears what an earlier one set; a node
// number, by contrast, survives.
TEST_F(CommandLineTest, TheBbsSocketIsKeptAsWrittenUntilTheLineIsOpened) {
  Parse({"natter", "1", "/cLocalHost:2000"});
  EXPECT_TRUE(gDoorSession.ConnectToBbs);
  EXPECT_EQ(gDoorSession.BbsAddress, "LocalHost:2000");
  Parse({"natter", "1", "/C[::1]:2000", "/C127.0.0.1:23"});
  EXPECT_EQ(gDoorSession.BbsAddress, "127.0.0.1:23") << "the last one wins";
  Parse({"natter", "1", "/C"});
  EXPECT_TRUE(gDoorSession.ConnectToBbs) << "an empty address is still asked for, and refused when the line opens";
  EXPECT_EQ(gDoorSession.BbsAddress, "");
  Parse({"natter", "1"});
  EXPECT_FALSE(gDoorSession.ConnectToBbs) << "no /C: the BBS hands the line over";
  EXPECT_EQ(gDoorSession.BbsAddress, "");
}

// Slots 1 to 7 belong to the kit and 8 to 15 to the host program. The kit must leave the host's
// slots empty, and its own lines may be at most 75 characters long.
TEST_F(CommandLineTest, TheKitsHelpLinesFitTheBox) {
  HelpLinesSetKit();
  for (int slot = 1; slot <= 7; ++slot) {
    EXPECT_FALSE(gHelpLines.slot[slot].empty()) << slot;
    EXPECT_LE(gHelpLines.slot[slot].size(), 75u) << gHelpLines.slot[slot];
  }
  EXPECT_EQ(gHelpLines.slot[7], "  /Chost:port - Connect to the BBS's socket (ie: /C127.0.0.1:2000)");
  for (int slot = 8; slot <= 15; ++slot) EXPECT_EQ(gHelpLines.slot[slot], "") << "slot " << slot << " is the host's";
}

TEST_F(CommandLineTest, ANodeNumberOfManyDigitsKeepsItsLowEightBits) {
  struct Case {
    const char* word;
    int node;
  };
  // 4294967308 is 2^32 + 12 and keeps 12, while 256 keeps 0. The twenty nines are too big for the
  // number type and stop at its largest value, whose low eight bits are 255. With 1x the word is
  // no number, so the 7 set before each parse remains.
  for (const Case& c : {Case{"/N0000000012", 12}, Case{"/N4294967308", 12}, Case{"/N99999999999999999999", 255},
                        Case{"/N256", 0}, Case{"/N1x", 7}}) {
    gDoorSession.NodeNumber = 7;
    Parse({"natter", c.word});
    EXPECT_EQ(gDoorSession.NodeNumber, c.node) << c.word;
  }
}

TEST_F(CommandLineTest, HelpBoxShowsTheKitLinesThenTheHosts) {
  gHelpLines.slot[1] = "  /L - Local mode (specify user name)";
  // Slots 2 to 9 are empty and take no row: the line from slot 10 appears on row 7, right below
  // the one from slot 1.
  gHelpLines.slot[10] = "  /H - host line";
  EXPECT_EQ(ExitCodeOf([] { ShowHelpBox(); }), 0);
  // The frame uses the PC's line-drawing characters. The 34 dashes match the title with a blank on
  // each side.
  const std::string top = "\xda" + std::string(34, '\xc4') + "\xbf";
  EXPECT_EQ(ConRowText(2), top);
  EXPECT_EQ(ConRowText(3), "\xb3 Oakhollow Command Line Help Info \xb3");
  EXPECT_EQ(ConRowText(4), "\xc0" + std::string(34, '\xc4') + "\xd9");
  EXPECT_EQ(ConRowText(6), "  /L - Local mode (specify user name)");
  EXPECT_EQ(ConRowText(7), "  /H - host line");
}

TEST_F(CommandLineTest, LocalLogonWithAnEmptyAnswerIsTheSysop) {
  // The words are set but not parsed here, so node 3 has to be picked up by LocalLogon itself.
  ProcessSetWords({"natter", "3", "/L"});
  gDoorSession.SysopFirstName = "Jane";
  gDoorSession.SysopLastName = "Doe";
  Type("\r");
  LocalLogon();
  const DoorSession& s = gDoorSession;
  EXPECT_EQ(s.NodeNumber, 3);
  EXPECT_TRUE(s.LocalMode);
  EXPECT_EQ(s.UserFirstName, "Jane");
  EXPECT_EQ(s.UserLastName, "Doe");
  EXPECT_EQ(s.MinutesLeft, 120);
  EXPECT_EQ(s.SecurityLevel, 255);
  EXPECT_EQ(s.GraphicsMode, 3);
  EXPECT_NE(ConDump().find("\xb3          Local Logon          \xb3"), std::string::npos) << ConDump();
  EXPECT_NE(ConDump().find("Please enter your name below (or leave blank for Jane Doe):"), std::string::npos);
}

TEST_F(CommandLineTest, LocalLogonWithOneWordAsksForTheLastName) {
  ProcessSetWords({"natter", "/L"});
  // The backspace removes the h of Smyth and the next key types it again, so the stored name and
  // the echoed text both come out whole only if erasing works.
  Type("Bob\rSmyth\bh\r");
  LocalLogon();
  EXPECT_EQ(gDoorSession.UserFirstName, "Bob");
  EXPECT_EQ(gDoorSession.UserLastName, "Smyth");
  EXPECT_NE(ConDump().find("Please enter your last name:"), std::string::npos);
  EXPECT_NE(ConDump().find(">Smyth"), std::string::npos) << "typing is echoed, backspace erases";
}

// The first word becomes the first name and the remaining words are joined without a blank. No
// second question is asked, so one Enter is enough.
TEST_F(CommandLineTest, LocalLogonWithThreeWords) {
  ProcessSetWords({"natter", "/L"});
  Type("Anna Maria Lopez\r");
  LocalLogon();
  EXPECT_EQ(gDoorSession.UserFirstName, "Anna");
  EXPECT_EQ(gDoorSession.UserLastName, "MariaLopez");
}

TEST_F(CommandLineTest, SysopAndMaintenanceLogons) {
  gDoorSession.SysopFirstName = "Jane";
  gDoorSession.SysopLastName = "Doe";
  SysopLogon();
  EXPECT_EQ(gDoorSession.UserFirstName, "Jane");
  EXPECT_NE(ConDump().find("Assuming user name of : Jane Doe"), std::string::npos) << ConDump();
  EXPECT_NE(ConDump().find("\xb3        Sysop Fast Logon       \xb3"), std::string::npos);
  // The console is cleared so that the final dump, 25 empty rows, holds only what MaintenanceLogon
  // wrote. Security level 10 is set beforehand to show that this logon leaves it unchanged.
  ConsoleReset();
  gDoorSession.SecurityLevel = 10;
  MaintenanceLogon();
  EXPECT_EQ(gDoorSession.UserFirstName, "SYSTEM");
  EXPECT_EQ(gDoorSession.UserLastName, "MAINT");
  EXPECT_EQ(gDoorSession.SecurityLevel, 10);
  EXPECT_EQ(ConDump(), std::string(25, '\n')) << "the maintenance logon writes nothing";
}

} // namespace
