// A node whose process is stopped (SIGSTOP, a frozen cgroup, a file system that hangs) while a new session starts
// on the same node number: one node is served by one process, whatever the new session meets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/pty_session.h"

namespace {

const char kLog[] = "LOG natter.log\r\nLOGLEVEL 8\r\n";
const char kWaiting[] = "Node 2 is still in use by another session; waiting up to 10 seconds for it...";

std::string EntryBytes(const DoorDir& door, int node) { return door.Read("sem/Natter.onl").substr(node * 60, 60); }

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

// Alice on node 1 and Bob on node 2 at table 1, both from the BBS, logging to natter.log.
void EnterBoth(PtySession& alice, PtySession& bob, const DoorDir& door) {
  EnterRemote(alice, door, 1, "Alice Smith", 2, kLog);
  EnterRemote(bob, door, 2, "Bob Jones", 2, kLog);
  ASSERT_TRUE(alice.WaitFor("*** Bob Jones just entered Natter #1 ***")) << alice.Screen();
}

// The BBS starts the door for a new caller on node 2 while Bob's process still holds it.
void StartNewcomer(PtySession& next, const DoorDir& door) {
  door.Write("node2/door.sys", DoorSysFor(2, "Carl Newman"));
  ASSERT_TRUE(next.Start(door.path, {"2"}));
  ASSERT_TRUE(next.WaitFor(kWaiting, 5000)) << "the caller is told what the session waits for\n" << next.Screen();
}

TEST(StoppedNodeEndToEnd, ANewSessionOnAStoppedNodeEndsUnjoinedAndTheOldOneServesOnAfterItResumes) {
  DoorDir door;
  PtySession alice, bob, next;
  EnterBoth(alice, bob, door);
  const ino_t socket = InodeOf(door.path + "sem/Natter2.con");
  ASSERT_NE(socket, 0u);
  bob.Signal(SIGSTOP);
  StartNewcomer(next, door);
  const auto waitFrom = std::chrono::steady_clock::now();
  alice.Send("while you slept\r");
  EXPECT_TRUE(next.WaitFor("Node 2 is still in use by another session, so Natter cannot start on it now.", 15000))
      << next.Screen();
  EXPECT_GE(std::chrono::steady_clock::now() - waitFrom, std::chrono::seconds(9)) << "the wait lasts its time";
  EXPECT_TRUE(next.WaitFor("Please try again in a minute, or tell the sysop.")) << next.Screen();
  EXPECT_EQ(next.WaitExit(), 0);
  EXPECT_EQ(next.Raw().find("To which table may we seat you?"), std::string::npos) << "never in the chat";
  const std::string log = door.Read("natter.log");
  EXPECT_NE(log.find("    ####Node 2 is held by another process: waiting up to 10 seconds for it to give the node "
                     "up\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("    ####Node 2 stayed held by another process for 10 seconds: this session ends without "
                     "joining\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Carl Newman"), std::string::npos) << log;
  EXPECT_EQ(EntryBytes(door, 2).substr(0, 10),
            "\x09"
            "Bob Jones")
      << "the node's entry is still Bob's";
  EXPECT_EQ(InodeOf(door.path + "sem/Natter2.con"), socket) << "and so is its watch socket";

  bob.Signal(SIGCONT);
  EXPECT_TRUE(bob.WaitFor("Alice Smith**>while you slept")) << "the line waited in Bob's file\n" << bob.Screen();
  bob.Send("good morning\r");
  EXPECT_TRUE(alice.WaitFor("Bob Jones**>good morning")) << alice.Screen();
  alice.Send("and on we go\r");
  EXPECT_TRUE(bob.WaitFor("Alice Smith**>and on we go")) << bob.Screen();
  EXPECT_FALSE(alice.WaitFor("Bob Jones just left", 2500)) << "Bob was never taken for dead\n" << alice.Screen();
  bob.Send("/q\r");
  EXPECT_EQ(bob.WaitExit(), 0);
  EXPECT_TRUE(alice.WaitFor("*** Bob Jones just left Natter #1 ***")) << alice.Screen();
  alice.Send("/q\r");
  EXPECT_EQ(alice.WaitExit(), 0);
}

// The old process goes during the wait: killed, or let run again (it then sees the request and gives the node
// up). Either way the new session takes the node and joins.
class StoppedNodeGoes : public ::testing::TestWithParam<int> {};

TEST_P(StoppedNodeGoes, DuringTheWaitAndTheNewSessionTakesTheNodeOver) {
  DoorDir door;
  PtySession alice, bob, next;
  EnterBoth(alice, bob, door);
  bob.Signal(SIGSTOP);
  StartNewcomer(next, door);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  bob.Signal(GetParam());
  if (GetParam() == SIGCONT) {
    EXPECT_EQ(bob.WaitExit(5000), 0) << "the old process gives the node up";
  }
  ASSERT_TRUE(next.WaitFor("To which table may we seat you?", 8000)) << next.Screen();
  next.Send("\r");
  ASSERT_TRUE(next.WaitFor("How would you like to be called here?")) << next.Screen();
  next.Send("\r");
  ASSERT_TRUE(next.WaitFor("Start typing away when your ready.")) << next.Screen();
  alice.Send("welcome\r");
  EXPECT_TRUE(next.WaitFor("Alice Smith**>welcome")) << next.Screen();
  EXPECT_EQ(EntryBytes(door, 2).substr(0, 12),
            "\x0b"
            "Carl Newman");
  next.Send("/q\r");
  alice.Send("/q\r");
  EXPECT_EQ(next.WaitExit(), 0);
  EXPECT_EQ(alice.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, StoppedNodeGoes, ::testing::Values(SIGKILL, SIGCONT),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == SIGKILL ? std::string("Killed") : std::string("Resumed");
                         });

} // namespace
