// The kit's configuration file: comments, keys in any case, the name keys, paths, ports and BBS types.
#include "doorkit/setup/config.h"

#include "doorkit/setup/cmdline.h"

#include "doorkit/session/session.h"
#include "pc/console.h"
#include "support/fixture.h"
#include "support/session_print.h"

namespace {

class KitConfigTest : public DoorTest {
 protected:
  // Writes the text to door.ctl and reads it as a program start would: the file first, then the
  // command line, so that switches override keys. The switches are parsed only when ReadConfigFile
  // returns true. A value that ends the program cannot go through here, because the exit has to be
  // caught by ExitCodeOf.
  void Read(const std::string& text, std::vector<std::string> words = {"natter"}) {
    ProcessSetWords(words);
    WriteFile("door.ctl", text);
    if (ReadConfigFile("door.ctl")) ParseCommandLine();
  }
};

TEST_F(KitConfigTest, DefaultsWithoutAFileName) {
  // Set to something other than the default, so that 999 afterwards shows that an empty file name
  // still resets the session.
  gDoorSession.MaxTime = 5;
  ProcessSetWords({"natter", "/S"});
  ReadConfigFile("");
  EXPECT_EQ(gDoorSession.MaxTime, 999);
  EXPECT_EQ(gDoorSession.BbsType, BbsType::Local) << "the command line is not read either";
  EXPECT_EQ(gDoorSession.SysopFirstName, "The");
  EXPECT_EQ(gDoorSession.BbsName, "Natter BBS");
}

TEST_F(KitConfigTest, CommentsAndKeysInAnyCase) {
  // A semicolon makes a comment even when it is indented. The line x;INTERNAL must not switch the
  // FOSSIL driver off, and blank lines are skipped. In the Quiet line the semicolon follows the
  // key, so QUIET still takes effect.
  Read(
      "; QUIET\r\n ;MONO\r\nx;INTERNAL\r\n   \r\n\r\n  maxtime 60\r\nQuiet ; a remark\r\nSEMAPHORE sem\r\nTOTNODES "
      "4\r\n");
  const DoorSession& s = gDoorSession;
  EXPECT_TRUE(s.LocalColour) << "comment lines are skipped";
  EXPECT_TRUE(s.UseFossil);
  EXPECT_EQ(s.MaxTime, 60) << "an indented key line is read";
  EXPECT_TRUE(s.QuietMode) << "words after the value are ignored";
}

// The name keys take the rest of the line as it stands. Blanks at both ends are dropped, while two
// blanks inside a name are kept.
TEST_F(KitConfigTest, NameKeysKeepCaseAndInnerSpacing) {
  Read("SYSOPFIRST  Mary  Ann  \r\nSYSOPLAST O'Neil\r\nbbsname The  Dark Side BBS\r\n");
  EXPECT_EQ(gDoorSession.SysopFirstName, "Mary  Ann");
  EXPECT_EQ(gDoorSession.SysopLastName, "O'Neil");
  EXPECT_EQ(gDoorSession.BbsName, "The  Dark Side BBS");
}

// The path is put in upper case whatever its style and ends in exactly one backslash: one is added
// when it is missing, and a lone backslash stays as it is. Forward slashes inside the path are not
// changed.
TEST_F(KitConfigTest, DropFilePath) {
  Read("BBSPATH c:\\bbs\r\n");
  EXPECT_EQ(gDoorSession.DropFilePath, "C:\\BBS\\");
  Read("BBSPATH /home/bbs/node1\\\r\n");
  EXPECT_EQ(gDoorSession.DropFilePath, "/HOME/BBS/NODE1\\");
  Read("BBSPATH \\\r\n");
  EXPECT_EQ(gDoorSession.DropFilePath, "\\");
}

TEST_F(KitConfigTest, PortsFlagsAndNumbers) {
  // Two values here are no numbers. PORT3 gets base 0 but still takes its IRQ 7, and MAXTIME
  // becomes 0 rather than keeping the default of 999. PORT1 is not named and keeps its usual
  // address.
  Read(
      "PORT2 2F0 5\r\nPORT3 XYZ 7\r\nLOCKBAUD 38400\r\nCOMPORT 2\r\nSTATUS off\r\nNODIRECT\r\nMONO\r\nINTERNAL\r\n"
      "COLOR1\r\nMAXTIME sixty\r\n");
  const DoorSession& s = gDoorSession;
  EXPECT_EQ(s.PortBase[2], 0x2F0);
  EXPECT_EQ(s.PortIrq[2], 5);
  EXPECT_EQ(s.PortBase[3], 0) << "not hexadecimal";
  EXPECT_EQ(s.PortIrq[3], 7);
  EXPECT_EQ(s.PortBase[1], 0x3F8);
  EXPECT_EQ(s.LockedBaud, 38400);
  EXPECT_EQ(s.ComPort, 2);
  EXPECT_FALSE(s.StatusLineOn);
  EXPECT_TRUE(s.NoDirectVideo);
  EXPECT_FALSE(s.LocalColour);
  EXPECT_FALSE(s.UseFossil);
  EXPECT_TRUE(s.Color1);
  EXPECT_EQ(s.MaxTime, 0);
}

TEST_F(KitConfigTest, DeviceOfEachPortKeepsItsCase) {
  // Device names must keep their case, because paths on the host depend on it. Only the first word
  // after the key counts. A key without a port number or with port 5 is passed over, and ports 1
  // and 3 keep their default devices.
  Read(
      "COMDEVICE2 /dev/ttyUSB0\r\ncomdevice4 /dev/serial/by-id/Modem extra\r\nCOMDEVICE5 /dev/x\r\nCOMDEVICE "
      "/dev/y\r\n");
  const DoorSession& s = gDoorSession;
  EXPECT_EQ(s.ComDevice[1], "/dev/ttyS0");
  EXPECT_EQ(s.ComDevice[2], "/dev/ttyUSB0");
  EXPECT_EQ(s.ComDevice[3], "/dev/ttyS2");
  EXPECT_EQ(s.ComDevice[4], "/dev/serial/by-id/Modem");
}

struct TypeCase {
  const char* value;
  BbsType type;
  bool color1;
};

class BbsTypeTest : public KitConfigTest, public ::testing::WithParamInterface<TypeCase> {};

// Color1 is checked with each type because choosing a type can set it as a side effect: among
// these values only RA110 and RA111 do so. The DORINFO reader later uses that flag to work out the
// graphics mode.
TEST_P(BbsTypeTest, Sets) {
  Read(std::string("BBSTYPE ") + GetParam().value + "\r\n");
  EXPECT_EQ(gDoorSession.BbsType, GetParam().type);
  EXPECT_EQ(gDoorSession.Color1, GetParam().color1);
}

// Several values lead to one type and therefore one drop-file reader: QUICK and RBBS, DOORSYS and
// WC30, RA110 and RA111. The lower-case entries show that the value is matched without regard to
// case.
INSTANTIATE_TEST_SUITE_P(
    KitConfig, BbsTypeTest,
    ::testing::Values(TypeCase{"LOCAL", BbsType::Local, false}, TypeCase{"SYSOP", BbsType::Sysop, false},
                      TypeCase{"PCB12", BbsType::PcBoard12, false}, TypeCase{"WWIV", BbsType::Wwiv, false},
                      TypeCase{"QUICK", BbsType::Rbbs, false}, TypeCase{"RBBS", BbsType::Rbbs, false},
                      TypeCase{"PHOENIX", BbsType::Phoenix, false}, TypeCase{"WILDCAT", BbsType::Wildcat, false},
                      TypeCase{"PCB14", BbsType::PcBoard14, false}, TypeCase{"doorsys", BbsType::DoorSys, false},
                      TypeCase{"WC30", BbsType::DoorSys, false}, TypeCase{"SPITFIRE", BbsType::Spitfire, false},
                      TypeCase{"2AM", BbsType::TwoAm, false}, TypeCase{"RA110", BbsType::Ra110, true},
                      TypeCase{"ra111", BbsType::Ra110, true}, TypeCase{"RA200", BbsType::Ra200, false},
                      TypeCase{"DOOR32", BbsType::Door32, false}, TypeCase{"door32", BbsType::Door32, false}));

TEST_F(KitConfigTest, MidnightCapAndUtf8) {
  Read("QUIET\r\n");
  EXPECT_TRUE(gDoorSession.MidnightCap) << "on by default";
  EXPECT_FALSE(gDoorSession.Utf8);
  Read("midnightcap off\r\nUtf8\r\n");
  EXPECT_FALSE(gDoorSession.MidnightCap);
  EXPECT_TRUE(gDoorSession.Utf8);
  Read("MIDNIGHTCAP OFF\r\nMIDNIGHTCAP ON\r\nUTF8\r\n", {"natter", "1", "/u0"});
  EXPECT_TRUE(gDoorSession.MidnightCap) << "the last one wins";
  EXPECT_FALSE(gDoorSession.Utf8) << "/U0 on the command line overrides the key";
  Read("QUIET\r\n", {"natter", "1", "/U"});
  EXPECT_TRUE(gDoorSession.Utf8) << "/U: a UTF-8 caller";
  // Written and read directly instead of through Read, since the bad value ends the program and
  // ExitCodeOf has to surround the call.
  WriteFile("door.ctl", "MIDNIGHTCAP sometimes\r\n");
  EXPECT_EQ(ExitCodeOf([] { ReadConfigFile("door.ctl"); }), 0);
  EXPECT_NE(ConDump().find("ERROR: Invalid parameter: MIDNIGHTCAP sometimes"), std::string::npos) << ConDump();
}

TEST_F(KitConfigTest, InvalidValuesStopWithTheLine) {
  ProcessSetWords({"natter"});
  // The message must repeat the line as it was written, with its two blanks and the extra word, so
  // that the sysop can find it in the file. The program ends with code 0 even though it stops on
  // an error, after four beeps.
  WriteFile("door.ctl", "QUIET\r\nBBSTYPE  DOOR extra\r\n");
  EXPECT_EQ(ExitCodeOf([] { ReadConfigFile("door.ctl"); }), 0);
  EXPECT_NE(ConDump().find("ERROR: Invalid parameter: BBSTYPE  DOOR extra"), std::string::npos) << ConDump();
  EXPECT_EQ(gConsole.beeps, 4);
  ConsoleReset();
  WriteFile("door.ctl", "STATUS maybe\r\n");
  EXPECT_EQ(ExitCodeOf([] { ReadConfigFile("door.ctl"); }), 0);
  EXPECT_NE(ConDump().find("ERROR: Invalid parameter: STATUS maybe"), std::string::npos) << ConDump();
}

// A name that cannot be found stops the program, whereas an empty name gives the defaults and
// carries on.
TEST_F(KitConfigTest, MissingFile) {
  EXPECT_EQ(ExitCodeOf([] { ReadConfigFile("Natter9.CTL"); }), 0);
  EXPECT_NE(ConDump().find("ERROR: Configuration file, Natter9.CTL, is missing!"), std::string::npos) << ConDump();
}

// When the file names no type, the logon switch decides it: /S gives Sysop, /M Maint and /L Local.
// A BBSTYPE line takes precedence over the switch.
TEST_F(KitConfigTest, BbsTypeFromTheLogonMode) {
  Read("QUIET\r\n", {"natter", "/S"});
  EXPECT_EQ(gDoorSession.BbsType, BbsType::Sysop);
  Read("QUIET\r\n", {"natter", "/m"});
  EXPECT_EQ(gDoorSession.BbsType, BbsType::Maint);
  Read("QUIET\r\n", {"natter", "/L"});
  EXPECT_EQ(gDoorSession.BbsType, BbsType::Local);
  Read("BBSTYPE DOORSYS\r\n", {"natter", "/S"});
  EXPECT_EQ(gDoorSession.BbsType, BbsType::DoorSys) << "a configured type stays";
}

} // namespace
