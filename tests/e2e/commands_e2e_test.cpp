// Three callers, two of them at a table closed by a password: lines, whispers and actions reach exactly the
// callers they are meant for.
#include <gtest/gtest.h>

#include "e2e/pty_session.h"

namespace {

TEST(CommandsEndToEnd, APasswordTableKeepsItsLinesAndActionsWhileWhispersCrossTables) {
  DoorDir door;
  door.WriteLocalNodes(3);
  std::string act(410, '\0');
  const std::string phrase = "waving at";
  act[41 * 3] = static_cast<char>(phrase.size());
  act.replace(41 * 3 + 1, phrase.size(), phrase);
  door.Write("Natter.act", act);

  PtySession one, two, three;
  EnterLocal(one, door, 1, "Alice Smith", "\b2\rMoon\r");
  // Bob must give table 2's password; the question comes before the chat name.
  ASSERT_TRUE(two.Start(door.path, {"2", "/L"}));
  ASSERT_TRUE(two.WaitFor("Please enter your name below")) << two.Screen();
  two.Send("Bob Jones\r");
  ASSERT_TRUE(two.WaitFor("To which table may we seat you?")) << two.Screen();
  two.Send("\b2\r");
  ASSERT_TRUE(two.WaitFor("Room is Pass worded, Enter Password:")) << two.Screen();
  two.Send("mOOn\r");
  ASSERT_TRUE(two.WaitFor("How would you like to be called here?")) << two.Screen();
  two.Send("\r");
  ASSERT_TRUE(two.WaitFor("Start typing away when your ready.")) << two.Screen();
  EXPECT_TRUE(one.WaitFor("*** Bob Jones just entered Natter #2 ***")) << one.Screen();
  EnterLocal(three, door, 3, "Carla Caller");

  one.Send("Hi table two\r");
  ASSERT_TRUE(two.WaitFor("Alice Smith**>Hi table two")) << two.Screen();
  three.Send("Anyone here?\r");
  ASSERT_TRUE(three.WaitFor("Carla Caller**>Anyone here?")) << three.Screen();

  three.Send("/P1 psst, Alice\r");
  ASSERT_TRUE(three.WaitFor("Private Message Sent")) << three.Screen();
  ASSERT_TRUE(one.WaitFor("*** Carla Caller whispered the following private message to you:")) << one.Screen();
  ASSERT_TRUE(one.WaitFor(" psst, Alice")) << one.Screen();

  two.Send("/A3 1\r");
  ASSERT_TRUE(two.WaitFor("Aim Action at which line#?")) << two.Screen();
  two.Send("1\r");
  ASSERT_TRUE(two.WaitFor("*** You are waving at Alice Smith! ***")) << two.Screen();
  ASSERT_TRUE(one.WaitFor("*** Bob Jones is waving at you! ***")) << one.Screen();

  // Carla's own line follows the action in every file it would share with it: when it shows on her screen,
  // anything meant for her before it has shown too.
  three.Send("Still here\r");
  ASSERT_TRUE(three.WaitFor("Carla Caller**>Still here")) << three.Screen();
  for (const char* hidden : {"Hi table two", "waving"})
    EXPECT_EQ(three.Raw().find(hidden), std::string::npos) << hidden << " reached table 1\n" << three.Screen();
  EXPECT_EQ(two.Raw().find("psst"), std::string::npos) << "a whisper reaches one node only";
  for (PtySession* node : {&one, &two}) {
    EXPECT_EQ(node->Raw().find("Anyone here?"), std::string::npos) << node->Screen();
    EXPECT_EQ(node->Raw().find("Still here"), std::string::npos) << node->Screen();
  }

  // The table stays closed while Bob, who carries the password, sits there.
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
  EXPECT_TRUE(two.WaitFor("*** Alice Smith just left Natter #2 ***")) << two.Screen();
  three.Send("/R2 wrong\r");
  EXPECT_TRUE(three.WaitFor("Sorry, invalid Password!")) << three.Screen();
  three.Send("/R2 moon\r");
  EXPECT_TRUE(two.WaitFor("*** Carla Caller just entered Natter #2 ***")) << two.Screen();
  two.Send("/q\r");
  three.Send("/q\r");
  EXPECT_EQ(two.WaitExit(), 0);
  EXPECT_EQ(three.WaitExit(), 0);
}

// An actions file left empty (a save cut short) is made afresh at the start, as a missing one, and /A works.
TEST(CommandsEndToEnd, AnEmptyActionsFileIsMadeAfreshAndActionsWork) {
  DoorDir door;
  door.WriteLocalNodes(1);
  door.Write("Natter.act", "");
  PtySession one;
  ASSERT_TRUE(one.Start(door.path, {"1", "/L"}));
  ASSERT_TRUE(one.WaitFor("Please enter your name below")) << one.Screen();
  one.Send("Alice Smith\r");
  ASSERT_TRUE(one.WaitFor("Action File has been created!")) << one.Screen();
  ASSERT_TRUE(one.WaitFor("Press ENTER:")) << one.Screen();
  EXPECT_EQ(door.Read("Natter.act"), std::string(410, '\0'));
  one.Send("\r");
  ASSERT_TRUE(one.WaitFor("To which table may we seat you?")) << one.Screen();
  one.Send("\r");
  ASSERT_TRUE(one.WaitFor("How would you like to be called here?")) << one.Screen();
  one.Send("\r");
  ASSERT_TRUE(one.WaitFor("Start typing away when your ready.")) << one.Screen();
  one.Send("/A4 1\r");
  ASSERT_TRUE(one.WaitFor("Aim Action at which line#?")) << one.Screen();
  one.Send("1\r");
  ASSERT_TRUE(one.WaitFor("*** You are  Alice Smith! ***")) << one.Screen();
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
}

// The example door directory's ten actions: /A ? lists them all, and one aimed at oneself reads as a sentence.
TEST(CommandsEndToEnd, TheShippedActionsAreListedAndWork) {
  DoorDir door;
  door.WriteLocalNodes(1);
  PtySession one;
  ASSERT_TRUE(one.Start(door.path, {"1", "/L"}));
  ASSERT_TRUE(one.WaitFor("Please enter your name below")) << one.Screen();
  one.Send("Alice Smith\r");
  ASSERT_TRUE(one.WaitFor("To which table may we seat you?")) << one.Screen();
  one.Send("\r");
  ASSERT_TRUE(one.WaitFor("How would you like to be called here?")) << one.Screen();
  one.Send("\r");
  ASSERT_TRUE(one.WaitFor("Start typing away when your ready.")) << one.Screen();
  one.Send("/A\r");
  ASSERT_TRUE(one.WaitFor("Action Number (? to list)?")) << one.Screen();
  one.Send("?");
  ASSERT_TRUE(one.WaitFor("9  You are tipping a hat to user")) << one.Screen();
  for (const char* line : {"0  You are waving at user", "1  You are giving a high five to user",
                           "5  You are laughing along with user", "8  You are giving a big hug to user"})
    EXPECT_NE(one.Screen().find(line), std::string::npos) << line << "\n" << one.Screen();
  EXPECT_EQ(one.Screen().find("-----"), std::string::npos) << "no action of the example is empty\n" << one.Screen();
  one.Send("2");
  ASSERT_TRUE(one.WaitFor("Aim Action at which line#?")) << one.Screen();
  one.Send("1\r");
  ASSERT_TRUE(one.WaitFor("*** You are bowing politely to Alice Smith! ***")) << one.Screen();
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
}

} // namespace
