// ANSI music in a chat line holds no node: two local nodes at one table, one sends a line of long notes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "e2e/pty_session.h"

namespace {

using Clock = std::chrono::steady_clock;

long SecondsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
}

TEST(MusicEndToEnd, ALineOfLongNotesStallsNoNodeAtTheTable) {
  DoorDir door;
  door.WriteLocalNodes(2);
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  ASSERT_TRUE(one.WaitFor("*** Bob Jones just entered Natter #1 ***")) << one.Screen();

  // Fourteen whole notes at tempo 32: 7.5 seconds each, 105 seconds uncapped on every node that shows the line.
  // ESC comes alone and the rest after a pause, so that the line editor takes it as a key of its own.
  one.Send("Tune ");
  ASSERT_TRUE(one.WaitFor("Tune")) << one.Screen();
  one.Send("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Clock::time_point sent = Clock::now();
  one.Send("[MT32L1CCCCCCCCCCCCCC\x0e end\r");
  ASSERT_TRUE(two.WaitFor("Alice Smith**>Tune  end", 20000)) << "the text after the music shows\n" << two.Screen();
  EXPECT_LE(SecondsSince(sent), 15) << "the music was cut to its budget";

  const Clock::time_point next = Clock::now();
  one.Send("Still here\r");
  ASSERT_TRUE(two.WaitFor("Alice Smith**>Still here", 15000)) << two.Screen();
  two.Send("/w\r");
  ASSERT_TRUE(two.WaitFor("Name/Handle", 15000)) << "the receiver answers its own keys\n" << two.Screen();
  EXPECT_LE(SecondsSince(next), 10);

  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
  two.Send("/q\r");
  EXPECT_EQ(two.WaitExit(), 0);
}

} // namespace
