// A caller started by a BBS: the caller's connection is the program's standard input and output, here a
// pseudo-terminal read through libvterm; the sysop's console stays headless.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/pty_session.h"

namespace {

TEST(RemoteEndToEnd, DoorSysCallerGetsColoursThenTheChatAndHangsUp) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOORSYS\r\nBBSPATH node1\r\nSEMAPHORE sem\r\nTOTNODES 2\r\n");
  std::filesystem::create_directory(door.path + "node1");
  door.Write("node1/door.sys", DoorSysFor(1, "Carla Caller"));
  PtySession caller;
  ASSERT_TRUE(caller.Start(door.path, {"1"}));
  ASSERT_TRUE(caller.WaitFor("Oakhollow Presents:  Natter!  v1.2")) << caller.Screen();
  EXPECT_EQ(caller.Raw().rfind("\x1b[0;37;40m\x1b[40m", 0), 0u) << "the first bytes the caller receives";
  EXPECT_EQ(caller.Screen().find("Opening"), std::string::npos) << "kit messages stay on the sysop's console";
  std::string table = door.Read("sem/Natter.onl");
  ASSERT_EQ(table.size(), 15360u);
  EXPECT_EQ(table.substr(60, 13), std::string("\x0c"
                                              "Carla Caller",
                                              13));
  EXPECT_EQ(table[60 + 38], 0) << "a remote caller";

  ASSERT_TRUE(caller.WaitFor("To which table may we seat you?")) << caller.Screen();
  caller.HangUp();
  EXPECT_EQ(caller.WaitExit(), 0);
  table = door.Read("sem/Natter.onl");
  ASSERT_EQ(table.size(), 15360u);
  EXPECT_EQ(table.substr(60, 60), std::string(60, '\0')) << "carrier loss frees the entry";
}

TEST(RemoteEndToEnd, HelpBox) {
  DoorDir door;
  door.Write("Natter.CTL", "BBSTYPE DOORSYS\r\n");
  PtySession sysop;
  ASSERT_TRUE(sysop.Start(door.path, {"/?"}));
  EXPECT_EQ(sysop.WaitExit(), 0);
  // The console was never shown: its text, scrolled-off lines included, is left on standard error.
  const std::string& out = sysop.Raw();
  EXPECT_NE(out.find("\u2502 Oakhollow Command Line Help Info \u2502"), std::string::npos) << out;
  EXPECT_NE(out.find("  /L - Local mode (specify user name)"), std::string::npos);
  EXPECT_NE(out.find("       Natter.  Use only for finding the lines, not for normal use."), std::string::npos);
}

TEST(RemoteEndToEnd, MissingDropFile) {
  DoorDir door;
  door.Write("Natter2.CTL", "BBSTYPE DOORSYS\r\nSEMAPHORE sem\r\n");
  PtySession caller;
  ASSERT_TRUE(caller.Start(door.path, {"2"}));
  EXPECT_EQ(caller.WaitExit(), 0);
  EXPECT_NE(caller.Raw().find("ERROR: Cannot load DOOR.SYS - use /L or /S if running local or /? for more help."),
            std::string::npos)
      << caller.Raw();
}

TEST(RemoteEndToEnd, APastedLineIsEchoedWholeAndReachesTheOtherNode) {
  DoorDir door;
  PtySession one, two;
  EnterRemote(one, door, 1, "Ann Lee", 2);
  EnterRemote(two, door, 2, "Bob Ray", 2);
  ASSERT_TRUE(one.WaitFor("*** Bob Ray just entered Natter #1 ***")) << one.Screen();
  std::string paste;
  std::vector<std::string> words;
  for (int n = 1; n <= 40; ++n) {
    words.push_back("w" + std::string(n < 10 ? "00" : "0") + std::to_string(n));
    paste += words.back() + " ";
  }
  ASSERT_EQ(paste.size(), 200u);
  const size_t echoedBefore = one.Raw().size();
  one.Send(paste + "\r\x1b[Azq9"); // the line with its Enter, a cursor key and a word, as one paste
  ASSERT_TRUE(two.WaitFor("w040")) << two.Screen();
  const std::string two_screen = two.Screen();
  for (const std::string& w : words) EXPECT_NE(two_screen.find(w), std::string::npos) << w << "\n" << two_screen;
  ASSERT_TRUE(one.WaitFor("zq9")) << one.Screen();
  const std::string echo = one.Raw().substr(echoedBefore);
  for (const std::string& w : words) EXPECT_NE(echo.find(w), std::string::npos) << w << " echoed";
  EXPECT_EQ(echo.find("[A"), std::string::npos) << "the cursor key is no text";
  one.HangUp();
  two.HangUp();
  EXPECT_EQ(one.WaitExit(), 0);
  EXPECT_EQ(two.WaitExit(), 0);
}

} // namespace
