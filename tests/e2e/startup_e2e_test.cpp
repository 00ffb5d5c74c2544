// The real program on a pseudo-terminal: start-up in a door directory, the sysop's screen, joining and leaving.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "e2e/pty_session.h"
#include "pc/console.h"

namespace {

TEST(StartupEndToEnd, JoinsShowsTheTitleAndLeavesAfterAKey) {
  DoorDir door;
  door.Write("Natter1.CTL", "SEMAPHORE sem\r\nTOTNODES 2\r\nUSERCOLOR 4\r\n");
  PtySession node;
  ASSERT_TRUE(node.Start(door.path, {"1", "/L"}));
  ASSERT_TRUE(node.WaitFor("Please enter your name below (or leave blank for The Sysop):")) << node.Screen();
  EXPECT_TRUE(node.WaitFor("\u250c\u2500")) << "the logon box in line characters";
  node.Send("Joe Caller\r");
  ASSERT_TRUE(node.WaitFor("Oakhollow Presents:  Natter!  v1.2")) << node.Screen();

  // Title colours: light red, light cyan, light green; the status bar in black on light grey.
  std::string row = node.Row(2);
  size_t at = row.find("Oakhollow");
  ASSERT_NE(at, std::string::npos) << node.Screen();
  EXPECT_EQ(node.Cell(2, static_cast<int>(at) + 1).fg, kLightRed);
  EXPECT_EQ(node.Cell(2, 43).fg, kLightCyan) << "Natter!";
  EXPECT_EQ(node.Cell(2, 52).fg, kLightGreen) << "the version";
  ASSERT_TRUE(node.WaitFor("Joe Caller \u2502 Natter v1.2  \u2502 Node1 \u2502 Local \u2502 ALT-Help \u2502"))
      << node.Screen();
  EXPECT_EQ(node.Cell(25, 2).fg, kBlack);
  EXPECT_EQ(node.Cell(25, 2).bg, kLightGrey);

  std::string table = door.Read("sem/Natter.onl");
  ASSERT_EQ(table.size(), 15360u);
  EXPECT_EQ(table[35], 2) << "entry 0 is the log";
  EXPECT_EQ(table.substr(60, 11), std::string("\x0aJoe Caller", 11));
  EXPECT_EQ(table[60 + 37], 4);

  ASSERT_TRUE(node.WaitFor("To which table may we seat you?")) << node.Screen();
  node.Send("\r");
  ASSERT_TRUE(node.WaitFor("How would you like to be called here? Joe Caller")) << node.Screen();
  node.Send("\r");
  ASSERT_TRUE(node.WaitFor("*** Joe Caller just entered Natter #1 ***")) << node.Screen();
  node.Send("/q\r");
  EXPECT_EQ(node.WaitExit(), 0);
  table = door.Read("sem/Natter.onl");
  ASSERT_EQ(table.size(), 15360u);
  EXPECT_EQ(table.substr(60, 60), std::string(60, '\0')) << "the entry is freed";
}

TEST(StartupEndToEnd, MissingSemaphoreDirectory) {
  DoorDir door;
  door.Write("Natter1.CTL", "SEMAPHORE nowhere\r\nTOTNODES 2\r\n");
  PtySession node;
  ASSERT_TRUE(node.Start(door.path, {"1", "/S"}));
  EXPECT_TRUE(node.WaitFor("ERROR: SemiPhore path nowhere does not exist, please check!")) << node.Screen();
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_EQ(door.Read("sem/Natter.onl"), "") << "nothing joined, nothing announced";
  EXPECT_EQ(door.Read("sem/Natter.1"), "");
}

TEST(StartupEndToEnd, MissingConfigurationFileIsReportedOnStandardError) {
  DoorDir door;
  PtySession node;
  ASSERT_TRUE(node.Start(door.path, {"7"}));
  EXPECT_TRUE(node.WaitFor("ERROR: Could not find Natter7.CTL.  - /? for more help.")) << node.Screen();
  EXPECT_EQ(node.WaitExit(), 0);
}

// Under a BBS standard error is often the caller's line: a failure at the start that no activity log takes (no
// configuration file, or one without LOG) is also appended, dated, to natter.log in the door directory.
TEST(StartupEndToEnd, AStartUpFailureWithoutAnActivityLogGoesToTheDoorDirectorysLog) {
  DoorDir door;
  door.Write("Natter2.CTL", "BBSTYPE DOORSYS\r\nBBSPATH nowhere\r\nSEMAPHORE sem\r\nTOTNODES 2\r\n");
  for (const char* node : {"7", "2"}) {
    PtySession session;
    ASSERT_TRUE(session.Start(door.path, {node}));
    EXPECT_EQ(session.WaitExit(), 0);
  }
  const std::string log = door.Read("natter.log");
  const std::string date = "[01][0-9]-[0-3][0-9]-20[0-9][0-9] [0-2][0-9]:[0-5][0-9]  ";
  EXPECT_TRUE(std::regex_search(
      log,
      std::regex(date + "Node 7 could not start: ERROR: Could not find Natter7\\.CTL\\.  - /\\? for more help\\.\r\n")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(date + "Node 2 could not start: ERROR: Cannot load nowhere"))) << log;
}

// A board without here.now: the program in a folder of its own, its files named after its path. What reaches the
// caller names the configuration file by its name; the log and a standard error of the sysop's own keep the path.
struct ProgramFolderDoor {
  ProgramFolderDoor() {
    std::filesystem::remove(door.path + "here.now");
    std::filesystem::create_directory(door.path + "bin");
    std::filesystem::copy_file(NATTER_BINARY, program);
  }
  DoorDir door;
  const std::string program = door.path + "bin/natter";
};

TEST(StartupEndToEnd, AStartUpFailureShowsTheCallerNoHostPath) {
  ProgramFolderDoor board;
  const std::string full = "ERROR: Could not find " + board.program + "5.CTL.  - /? for more help.";
  {
    // Standard error is the caller's line too, as under a BBS that runs the door on a pseudo-terminal.
    PtySession node;
    ASSERT_TRUE(node.StartProgram(board.door.path, board.program, {"5"}));
    EXPECT_TRUE(node.WaitFor("ERROR: Could not find natter5.CTL.  - /? for more help.")) << node.Screen();
    EXPECT_EQ(node.WaitExit(), 0);
    EXPECT_EQ(node.Raw().find(board.door.path), std::string::npos) << node.Raw();
    EXPECT_NE(board.door.Read("bin/natter.log").find("Node 5 could not start: " + full + "\r\n"), std::string::npos)
        << board.door.Read("bin/natter.log");
  }
  {
    PtySession node;
    ASSERT_TRUE(node.StartProgram(board.door.path, "/bin/sh", {"-c", "exec '" + board.program + "' 5 2>err"}));
    EXPECT_EQ(node.WaitExit(), 0);
    // The screen goes to standard error as its 80-column rows.
    const std::string err = std::regex_replace(board.door.Read("err"), std::regex("\n"), "");
    EXPECT_NE(err.find(full), std::string::npos) << board.door.Read("err");
    EXPECT_EQ(node.Raw().find(board.door.path), std::string::npos) << node.Raw();
  }
}

// The screen of a session that never became known is written out at the end: the farewell follows the error
// with the farewell's own three empty lines, not from the bottom of an empty screen.
TEST(StartupEndToEnd, TheFarewellAfterADropFileErrorFollowsTheError) {
  ProgramFolderDoor board;
  board.door.Write("bin/natter2.CTL", "BBSTYPE DOORSYS\r\nBBSPATH nowhere\r\nSEMAPHORE sem\r\nTOTNODES 2\r\n");
  PtySession node;
  ASSERT_TRUE(node.StartProgram(board.door.path, board.program, {"2"}));
  EXPECT_EQ(node.WaitExit(), 0);
  const std::string& raw = node.Raw();
  const size_t error = raw.find("ERROR: Cannot load nowhere/DOOR.SYS"),
               farewell = raw.find("A File Error has Occurred");
  ASSERT_NE(error, std::string::npos) << raw;
  ASSERT_NE(farewell, std::string::npos) << raw;
  EXPECT_LT(raw.find("Opening nowhere/DOOR.SYS."), error);
  EXPECT_EQ(raw.substr(raw.find("help.", error)), "help.\r\n\r\n\r\n\r\n" + raw.substr(farewell));
}

} // namespace
