// The sysop menu through the real program: the sysop on node 1 changes the name separator in the language editor
// and every node takes it up; a caller's wrong password; a boot that ends the other node's session; the menu off
// without a password, as the example door directory ships it; a published password warned of in the log; a
// caller's cursor and erase sequences written visibly to the log, where they cannot hide the warning.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/pty_session.h"
#include "pc/console.h"

namespace {

TEST(SysopMenuEndToEnd, EditTheSeparatorThenBootTheOtherNode) {
  DoorDir door;
  const std::string keys = "SEMAPHORE sem\r\nTOTNODES 2\r\nPASSWORD Secret\r\nLOG chat.log\r\nLOGLEVEL 1\r\n";
  door.Write("Natter1.CTL", keys);
  door.Write("Natter2.CTL", keys + "BBSTYPE DOORSYS\r\n");
  door.Write("DOOR.SYS", DoorSysFor(2, "Bob Jones"));
  PtySession sysop, caller;
  EnterLocal(sysop, door, 1, "Alice Smith");
  ASSERT_TRUE(caller.Start(door.path, {"2"}));
  ASSERT_TRUE(caller.WaitFor("To which table may we seat you?")) << caller.Screen();
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor("How would you like to be called here?")) << caller.Screen();
  caller.Send("\r");
  ASSERT_TRUE(sysop.WaitFor("*** Bob Jones just entered Natter #1 ***")) << sysop.Screen();

  // The caller guesses twice, after /S and then blind: told off, and the chat goes on after the pause.
  caller.Send("/Sguess\r");
  ASSERT_TRUE(caller.WaitFor("Enter SysOp PassWord:")) << caller.Screen();
  caller.Send("opensesame\r");
  ASSERT_TRUE(caller.WaitFor("Wrongo!  Notifying Sysop!!")) << caller.Screen();
  EXPECT_EQ(caller.Raw().find("guess"), std::string::npos) << "the guesses are never shown";
  EXPECT_EQ(caller.Raw().find("opensesame"), std::string::npos);
  caller.Send("just kidding\r");
  ASSERT_TRUE(sysop.WaitFor("Bob Jones**>just kidding")) << sysop.Screen();

  sysop.Send("/Ssecret\r");
  ASSERT_TRUE(sysop.WaitFor("SysOp Functions Menu:")) << sysop.Screen();
  EXPECT_EQ(sysop.Raw().find("secret"), std::string::npos) << "typed as stars";
  sysop.Send("3");
  ASSERT_TRUE(sysop.WaitFor("Instructions for use of the language editor:")) << sysop.Screen();
  sysop.Send("\r");
  ASSERT_TRUE(sysop.WaitFor("ESC=Exit, CTL-AllDefault, CTL-DefaultCurrent, CTL-Update or ENTER=EditCurrent:"))
      << sysop.Screen();
  sysop.Send("3"); // lines 21 to 40
  ASSERT_TRUE(sysop.WaitFor(" 40 ")) << sysop.Screen();
  sysop.Send(std::string(11, '2')); // down to line 32
  ASSERT_TRUE(sysop.WaitFor("Separator between users name and message")) << sysop.Screen();
  EXPECT_EQ(sysop.Cell(12, 5).bg, kBlue) << "line 32, on row 12, is the current line\n" << sysop.Screen();
  sysop.Send("\r\b\b\b=>\r");
  ASSERT_TRUE(sysop.WaitFor(" 32 =>")) << sysop.Screen();
  sysop.Send("\x1b");
  ASSERT_TRUE(sysop.WaitFor("Save Changes [y,n]?")) << sysop.Screen();
  sysop.Send("y");
  ASSERT_TRUE(sysop.WaitFor("SysOp Functions Menu:")) << "the editor's screen is gone\n" << sysop.Screen();
  sysop.Send("\r");
  ASSERT_TRUE(sysop.WaitFor("  Leaving SysOp Menu")) << sysop.Screen();
  std::string language = door.Read("Natter.lan");
  size_t at = 0;
  for (int line = 1; line < 32; ++line) at = language.find("\r\n", at) + 2;
  EXPECT_EQ(language.substr(at, 4), "=>\r\n");

  sysop.Send("hello again\r");
  EXPECT_TRUE(caller.WaitFor("Alice Smith=>hello again")) << "the caller's node reloaded\n" << caller.Screen();
  caller.Send("I see\r");
  EXPECT_TRUE(sysop.WaitFor("Bob Jones=>I see")) << sysop.Screen();

  sysop.Send("/SSecret\r");
  ASSERT_TRUE(sysop.WaitFor("SysOp Functions Menu:")) << sysop.Screen();
  sysop.Send("2");
  ASSERT_TRUE(sysop.WaitFor("Boot which line number?")) << sysop.Screen();
  sysop.Send("2\r");
  ASSERT_TRUE(sysop.WaitFor("  Node 2 will be booted out!")) << sysop.Screen();
  sysop.Send("\r");
  EXPECT_EQ(caller.WaitExit(), 0);
  EXPECT_TRUE(sysop.WaitFor("*** Bob Jones was Booted from Natter #1 ***")) << sysop.Screen();
  EXPECT_NE(caller.Raw().find("Normal Termination of "), std::string::npos);
  sysop.Send("/q\r");
  EXPECT_EQ(sysop.WaitExit(), 0);

  const std::string log = door.Read("chat.log");
  EXPECT_NE(log.find("    !!!! Bob Jones attempted access to the sysop menu!\r\n         on "), std::string::npos)
      << log;
  EXPECT_EQ(log.find("guess"), std::string::npos) << log;
  EXPECT_EQ(log.find("opensesame"), std::string::npos) << log;
  EXPECT_NE(log.find("    ++++ Alice Smith edited Language File on "), std::string::npos) << log;
  EXPECT_NE(log.find("    ++++ Alice Smith booted node 2 on "), std::string::npos) << log;
  EXPECT_NE(log.find("    ----Bob Jones was booted from Natter on "), std::string::npos) << log;
}

// The example door directory ships no password, and an empty one leaves /S doing nothing at all: no question, no
// key taken, no log line, nothing sent to the table; the line after it is an ordinary chat line.
TEST(SysopMenuEndToEnd, WithoutAPasswordSlashSDoesNothing) {
  const std::string shipped = "shipped";
  for (const std::string& password : {shipped, std::string("PASSWORD\r\n"), std::string("PASSWORD   \r\n")}) {
    SCOPED_TRACE(password);
    DoorDir door;
    if (password == shipped) {
      std::filesystem::copy_file(std::string(NATTER_EXAMPLE_DIR) + "/Natter1.CTL", door.path + "Natter1.CTL");
      ASSERT_EQ(door.Read("Natter1.CTL").find("\nPASSWORD"), std::string::npos) << "no password is shipped";
    } else {
      door.Write("Natter1.CTL", "SEMAPHORE sem\r\nTOTNODES 3\r\nLOG natter.log\r\nLOGLEVEL 1\r\n" + password);
    }
    door.Write("Natter2.CTL", "SEMAPHORE sem\r\nTOTNODES 3\r\n");
    PtySession node, other;
    EnterLocal(node, door, 1, "Alice Smith");
    EnterLocal(other, door, 2, "Bob Jones");
    ASSERT_TRUE(node.WaitFor("*** Bob Jones just entered Natter #1 ***")) << node.Screen();
    node.Send("/Ssysop\r/S\r/S sysop\rafter it\r");
    ASSERT_TRUE(other.WaitFor("Alice Smith**>after it")) << other.Screen();
    ASSERT_TRUE(node.WaitFor("after it")) << node.Screen();
    EXPECT_EQ(node.Raw().find("Enter SysOp PassWord"), std::string::npos) << node.Screen();
    EXPECT_EQ(node.Raw().find("Wrongo"), std::string::npos) << node.Screen();
    EXPECT_EQ(node.Raw().find("SysOp Functions Menu"), std::string::npos) << node.Screen();
    EXPECT_EQ(other.Raw().find("/S"), std::string::npos) << other.Screen();
    node.Send("/q\r");
    EXPECT_EQ(node.WaitExit(), 0);
    const std::string log = door.Read("natter.log");
    EXPECT_NE(log.find("\r\nafter it\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("/S"), std::string::npos) << log;
    EXPECT_EQ(log.find("sysop menu"), std::string::npos) << log;
    EXPECT_EQ(log.find("sysop password"), std::string::npos) << "no password, no warning\n" << log;
    other.Send("/q\r");
    EXPECT_EQ(other.WaitExit(), 0);
  }
}

// A password the examples or the guide have shown opens the menu as any other, and the log says at start that it
// is a published one, without writing it.
TEST(SysopMenuEndToEnd, APublishedPasswordIsWarnedOfAtStart) {
  DoorDir door;
  door.Write("Natter1.CTL", "SEMAPHORE sem\r\nTOTNODES 2\r\nLOG chat.log\r\nLOGLEVEL 8\r\nPASSWORD SySoP\r\n");
  door.Write("Natter2.CTL", "SEMAPHORE sem\r\nTOTNODES 2\r\nLOG chat.log\r\nLOGLEVEL 8\r\nPASSWORD kjH7-qa\r\n");
  PtySession node;
  EnterLocal(node, door, 1, "Alice Smith");
  const std::string log = door.Read("chat.log");
  EXPECT_EQ(log.find("    !!!! The sysop password (PASSWORD) of Natter1.CTL is one the examples or the documentation "
                     "show: set one of your own\r\n"),
            0u)
      << log;
  EXPECT_EQ(log.find("SySoP"), std::string::npos) << log;
  node.Send("/q\r");
  EXPECT_EQ(node.WaitExit(), 0);
  PtySession own;
  EnterLocal(own, door, 2, "Bob Jones");
  own.Send("/q\r");
  EXPECT_EQ(own.WaitExit(), 0);
  const std::string after = door.Read("chat.log");
  EXPECT_EQ(after.find("Natter2.CTL"), std::string::npos) << "an own password is no warning\n" << after;
  EXPECT_EQ(after.find("kjH7"), std::string::npos) << after;
}

// A caller who tried a password types a cursor-up and an erase of the line: on a terminal following the log they
// would hide the warning above. The log shows them in caret notation instead, and no raw ESC is in it.
TEST(SysopMenuEndToEnd, ACallersControlSequencesAreLoggedVisibly) {
  DoorDir door;
  const std::string keys = "SEMAPHORE sem\r\nTOTNODES 2\r\nPASSWORD kjH7-qa\r\nLOG chat.log\r\nLOGLEVEL 1\r\n";
  door.Write("Natter1.CTL", keys);
  door.Write("Natter2.CTL", keys);
  PtySession sysop, caller;
  EnterLocal(sysop, door, 1, "Alice Smith");
  EnterRemote(caller, door, 2, "Bob Jones", 2, "PASSWORD kjH7-qa\r\nLOG chat.log\r\nLOGLEVEL 1\r\n");
  ASSERT_TRUE(sysop.WaitFor("*** Bob Jones just entered Natter #1 ***")) << sysop.Screen();
  caller.Send("/Sguess\r");
  ASSERT_TRUE(caller.WaitFor("Enter SysOp PassWord:")) << caller.Screen();
  caller.Send("again\r");
  ASSERT_TRUE(caller.WaitFor("Wrongo!  Notifying Sysop!!")) << caller.Screen();
  // A doubled ESC passes the key input as an ESC of its own: the line holds ESC [ A and ESC [ 2 K.
  caller.Send("nothing \x1b\x1b[A\x1b\x1b[2Kto see\r");
  ASSERT_TRUE(sysop.WaitFor("to see")) << sysop.Screen();
  // The sender logs its line after the other nodes have it: once it has left, the log holds the line.
  caller.Send("/q\r");
  EXPECT_EQ(caller.WaitExit(), 0);
  const std::string log = door.Read("chat.log");
  const size_t warning = log.find("    !!!! Bob Jones attempted access to the sysop menu!\r\n");
  const size_t line = log.find("nothing ^[[A^[[2Kto see\r\n");
  EXPECT_NE(warning, std::string::npos) << log;
  EXPECT_NE(line, std::string::npos) << log;
  EXPECT_LT(warning, line) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  sysop.Send("/q\r");
  EXPECT_EQ(sysop.WaitExit(), 0);
}

TEST(SysopMenuEndToEnd, ARemoteSysopsCursorKeyRightAfterAnEnterIsTheKeyNotALetter) {
  DoorDir door;
  PtySession sysop;
  EnterRemote(sysop, door, 1, "Rita Remote", 1, "PASSWORD Secret\r\n");
  sysop.Send("/SSecret\r");
  ASSERT_TRUE(sysop.WaitFor("SysOp Functions Menu:")) << sysop.Screen();
  sysop.Send("3");
  ASSERT_TRUE(sysop.WaitFor("Instructions for use of the language editor:")) << sysop.Screen();
  sysop.Send("\r");
  ASSERT_TRUE(sysop.WaitFor("ESC=Exit, CTL-AllDefault, CTL-DefaultCurrent, CTL-Update or ENTER=EditCurrent:"))
      << sysop.Screen();
  ASSERT_EQ(sysop.Cell(1, 5).bg, kBlue) << "line 1 is the current line\n" << sysop.Screen();
  // Cursor down as DoorWay sends it, well after the Enter.
  sysop.Send(std::string("\0P", 2));
  for (int i = 0; i < 30 && sysop.Cell(2, 5).bg != kBlue; ++i) sysop.WaitFor("\x01never", 100);
  EXPECT_EQ(sysop.Cell(2, 5).bg, kBlue) << "line 2 is the current line now\n" << sysop.Screen();
  EXPECT_NE(sysop.Cell(1, 5).bg, kBlue) << sysop.Screen();
  sysop.Send("\x1b"); // nothing changed: straight back to the menu
  ASSERT_TRUE(sysop.WaitFor("SysOp Functions Menu:")) << sysop.Screen();
  sysop.Send("\r");
  ASSERT_TRUE(sysop.WaitFor("  Leaving SysOp Menu")) << sysop.Screen();
  sysop.Send("/q\r");
  EXPECT_EQ(sysop.WaitExit(), 0);
}

} // namespace
