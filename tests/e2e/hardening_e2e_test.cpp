// Faults between nodes with real processes: a node killed in the chat (alone, or with its neighbour), a second
// process on a live node number, a table held by a stuck process, a hostile caller's escape sequences, and a disk
// that fills up under a sender.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/pty_session.h"
#include "platform/files.h"

namespace {

std::string EntryBytes(const DoorDir& door, int node) { return door.Read("sem/Natter.onl").substr(node * 60, 60); }

TEST(HardeningEndToEnd, ANodeKilledInTheChatLeavesWithinSecondsAndIsNoLongerListed) {
  DoorDir door;
  door.WriteLocalNodes(3);
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  ASSERT_TRUE(one.WaitFor("*** Bob Jones just entered Natter #1 ***")) << one.Screen();
  two.Signal(SIGKILL);
  EXPECT_TRUE(one.WaitFor("*** Bob Jones just left Natter #1 ***", 5000)) << one.Screen();
  EXPECT_EQ(door.ReadOnce("sem/Natter.onl", 2 * 60, std::string(60, '\0')), std::string(60, '\0'));
  one.Send("/W\r");
  ASSERT_TRUE(one.WaitFor("Alice Smith")) << one.Screen();
  EXPECT_EQ(RowWith(one, "Bob Jones  "), 0) << one.Screen();
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
}

// Nodes 3 and 4 die together: 4's watcher dies with it, so node 2 clears both, each once, and every other node
// hears of each departure once.
TEST(HardeningEndToEnd, TwoNeighboursKilledTogetherLeaveOnceEach) {
  DoorDir door;
  for (int n = 1; n <= 6; ++n)
    door.Write("Natter" + std::to_string(n) + ".CTL", "SEMAPHORE sem\r\nTOTNODES 6\r\nLOG chat.log\r\nLOGLEVEL 8\r\n");
  const char* names[] = {"", "Ann One", "Bob Two", "Cy Three", "Di Four", "Ed Five", "Flo Six"};
  PtySession node[7];
  for (int n = 1; n <= 6; ++n) EnterLocal(node[n], door, n, names[n]);
  for (int n = 1; n <= 5; ++n)
    ASSERT_TRUE(node[n].WaitFor("*** Flo Six just entered Natter #1 ***")) << node[n].Screen();
  node[3].Signal(SIGKILL);
  node[4].Signal(SIGKILL);
  const std::string left[] = {"*** Cy Three just left Natter #1 ***", "*** Di Four just left Natter #1 ***"};
  for (int n : {1, 2, 5, 6})
    for (const std::string& line : left) EXPECT_TRUE(node[n].WaitFor(line, 5000)) << n << "\n" << node[n].Screen();
  for (int n : {3, 4}) EXPECT_EQ(door.ReadOnce("sem/Natter.onl", n * 60, std::string(60, '\0')), std::string(60, '\0'));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // time for a second announcement, were there one
  for (int n : {1, 2, 5, 6}) {
    node[n].WaitFor("no such text", 100);
    for (const std::string& line : left) {
      std::string screen = node[n].Screen();
      size_t at = screen.find(line);
      EXPECT_NE(at, std::string::npos) << n << "\n" << screen;
      EXPECT_EQ(screen.find(line, at + 1), std::string::npos) << "announced once on node " << n << "\n" << screen;
    }
  }
  std::string log = door.Read("chat.log");
  for (const char* who :
       {"Cy Three left Natter without a word (node 3)", "Di Four left Natter without a word (node 4)"}) {
    size_t at = log.find(who);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(who, at + 1), std::string::npos) << "logged once\n" << log;
  }
  for (int n : {1, 2, 5, 6}) node[n].Send("/q\r");
  for (int n : {1, 2, 5, 6}) EXPECT_EQ(node[n].WaitExit(), 0);
}

TEST(HardeningEndToEnd, ASecondProcessOnANodeTakesItOverAndTheFirstEnds) {
  DoorDir door;
  door.WriteLocalNodes(2);
  PtySession old, bob;
  EnterLocal(old, door, 1, "Old Caller");
  EnterLocal(bob, door, 2, "Bob Jones");
  // The BBS did not close the old caller's line and starts the door again for the next caller on node 1.
  PtySession next;
  EnterLocal(next, door, 1, "New Caller");
  EXPECT_EQ(old.WaitExit(5000), 0) << "the old process gives the node up";
  EXPECT_EQ(EntryBytes(door, 1).substr(0, 11), "\x0aNew Caller") << "and leaves the new session's entry alone";
  for (const char* line : {"one", "two", "three", "four", "five"}) bob.Send(std::string(line) + "\r");
  EXPECT_TRUE(next.WaitFor("Bob Jones**>five")) << next.Screen();
  for (const char* line : {"one", "two", "three", "four"})
    EXPECT_NE(next.Screen().find(std::string("Bob Jones**>") + line), std::string::npos) << line << "\n"
                                                                                         << next.Screen();
  EXPECT_EQ(bob.Raw().find("Old Caller just left"), std::string::npos) << "nobody left: the node goes on";
  next.Send("/q\r");
  bob.Send("/q\r");
  EXPECT_EQ(next.WaitExit(), 0);
  EXPECT_EQ(bob.WaitExit(), 0);
}

TEST(HardeningEndToEnd, AJoinWaitsForATableHeldByAStuckProcessAndIsListedAfterIt) {
  DoorDir door;
  door.WriteLocalNodes(2);
  PtySession one;
  EnterLocal(one, door, 1, "Alice Smith");
  DosFile stuck;
  ASSERT_EQ(FileOpen(stuck, door.path + "sem/Natter.onl", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(stuck, 0, 15360, true), kDosOk);
  PtySession two;
  ASSERT_TRUE(two.Start(door.path, {"2", "/L"}));
  ASSERT_TRUE(two.WaitFor("Please enter your name below")) << two.Screen();
  two.Send("Bob Jones\r");
  EXPECT_FALSE(two.WaitFor("To which table may we seat you?", 2000)) << "not into the chat unlisted";
  FileClose(stuck);
  ASSERT_TRUE(two.WaitFor("To which table may we seat you?")) << two.Screen();
  EXPECT_EQ(EntryBytes(door, 2).substr(0, 10),
            "\x09"
            "Bob Jones");
  EXPECT_EQ(EntryBytes(door, 2)[35], 2);
  two.Signal(SIGTERM);
  one.Send("/q\r");
  EXPECT_EQ(two.WaitExit(), 0);
  EXPECT_EQ(one.WaitExit(), 0);
}

TEST(HardeningEndToEnd, OnlyTheAnsiSubsetOfACallersLineReachesAnotherCallerBellsAsQuietSays) {
  DoorDir door;
  // The sysop's bell action: its sentence rings at every receiver that is not QUIET.
  std::string act(410, '\0');
  const std::string phrase = "ringing\x07 a bell at";
  act[41 * 3] = static_cast<char>(phrase.size());
  act.replace(41 * 3 + 1, phrase.size(), phrase);
  door.Write("Natter.act", act);
  PtySession eve, bob, quinn;
  EnterRemote(eve, door, 1, "Eve Hostile", 3);
  EnterRemote(bob, door, 2, "Bob Jones", 3);
  EnterRemote(quinn, door, 3, "Quinn Quiet", 3, "QUIET\r\n");
  ASSERT_TRUE(eve.WaitFor("*** Quinn Quiet just entered Natter #1 ***")) << eve.Screen();
  eve.Send("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  eve.Send("]0;owned to end\r");
  ASSERT_TRUE(bob.WaitFor("Eve Hostile**>]0;owned to end")) << bob.Screen();
  ASSERT_TRUE(quinn.WaitFor("Eve Hostile**>]0;owned to end")) << quinn.Screen();
  EXPECT_EQ(bob.Raw().find("\x1b]"), std::string::npos) << "no title set reaches Bob's terminal";
  EXPECT_EQ(quinn.Raw().find("\x1b]"), std::string::npos);

  eve.Send("/A3 2\r");
  ASSERT_TRUE(bob.WaitFor("*** Eve Hostile is ringing a bell at you! ***")) << bob.Screen();
  ASSERT_TRUE(quinn.WaitFor("*** Eve Hostile is ringing a bell at Bob Jones! ***")) << quinn.Screen();
  EXPECT_NE(bob.Raw().find("ringing\x07 a bell at you"), std::string::npos) << "the bell rings on Bob's terminal";
  EXPECT_EQ(quinn.Raw().find('\x07'), std::string::npos) << "a node with QUIET rings none";
  for (PtySession* node : {&eve, &bob, &quinn}) node->Send("/q\r");
  for (PtySession* node : {&eve, &bob, &quinn}) EXPECT_EQ(node->WaitExit(), 0);
}

TEST(HardeningEndToEnd, AFullDiskTellsTheSenderItsEndAndFreesItsEntry) {
  DoorDir door;
  const std::string log = "LOG sem\\chat.log\r\nLOGLEVEL 1\r\n";
  PtySession full, bob;
  full.fileSizeLimit = 16384; // the table (15,360 bytes) still fits, a log past 16 KB does not
  EnterRemote(full, door, 1, "Ann Sender", 2, log);
  EnterRemote(bob, door, 2, "Bob Jones", 2, log);
  ASSERT_TRUE(full.WaitFor("*** Bob Jones just entered Natter #1 ***")) << full.Screen();
  door.Write("sem/chat.log", std::string(17000, 'x'));
  full.Send("is the disk full?\r");
  EXPECT_TRUE(full.WaitFor("A File Error has Occurred in Natter")) << full.Screen();
  EXPECT_EQ(full.WaitExit(), 9);
  EXPECT_TRUE(bob.WaitFor("*** Ann Sender just left Natter #1 ***")) << bob.Screen();
  EXPECT_EQ(EntryBytes(door, 1), std::string(60, '\0'));
  EXPECT_NE(door.Read("Natter1.err").find("Code = 39"), std::string::npos) << door.Read("Natter1.err");
  bob.Send("/q\r");
  EXPECT_EQ(bob.WaitExit(), 0);
}

} // namespace
