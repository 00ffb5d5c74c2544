// How a node ends, through real processes: the farewell, a hang-up in the log, a language reload on request,
// and a broken shared file ending in the error report with exit code 9.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/pty_session.h"

namespace {

// A caller started by a BBS on node n, from its own DOOR.SYS, seated at table 1 under the drop file's name.
void EnterRemote(PtySession& caller, const DoorDir& door, int node, const std::string& name) {
  EnterRemote(caller, door, node, name, 2, "BBSNAME The Board\r\nLOG chat.log\r\nLOGLEVEL 9\r\n");
}

TEST(ExitEndToEnd, QuitSaysGoodbyeAndTheOthersSeeItGo) {
  DoorDir door;
  PtySession one, two;
  EnterRemote(one, door, 1, "Ann Lee");
  EnterRemote(two, door, 2, "Bob Ray");
  two.Send("/Q\r");
  EXPECT_EQ(two.WaitExit(), 0);
  EXPECT_TRUE(two.WaitFor("Normal Termination of Natter, Back to The Board we go!")) << two.Screen();
  EXPECT_TRUE(one.WaitFor("*** Bob Ray just left Natter #1 ***")) << one.Screen();

  one.HangUp();
  EXPECT_EQ(one.WaitExit(), 0);
  EXPECT_EQ(door.Read("chat.log"), "    ####User dropped carrier!\r\n") << "LOGLEVEL 9 keeps only that line";
  std::string table = door.Read("sem/Natter.onl");
  ASSERT_EQ(table.size(), 15360u);
  EXPECT_EQ(table.substr(60, 120), std::string(120, '\0'));
}

TEST(ExitEndToEnd, ALanguageEditedOnDiskIsReloadedOnRequest) {
  DoorDir door;
  PtySession one, two;
  EnterRemote(one, door, 1, "Ann Lee");
  EnterRemote(two, door, 2, "Bob Ray");
  std::string lan = door.Read("Natter.lan");
  size_t at = lan.find("**>");
  ASSERT_NE(at, std::string::npos);
  door.Write("Natter.lan", lan.replace(at, 3, "==>"));
  {
    std::fstream table(door.path + "sem/Natter.onl", std::ios::in | std::ios::out | std::ios::binary);
    table.seekp(60 + 51);
    table.put('\x01'); // node 1's reload request, as the sysop menu sets it
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  two.Send("hello\r");
  EXPECT_TRUE(one.WaitFor("Bob Ray==>hello")) << one.Screen();
  EXPECT_TRUE(two.WaitFor("Bob Ray**>hello")) << "node 2 was not asked to reload";
  EXPECT_EQ(door.Read("sem/Natter.onl")[60 + 51], 0) << "the request is lowered";
}

TEST(ExitEndToEnd, ATruncatedTableEndsInTheErrorReport) {
  DoorDir door;
  PtySession one;
  EnterRemote(one, door, 1, "Ann Lee");
  std::filesystem::resize_file(door.path + "sem/Natter.onl", 100);
  EXPECT_EQ(one.WaitExit(), 9);
  std::string report = door.Read("Natter1.err");
  EXPECT_NE(report.find("    The following Errors occured in Natter v1.2 \r\n"), std::string::npos) << report;
  EXPECT_NE(report.find(", Node 1\r\n"), std::string::npos);
  EXPECT_NE(report.find("      Address = read sem\\Natter.onl\r\n"), std::string::npos) << report;
}

} // namespace
