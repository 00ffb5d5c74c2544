// The sysop's information screen for local, internal-driver and FOSSIL sessions and the drop-file line.
#include "doorkit/setup/information.h"

#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "platform/process.h"
#include "support/fixture.h"

namespace {

// A fixture that fills the global session with one known caller, so that the tests can compare the
// drawn screen with fixed text, row by row. Its tests then change only the session fields they are
// about, call the screen or the drop-file function, and read the result back from the console.
class InformationTest : public DoorTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, so that the values below are laid over the state it leaves.
    DoorTest::SetUp();
    DoorSession& s = gDoorSession;
    s.UserFirstName = "Carla";
    s.UserLastName = "Caller";
    s.UserAlias = "Cc";
    s.SecurityLevel = 20;
    s.NodeNumber = 2;
    s.GraphicsMode = 3;
    s.BbsType = BbsType::DoorSys;
    // Lower case on purpose: the screen is expected to show this name as NATTER2.CTL.
    s.ConfigFileName = "natter2.ctl";
  }
  // Console rows count from 1 and the vector from 0, so row 5 is found at index 4.
  static std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (int r = 1; r <= 25; ++r) out.push_back(ConRowText(r));
    return out;
  }
};

// A local session has no port, so the baud, port and lock rows all read Local and the driver N/A.
// The arguments are the driver name, empty here, and the minutes left.
TEST_F(InformationTest, LocalSession) {
  gDoorSession.LocalMode = true;
  gDoorSession.LogonMode = LogonMode::Local;
  gDoorSession.BbsType = BbsType::Local;
  ShowSessionInformation("", 117);
  // The box is drawn with code page 437 line characters. Its 29 dashes match the width of each
  // title with its padding blanks, so changing a title means recounting both.
  std::vector<std::string> want = {"",
                                   "\xda" + std::string(29, '\xc4') + "\xbf",
                                   "\xb3 Current ComPort Information \xb3",
                                   "\xc0" + std::string(29, '\xc4') + "\xd9",
                                   "    Baud rate: Local",
                                   "     Com Port: Local",
                                   "  Locked Baud: Local",
                                   " FossilDriver: N/A",
                                   "\xda" + std::string(29, '\xc4') + "\xbf",
                                   "\xb3  Current User Information   \xb3",
                                   "\xc0" + std::string(29, '\xc4') + "\xd9",
                                   "     Graphics: ANSi",
                                   "    Time left: 117",
                                   " Users Handle: Cc",
                                   " UserRealName: Carla Caller",
                                   " Access level: 20",
                                   "  Node number: 2",
                                   " BBS SoftWare: Local",
                                   "    Drop file: not in use",
                                   " Control File: NATTER2.CTL"};
  std::vector<std::string> got = Lines();
  // Only the 20 rows listed are compared; rows 21 to 25 are not looked at.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
  // The column comes before the row: column 1 of row 2 is the corner of the first box, and column
  // 5 of row 5 is the B of "Baud rate".
  EXPECT_EQ(ConAttrAt(1, 2), 0x0F) << "box lines white";
  EXPECT_EQ(ConAttrAt(5, 5), 0x0E) << "data lines yellow";
}

// One session over a port: the driver name handed to the screen, the locked rate, the port's ready
// value and the whole row 7 expected from them. The name becomes the suffix of the test's name.
struct PortCase {
  const char* name;
  const char* driver;
  int32_t locked;
  uint8_t portReady;
  const char* line;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PortCase; without it a failing case would be printed as raw bytes.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class PortLineTest : public InformationTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortLineTest, NamesTheBaudAndTheDriver) {
  const PortCase& c = GetParam();
  gDoorSession.LocalMode = false;
  gDoorSession.ComPort = 1;
  gDoorSession.BaudRate = 38400;
  // An empty console makes the screen start at row 1, which the fixed indexes below rely on.
  ConsoleReset();
  gDoorSession.LockedBaud = c.locked;
  gComState.PortReady = c.portReady;
  ShowSessionInformation(c.driver, 30);
  std::vector<std::string> got = Lines();
  EXPECT_EQ(got[4], "    Baud rate: 38400");
  EXPECT_EQ(got[5], "     Com Port: 1");
  EXPECT_EQ(got[6], c.line);
  EXPECT_EQ(got[7], std::string(" FossilDriver: ") + (*c.driver ? c.driver : "N/A"));
}

// A locked rate of 0 reads "Not Locked". The two FOSSIL cases differ only in the ready value, so
// 0x1B against 0x1E alone decides between the standard and the extended wording.
INSTANTIATE_TEST_SUITE_P(Information, PortLineTest,
                         ::testing::Values(PortCase{"LockedInternal", "", 19200, 0,
                                                    "  Locked Baud: 19200  Using INTERNAL Com Routines"},
                                           PortCase{"StandardFossil", "Linux FOSSIL", 0, 0x1B,
                                                    "  Locked Baud: Not Locked  Using Standard Fossil"},
                                           PortCase{"ExtendedFossil", "Linux FOSSIL", 0, 0x1E,
                                                    "  Locked Baud: Not Locked  Using eXteneded Fossil"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(InformationTest, PlainTextGraphicsHaveNoName) {
  gDoorSession.LocalMode = false;
  gDoorSession.ComPort = 1;
  gDoorSession.BaudRate = 38400;
  ConsoleReset();
  gDoorSession.GraphicsMode = 1;
  ShowSessionInformation("", 30);
  // Row text comes back without trailing blanks, so the expected string ends at the colon.
  EXPECT_EQ(ConRowText(12), "     Graphics:") << "nothing after the colon and the blank";
}

// The line is built from a directory and a file name chosen by BBS type. The steps share one
// session, and each changes only part of it, so their order matters.
TEST_F(InformationTest, DropFileLine) {
  gDoorSession.BbsType = BbsType::Rbbs;
  // With no path set, the current directory is shown. The node number goes into the RBBS name
  // undivided: 2 gives DORINFO2.DEF and 12 gives DORINFO12.DEF.
  gDoorSession.DropFilePath = "";
  const std::string cwd = ProcessCurrentDirectory();
  EXPECT_EQ(DropFileShown(), cwd + "/DORINFO2.DEF");
  gDoorSession.NodeNumber = 12;
  EXPECT_EQ(DropFileShown(), cwd + "/DORINFO12.DEF");
  // A path reads as the sysop wrote it, in one form with or without BBSPATH.
  gDoorSession.DropFilePath = "/HOME/BBS/NODE12\\";
  // The two fields differ in case and in the closing separator, which proves that the written form
  // is the one shown. It has no separator at its end here, so one is added; the next path already
  // has one, and it is not doubled.
  gDoorSession.DropFilePathAsWritten = "/home/bbs/node12";
  EXPECT_EQ(DropFileShown(), "/home/bbs/node12/DORINFO12.DEF");
  gDoorSession.BbsType = BbsType::DoorSys;
  gDoorSession.DropFilePathAsWritten = "/home/bbs/node12/";
  EXPECT_EQ(DropFileShown(), "/home/bbs/node12/DOOR.SYS");
  gDoorSession.DropFilePath = "C:\\BBS\\";
  gDoorSession.DropFilePathAsWritten = "C:\\bbs";
  EXPECT_EQ(DropFileShown(), "C:\\bbs\\DOOR.SYS") << "a DOS-style path keeps its separator";
  gDoorSession.BbsType = BbsType::Door32;
  EXPECT_EQ(DropFileShown(), "C:\\bbs\\DOOR32.SYS");
  EXPECT_STREQ(BbsTypeName(BbsType::Door32), "DOOR32");
  // The logon mode outranks the type and path still set from the steps above.
  gDoorSession.LogonMode = LogonMode::Maintenance; // /M or /E
  EXPECT_EQ(DropFileShown(), "not in use");
}

} // namespace
