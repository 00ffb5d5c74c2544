// The sysop's side of a session: the time running out, the status bar, the sysop chat and the command shell,
// driven through the real program on pseudo-terminals.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "e2e/pty_session.h"
#include "pc/console.h"

namespace {

// A DOOR.SYS that says the caller sits at the sysop's keyboard (COM0:).
std::string LocalDoorSys(int node, const std::string& name, int minutes) {
  // The first line is replaced by COM0:, and the rest is kept from its line end on, so the later
  // lines keep their places. The text must hold a \r\n, since substr throws when find gives npos.
  std::string s = DoorSysFor(node, name, minutes);
  return "COM0:" + s.substr(s.find("\r\n"));
}

// Enter alone accepts the default table and name. The last wait makes sure that keys sent
// afterwards reach the chat and not a prompt. A failed ASSERT returns from this helper only, not
// from the test that called it.
void EnterChat(PtySession& node) {
  ASSERT_TRUE(node.WaitFor("To which table may we seat you?")) << node.Screen();
  node.Send("\r");
  ASSERT_TRUE(node.WaitFor("How would you like to be called here?")) << node.Screen();
  node.Send("\r");
  ASSERT_TRUE(node.WaitFor("Start typing away when your ready.")) << node.Screen();
}

const char kTimeUp[] = "(*** Time limit exceeded ***)";
const char kOutOfTime[] = "Sorry, your out of time to play Natter";

// The caller starts with 3 minutes and each ALT-S takes two: 2:5x becomes 0:5x, and the second
// press leaves less than nothing, which ends the session with exit code 0.
TEST(SysopEndToEnd, TakingTheLastMinutesEndsTheSessionForTime) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOORSYS\r\nSEMAPHORE sem\r\nTOTNODES 2\r\n");
  door.Write("DOOR.SYS", LocalDoorSys(1, "Carla Caller", 3));
  PtySession sysop;
  ASSERT_TRUE(sysop.Start(door.path, {"1"}));
  EnterChat(sysop);
  // The bytes \xe2\x94\x82 are the UTF-8 form of the vertical line between the fields of the
  // status bar.
  ASSERT_TRUE(
      sysop.WaitFor(" Carla Caller \xe2\x94\x82 Natter v1.2  \xe2\x94\x82 Node1 \xe2\x94\x82 Local \xe2\x94\x82"))
      << sysop.Screen();
  // This matches 2:50 to 2:59, so it is met as soon as the clock has left 3:00.
  EXPECT_TRUE(sysop.WaitFor("2:5")) << "the clock counts down from 3:00\n" << sysop.Screen();
  sysop.Send("\x1bh"); // ALT-H: the help line in place of the status bar
  // The literal is split because A is a hexadecimal digit and would otherwise be read as part of
  // the escape \x82.
  EXPECT_TRUE(
      sysop.WaitFor("ALT-Keys\xe2\x94\x82"
                    "A=+Time"))
      << sysop.Screen();
  sysop.Send("\x1bh");
  EXPECT_TRUE(sysop.WaitFor("ALT-Help")) << sysop.Screen();
  sysop.Send("\x1bs");
  EXPECT_TRUE(sysop.WaitFor("0:5")) << "two minutes taken\n" << sysop.Screen();
  sysop.Send("\x1bs");
  EXPECT_EQ(sysop.WaitExit(), 0);
  const std::string& last = sysop.ScreenBeforeLeaving();
  EXPECT_NE(last.find(kTimeUp), std::string::npos) << last;
  EXPECT_NE(last.find(kOutOfTime), std::string::npos) << last;
  EXPECT_EQ(last.find("ALT-Help"), std::string::npos) << "the status bar is gone\n" << last;
  // Entries in the table are 60 bytes long and entry 0 is not a node's, so node 1 has bytes 60 to
  // 119; all zero means that it is free again.
  EXPECT_EQ(door.Read("sem/Natter.onl").substr(60, 60), std::string(60, '\0'));
}

TEST(SysopEndToEnd, ACallerWithoutTimeGetsTheMessage) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOORSYS\r\nSEMAPHORE sem\r\nTOTNODES 2\r\n");
  door.Write("DOOR.SYS", DoorSysFor(1, "Carla Caller", 0));
  PtySession caller;
  ASSERT_TRUE(caller.Start(door.path, {"1"}));
  EXPECT_TRUE(caller.WaitFor(kTimeUp)) << caller.Screen();
  EXPECT_TRUE(caller.WaitFor(kOutOfTime)) << caller.Screen();
  EXPECT_EQ(caller.WaitExit(), 0);
  // The raw output is searched instead of the screen, so a status bar drawn and later erased would
  // be found too.
  EXPECT_EQ(caller.Raw().find("ALT-Help"), std::string::npos) << "the status bar is the sysop's";
}

TEST(SysopEndToEnd, SysopChatFromTheChatAndBack) {
  DoorDir door;
  door.WriteLocalNodes(2);
  PtySession sysop, other;
  EnterLocal(sysop, door, 1, "Alice Smith");
  // This line is the mark by which the test later recognises the screen restored after the sysop
  // chat.
  sysop.Send("Before the chat\r");
  ASSERT_TRUE(sysop.WaitFor("Alice Smith**>Before the chat")) << sysop.Screen();
  // ALT keys arrive as Escape and a letter. As c is a hexadecimal digit, the literal is split to
  // keep it out of the escape \x1b.
  sysop.Send(
      "\x1b"
      "c"); // ALT-C while the chat waits
  ASSERT_TRUE(sysop.WaitFor("You are now Chatting with your SySop.    Sysop command: ESC=exit Chat."))
      << sysop.Screen();
  // A line from another node arrives only after the sysop chat.
  EnterLocal(other, door, 2, "Bob Jones");
  // No Enter follows, so the text has to be echoed as it is typed.
  sysop.Send("hello there");
  ASSERT_TRUE(sysop.WaitFor("hello there")) << sysop.Screen();
  int row = RowWith(sysop, "hello there");
  EXPECT_EQ(sysop.Cell(row, 1).fg, kYellow) << "the sysop types in yellow";
  // Bob has already joined by now, so his line is being held back and not merely late.
  EXPECT_EQ(RowWith(sysop, "Bob Jones just entered"), 0) << sysop.Screen();
  // Escape on its own leaves the sysop chat, and only then may the held line appear.
  sysop.Send("\x1b");
  ASSERT_TRUE(sysop.WaitFor("*** Bob Jones just entered Natter #1 ***")) << sysop.Screen();
  EXPECT_EQ(RowWith(sysop, "hello there"), 0) << "the screen before the chat is back\n" << sysop.Screen();
  EXPECT_GT(RowWith(sysop, "Alice Smith**>Before the chat"), 0) << sysop.Screen();
  sysop.Send("After it\r");
  EXPECT_TRUE(other.WaitFor("Alice Smith**>After it")) << other.Screen();
  sysop.Send("/q\r");
  other.Send("/q\r");
  EXPECT_EQ(sysop.WaitExit(), 0);
  EXPECT_EQ(other.WaitExit(), 0);
}

// The key is pressed on Bob's own terminal. His node must leave as if he had quit: exit code 0,
// the normal farewell, a notice to Alice and a freed entry, which for node 2 starts at byte 120.
TEST(SysopEndToEnd, BootingTheCallerEndsTheSessionThroughItsExit) {
  DoorDir door;
  door.WriteLocalNodes(2);
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  two.Send(
      "\x1b"
      "b"); // ALT-B
  EXPECT_EQ(two.WaitExit(), 0);
  EXPECT_NE(two.ScreenBeforeLeaving().find("Normal Termination of Natter"), std::string::npos)
      << two.ScreenBeforeLeaving();
  EXPECT_TRUE(one.WaitFor("*** Bob Jones just left Natter #1 ***")) << one.Screen();
  EXPECT_EQ(door.Read("sem/Natter.onl").substr(120, 60), std::string(60, '\0'));
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
}

TEST(SysopEndToEnd, ShellRunsComspecAndComesBackToTheScreen) {
  DoorDir door;
  door.WriteLocalNodes(1);
  // The shell also notes its scheduling policy (field 41 of its stat line), which it must not take from the node.
  door.Write("shell.sh",
             "#!/bin/sh\nawk '{print $41}' /proc/$$/stat > policy\necho In the sysop shell\nread line\n"
             "echo \"$line\" > typed\n");
  chmod((door.path + "shell.sh").c_str(), 0755);
  // A session inherits the environment when it starts, so COMSPEC is set before EnterLocal and
  // removed after it, to keep it from sessions started later.
  setenv("COMSPEC", (door.path + "shell.sh").c_str(), 1);
  PtySession sysop;
  EnterLocal(sysop, door, 1, "Alice Smith");
  unsetenv("COMSPEC");
  EXPECT_EQ(sched_getscheduler(sysop.Pid()), SCHED_BATCH) << "a node in the chat is under the batch policy";
  sysop.Send("Before the shell\r");
  ASSERT_TRUE(sysop.WaitFor("Alice Smith**>Before the shell")) << sysop.Screen();
  sysop.Send(
      "\x1b"
      "d");
  ASSERT_TRUE(sysop.WaitFor("In the sysop shell")) << sysop.Screen();
  sysop.Send("exit please\r"); // the terminal is the shell's: a line, with its Enter, in cooked mode
  ASSERT_TRUE(sysop.WaitFor("Alice Smith**>Before the shell")) << sysop.Screen();
  // The script may write its file a little after the screen is back. Waiting for a text that does
  // not come serves as a 20 ms pause, repeated at most 50 times, about one second.
  for (int tries = 0; tries < 50 && door.Read("typed").empty(); ++tries) sysop.WaitFor("never", 20);
  // Cooked mode turns the Enter into the newline that ends the script's read; the newline in the
  // file is added by echo.
  EXPECT_EQ(door.Read("typed"), "exit please\n");
  // The script writes its policy before it prints its greeting, so this file needs no polling.
  EXPECT_EQ(door.Read("policy"), std::to_string(SCHED_OTHER) + "\n") << "the shell runs under the normal policy";
  EXPECT_EQ(RowWith(sysop, "In the sysop shell"), 0) << "the saved screen is drawn again\n" << sysop.Screen();
  EXPECT_EQ(RowWith(sysop, "returned from Dos"), 0) << "nothing is asked of a local caller";
  sysop.Send("Back again\r");
  EXPECT_TRUE(sysop.WaitFor("Alice Smith**>Back again")) << sysop.Screen();
  sysop.Send("/q\r");
  EXPECT_EQ(sysop.WaitExit(), 0);
}

} // namespace
