// Callers on three nodes chat through the shared files: two local sessions and one caller started by a BBS.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "e2e/pty_session.h"
#include "pc/console.h"

namespace {

TEST(ChatEndToEnd, ThreeNodesSeeEachOthersLinesArrivalsAndDepartures) {
  DoorDir door;
  const std::string keys = "SEMAPHORE sem\r\nTOTNODES 3\r\n";
  door.Write("Natter1.CTL", keys + "USERCOLOR 3\r\n");
  // Each local node gets a different colour number, so the cyan checked below on the other nodes'
  // screens can only match the sender's setting, not Bob's own 5.
  door.Write("Natter2.CTL", keys + "USERCOLOR 5\r\n");
  door.Write("Natter3.CTL", keys + "BBSTYPE DOORSYS\r\n");
  door.Write("DOOR.SYS", DoorSysFor(3, "Carla Caller"));

  PtySession one, two, three;
  // Alice enters first and Bob second, because an arrival notice can be checked only on a node
  // that is already in the chat.
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  EXPECT_TRUE(one.WaitFor("*** Bob Jones just entered Natter #1 ***")) << one.Screen();

  ASSERT_TRUE(three.Start(door.path, {"3"}));
  ASSERT_TRUE(three.WaitFor("To which table may we seat you?")) << three.Screen();
  // A bare Enter accepts the offered table, and the next one the offered name, which is the one
  // DOOR.SYS gives for node 3.
  three.Send("\r");
  ASSERT_TRUE(three.WaitFor("How would you like to be called here?")) << three.Screen();
  three.Send("\r");
  EXPECT_TRUE(one.WaitFor("*** Carla Caller just entered Natter #1 ***")) << one.Screen();
  EXPECT_TRUE(two.WaitFor("*** Carla Caller just entered Natter #1 ***")) << two.Screen();

  one.Send("Hello everybody\r");
  ASSERT_TRUE(two.WaitFor("Alice Smith**>Hello everybody")) << two.Screen();
  ASSERT_TRUE(three.WaitFor("Alice Smith**>Hello everybody")) << three.Screen();
  EXPECT_TRUE(one.WaitFor("Alice Smith**>Hello everybody")) << "the sender sees its own line";
  for (const char* file : {"sem/Natter.1", "sem/Natter.2", "sem/Natter.3"})
    EXPECT_TRUE(door.EmptyWithin(file)) << file << " is emptied once its node has shown the line";
  for (PtySession* node : {&two, &three}) {
    // The row is looked up on each screen, since the nodes have shown different notices before
    // this line. Columns count from 1: "Alice Smith" fills 1 to 11, "**>" 12 to 14, and the text
    // starts at 15.
    int row = RowWith(*node, "Alice Smith**>Hello everybody");
    ASSERT_GT(row, 0);
    EXPECT_EQ(node->Cell(row, 1).fg, kCyan) << "the name in the sender's colour";
    EXPECT_EQ(node->Cell(row, 12).fg, kCyan) << "and the separator";
    EXPECT_EQ(node->Cell(row, 15).fg, kLightCyan) << "the text in its bright form";
  }

  // The three nodes leave in three ways: a hang-up, /q and /E. Each must end with exit code 0, and
  // those still in the chat must see the notice for the first two.
  three.HangUp();
  EXPECT_EQ(three.WaitExit(), 0);
  EXPECT_TRUE(one.WaitFor("*** Carla Caller just left Natter #1 ***")) << one.Screen();
  EXPECT_TRUE(two.WaitFor("*** Carla Caller just left Natter #1 ***")) << two.Screen();

  two.Send("/q\r");
  EXPECT_EQ(two.WaitExit(), 0);
  EXPECT_TRUE(one.WaitFor("*** Bob Jones just left Natter #1 ***")) << one.Screen();
  one.Send("/E\r");
  EXPECT_EQ(one.WaitExit(), 0);
  std::string table = door.Read("sem/Natter.onl");
  // The size is asserted first because substr throws when its start lies past the end. Node n's
  // entry starts at 60 * n, so nodes 1 to 3 take bytes 60 to 239.
  ASSERT_EQ(table.size(), 15360u);
  EXPECT_EQ(table.substr(60, 180), std::string(180, '\0')) << "all three entries free";
}

TEST(ChatEndToEnd, ANodeTheSystemEndsLeavesTheChat) {
  DoorDir door;
  door.WriteLocalNodes(2);
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  // No command is typed here: the signal alone must lead to a normal exit, the leaving notice and
  // a freed entry.
  two.Signal(SIGTERM);
  EXPECT_EQ(two.WaitExit(), 0);
  EXPECT_TRUE(one.WaitFor("*** Bob Jones just left Natter #1 ***")) << one.Screen();
  std::string table = door.Read("sem/Natter.onl");
  ASSERT_EQ(table.size(), 15360u);
  // Only node 2's entry, at 2 * 60 = 120, is compared, as Alice is still in the chat.
  EXPECT_EQ(table.substr(120, 60), std::string(60, '\0'));
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
}

TEST(ChatEndToEnd, HelpScreenAndThreeEmptyLines) {
  DoorDir door;
  door.WriteLocalNodes(1);
  door.Write("Natterh.ANS", "\x1b[1;33mNatter help: type and press Enter\x1b[0m\r\n");
  PtySession node;
  EnterLocal(node, door, 1, "Alice Smith");
  node.Send("/h\r");
  ASSERT_TRUE(node.WaitFor("Natter help: type and press Enter")) << node.Screen();
  int row = RowWith(node, "Natter help");
  ASSERT_GT(row, 0);
  EXPECT_EQ(node.Row(row).find("Natter help"), 0u) << "no escape sequences on the sysop's screen";
  EXPECT_EQ(node.Cell(row, 1).fg, kYellow) << "the ANSI help screen is drawn in its colours";
  // New text replaces the file while the node runs, so a later match proves a fresh display and
  // not the first one still on the screen.
  door.Write("Natterh.ANS", "Second help\r\n");
  node.Send("\r");
  node.Send("\r");
  // Two empty lines must not bring up the help, so this wait has to run out its 500 ms before the
  // third is sent.
  EXPECT_FALSE(node.WaitFor("Second help", 500));
  node.Send("\r");
  EXPECT_TRUE(node.WaitFor("Second help")) << node.Screen();
  node.Send("/q\r");
  EXPECT_EQ(node.WaitExit(), 0);
}

} // namespace
