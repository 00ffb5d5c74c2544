// The sysop's own terminal: closing it at the logon prompt, keys typed in UTF-8, and resizing the window.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "e2e/pty_session.h"

namespace {

TEST(ConsoleEndToEnd, ClosingTheTerminalAtTheLogonPromptsEndsTheProgram) {
  struct Case {
    const char* typed; // what the sysop types before the terminal goes
    const char* prompt;
    bool hangUp; // the terminal closes (else the system sends SIGTERM)
  };
  for (const Case& c :
       {Case{"", "Please enter your name below", true}, Case{"Madonna\r", "Please enter your last name:", true},
        Case{"", "Please enter your name below", false}}) {
    DoorDir door;
    door.WriteLocalNodes(1);
    PtySession sysop;
    ASSERT_TRUE(sysop.Start(door.path, {"1", "/L"}));
    ASSERT_TRUE(sysop.WaitFor("Please enter your name below")) << sysop.Screen();
    sysop.Send(c.typed);
    ASSERT_TRUE(sysop.WaitFor(c.prompt)) << sysop.Screen();
    if (c.hangUp)
      sysop.HangUp();
    else
      sysop.Signal(SIGTERM);
    EXPECT_EQ(sysop.WaitExit(1000), 0) << c.prompt << (c.hangUp ? ", hung up" : ", SIGTERM");
    std::string table = door.Read("sem/Natter.onl");
    EXPECT_TRUE(table.empty() || table.substr(60, 60) == std::string(60, '\0')) << "nobody listed";
  }
}

TEST(ConsoleEndToEnd, AKeyTypedInUtf8IsItsCodePage437Character) {
  DoorDir door;
  door.WriteLocalNodes(1);
  PtySession sysop;
  ASSERT_TRUE(sysop.Start(door.path, {"1", "/L"}));
  ASSERT_TRUE(sysop.WaitFor("Please enter your name below")) << sysop.Screen();
  sysop.Send("Jos\xc3\xa9 Smith\r");
  ASSERT_TRUE(sysop.WaitFor("To which table may we seat you?")) << sysop.Screen();
  EXPECT_EQ(door.Read("sem/Natter.onl").substr(60, 11),
            "\x0a"
            "Jos\x82 Smith")
      << "82h is e acute in code page 437";
  sysop.Send("\r");
  EXPECT_TRUE(sysop.WaitFor("How would you like to be called here? Jos\xc3\xa9 Smith")) << sysop.Screen();
  sysop.Signal(SIGTERM);
  EXPECT_EQ(sysop.WaitExit(), 0);
}

TEST(ConsoleEndToEnd, AResizedTerminalIsRepaintedWholeAndASmallOneSaysSo) {
  DoorDir door;
  door.WriteLocalNodes(1);
  PtySession sysop;
  EnterLocal(sysop, door, 1, "Alice Smith");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // the status bar's clock has been drawn
  const int wide = RowWith(sysop, "You are now in Open chat with other users.");
  ASSERT_GT(wide, 0) << sysop.Screen();
  const std::string status = sysop.Row(25);
  ASSERT_GT(status.size(), 40u) << "the status bar spans the screen";
  sysop.Resize(10, 40);
  EXPECT_TRUE(sysop.WaitFor("Natter needs an 80 x 25 terminal", 3000)) << sysop.Screen();
  sysop.Resize(25, 80);
  // The terminal keeps the left halves itself; the repaint brings back the rest.
  for (int i = 0; i < 150 && sysop.Row(25).size() <= 40; ++i) sysop.WaitFor("\x01 not shown", 20);
  EXPECT_EQ(sysop.Row(wide), "You are now in Open chat with other users.") << sysop.Screen();
  EXPECT_EQ(sysop.Row(25).substr(0, 40), status.substr(0, 40)) << sysop.Screen();
  EXPECT_GT(sysop.Row(25).size(), 40u) << "the right half of the status bar is back\n" << sysop.Screen();
  sysop.Send("/q\r");
  EXPECT_EQ(sysop.WaitExit(), 0);
}

} // namespace
