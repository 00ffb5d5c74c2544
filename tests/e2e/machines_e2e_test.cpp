// Nodes of two machines in one semaphore directory, played on one host: each "machine" names itself through
// NATTER_MACHINE_ID, and two bindfs mounts of one directory stand for a network file system whose locks stay on
// each machine (the data is shared, the locks are not). No live caller is cleared there, the node says why in
// its error report, the log and on the sysop's screen, and a node number in use on one machine is refused on the
// other, with locks shared or not.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>

#include "e2e/pty_session.h"
#include "support/bind_mount.h"

namespace {

const char kNotShared[] = "are not shared between machines";

std::string FullPath(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  std::string p = full ? full : path;
  free(full);
  return p;
}

// Node n's configuration: the semaphore directory given, two nodes, the log in the door directory.
void WriteNode(const DoorDir& door, int n, const std::string& semaphore) {
  door.Write("Natter" + std::to_string(n) + ".CTL",
             "SEMAPHORE " + semaphore + "\r\nTOTNODES 2\r\nLOG natter.log\r\nLOGLEVEL 8\r\n");
}

void OnMachine(PtySession& node, const std::string& machine) {
  node.environment.push_back("NATTER_MACHINE_ID=" + machine);
}

// The door directory's "shared" directory, mounted twice: mntA for one machine, mntB for the other.
struct TwoMounts {
  explicit TwoMounts(const DoorDir& door) {
    std::filesystem::create_directory(door.path + "shared");
    if (a.Mount(door.path + "shared", door.path + "mntA")) b.Mount(door.path + "shared", door.path + "mntB");
    why = !a.why.empty() ? a.why : b.why;
  }
  BindMount a, b;
  std::string why;
};

TEST(MachinesEndToEnd, LocksNotSharedClearNoLiveCallerAndAreReportedThenADeadOneIsClearedWhenItsBeatStops) {
  DoorDir door;
  TwoMounts mounts(door);
  if (!mounts.why.empty()) GTEST_SKIP() << mounts.why;
  // Each machine's locks are seen through its own mount only, its data through both.
  WriteNode(door, 1, door.path + "mntA");
  WriteNode(door, 2, door.path + "mntB");
  PtySession alice, bob;
  OnMachine(alice, "alpha");
  OnMachine(bob, "beta");
  EnterLocal(alice, door, 1, "Alice Smith");
  EnterLocal(bob, door, 2, "Bob Jones");
  ASSERT_TRUE(alice.WaitFor("*** Bob Jones just entered Natter #1 ***")) << alice.Screen();

  EXPECT_TRUE(alice.WaitFor(kNotShared, 10000)) << "the sysop's screen is told\n" << alice.Screen();
  EXPECT_TRUE(bob.WaitFor(kNotShared, 10000)) << bob.Screen();
  const std::string dirA = FullPath(door.path + "mntA"), dirB = FullPath(door.path + "mntB");
  const std::string err1 = door.Read("Natter1.err"), err2 = door.Read("Natter2.err");
  EXPECT_NE(err1.find("    locks on " + dirA + " are not shared between machines\r\n"), std::string::npos) << err1;
  EXPECT_NE(err1.find("node 2 runs on machine beta while its lock is free here"), std::string::npos) << err1;
  EXPECT_NE(err1.find(", Node 1\r\n"), std::string::npos) << err1;
  EXPECT_NE(err2.find("    locks on " + dirB + " are not shared between machines\r\n"), std::string::npos) << err2;
  const std::string log = door.Read("natter.log");
  EXPECT_NE(log.find("    ####Node 1: locks on " + dirA +
                     " are not shared between machines: node 2 runs on machine "
                     "beta while its lock is free here"),
            std::string::npos)
      << log;

  alice.Send("can you hear me\r");
  EXPECT_TRUE(bob.WaitFor("Alice Smith**>can you hear me")) << bob.Screen();
  bob.Send("loud and clear\r");
  EXPECT_TRUE(alice.WaitFor("Bob Jones**>loud and clear")) << alice.Screen();
  EXPECT_FALSE(alice.WaitFor("just left", 3000)) << "nobody is taken for gone\n" << alice.Screen();
  EXPECT_EQ(bob.Raw().find("just left"), std::string::npos);
  EXPECT_EQ(door.Read("shared/Natter.onl").substr(2 * 60, 10),
            "\x09"
            "Bob Jones")
      << "Bob is still listed";
  EXPECT_EQ(door.Read("natter.log").find("without a word"), std::string::npos);
  EXPECT_EQ(err1.find("The following Errors"), err1.rfind("The following Errors")) << "reported once: " << err1;

  // A caller whose process dies is still cleared: its heartbeat stops.
  bob.Signal(SIGKILL);
  EXPECT_TRUE(alice.WaitFor("*** Bob Jones just left Natter #1 ***", 10000)) << alice.Screen();
  EXPECT_NE(door.Read("natter.log").find("Bob Jones left Natter without a word (node 2)"), std::string::npos);
  alice.Send("/q\r");
  EXPECT_EQ(alice.WaitExit(), 0);
}

TEST(MachinesEndToEnd, ASemaphoreDirectoryOnSshfsIsWarnedOfAtStart) {
  DoorDir door;
  std::filesystem::create_directory(door.path + "shared");
  BindMount sshfs; // a mount whose type reads fuse.sshfs, with local locks as sshfs keeps them
  if (!sshfs.Mount(door.path + "shared", door.path + "mnt", "subtype=sshfs")) GTEST_SKIP() << sshfs.why;
  WriteNode(door, 1, door.path + "mnt");
  PtySession alice;
  EnterLocal(alice, door, 1, "Alice Smith");
  const std::string dir = FullPath(door.path + "mnt");
  EXPECT_TRUE(alice.WaitFor("is on fuse.sshfs, which keeps locks on the machin")) << alice.Screen();
  EXPECT_NE(door.Read("natter.log")
                .find("    ####Node 1: " + dir +
                      " is on fuse.sshfs, which keeps locks on the "
                      "machine that takes them: nodes on other machines must not share it"),
            std::string::npos)
      << door.Read("natter.log");
  alice.Send("/q\r");
  EXPECT_EQ(alice.WaitExit(), 0);
}

// Bob is on node 2 of machine alpha; the BBS of machine beta starts Carl on node 2 too. With locks shared, beta sees
// the token held; without, it sees alpha's heartbeat beat. Either way Carl is told and ends, and Bob serves on.
class NodeOfAnotherMachine : public ::testing::TestWithParam<bool> {};

TEST_P(NodeOfAnotherMachine, IsRefusedAndTheSessionThereServesOn) {
  const bool shared = GetParam();
  DoorDir door;
  TwoMounts mounts(door);
  if (!shared && !mounts.why.empty()) GTEST_SKIP() << mounts.why;
  const std::string alpha = shared ? "sem" : door.path + "mntA", beta = shared ? "sem" : door.path + "mntB";
  WriteNode(door, 1, alpha);
  WriteNode(door, 2, alpha);
  PtySession alice, bob, carl;
  OnMachine(alice, "alpha");
  OnMachine(bob, "alpha");
  OnMachine(carl, "beta");
  EnterLocal(alice, door, 1, "Alice Smith");
  EnterLocal(bob, door, 2, "Bob Jones");
  ASSERT_TRUE(alice.WaitFor("*** Bob Jones just entered Natter #1 ***")) << alice.Screen();

  WriteNode(door, 2, beta);
  ASSERT_TRUE(carl.Start(door.path, {"2", "/L"}));
  ASSERT_TRUE(carl.WaitFor("Please enter your name below")) << carl.Screen();
  carl.Send("Carl Newman\r");
  EXPECT_TRUE(carl.WaitFor("Node 2 is in use on another machine, so Natter cannot start on it here."))
      << carl.ScreenBeforeLeaving();
  EXPECT_TRUE(carl.WaitFor("Please tell the sysop: each machine needs node numbers of its own."))
      << carl.ScreenBeforeLeaving();
  EXPECT_EQ(carl.WaitExit(), 0);
  EXPECT_EQ(carl.Raw().find("To which table may we seat you?"), std::string::npos) << "never in the chat";
  const std::string log = door.Read("natter.log");
  EXPECT_NE(log.find("    ####Node 2 is in use by a session on machine alpha: this session ends without joining\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("taken over"), std::string::npos) << log;
  EXPECT_EQ(log.find("Carl Newman"), std::string::npos) << log;

  alice.Send("still there?\r");
  EXPECT_TRUE(bob.WaitFor("Alice Smith**>still there?")) << "Bob serves node 2 on\n" << bob.Screen();
  EXPECT_EQ(door.Read((shared ? "sem" : "shared") + std::string("/Natter.onl")).substr(2 * 60, 10),
            "\x09"
            "Bob Jones");
  bob.Send("/q\r");
  alice.Send("/q\r");
  EXPECT_EQ(bob.WaitExit(), 0);
  EXPECT_EQ(alice.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locks, NodeOfAnotherMachine, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& p) {
  return p.param ? std::string("Shared") : std::string("NotShared");
});

} // namespace
