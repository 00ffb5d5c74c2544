// The message files a node keeps open, with real processes: a node at its descriptor limit, and a message file that
// another program replaced under the same name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/pty_session.h"

namespace {

// The "Max open files" line of a process's limits: soft and hard.
std::string DescriptorLimits(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Max open files", 0) == 0) {
      std::istringstream words(line.substr(14));
      std::string soft, hard;
      words >> soft >> hard;
      return soft + " " + hard;
    }
  return "";
}

// A node at rest has seven descriptors open (its terminal, the table, the inotify descriptor, its own message file,
// the log's): under a limit of 12 that it cannot raise, seven other nodes are more than it can keep files open for.
TEST(KeptFilesEndToEnd, ANodeAtItsDescriptorLimitReachesEveryNodeAndStillHearsThem) {
  constexpr int kNodes = 8;
  DoorDir door;
  door.WriteLocalNodes(kNodes);
  std::vector<std::unique_ptr<PtySession>> nodes(kNodes + 1);
  for (int n = 2; n <= kNodes; ++n) {
    nodes[n] = std::make_unique<PtySession>();
    if (n == 2) { // under a soft limit below its hard one
      nodes[n]->descriptorLimit = 12;
      nodes[n]->descriptorHardLimit = 64;
    }
    EnterLocal(*nodes[n], door, n, "Caller " + std::to_string(n));
  }
  EXPECT_EQ(DescriptorLimits(nodes[2]->Pid()), "64 64") << "a node raises its soft limit to the hard one";
  PtySession& low = *(nodes[1] = std::make_unique<PtySession>());
  low.descriptorLimit = 12;
  EnterLocal(low, door, 1, "Low Limit");
  low.Send("hello from the low node\r");
  EXPECT_TRUE(low.WaitFor("Low Limit**>hello from the low node")) << low.Screen();
  for (int n = 2; n <= kNodes; ++n)
    EXPECT_TRUE(nodes[n]->WaitFor("Low Limit**>hello from the low node", 3000)) << "node " << n << "\n"
                                                                                << nodes[n]->Screen();
  nodes[kNodes]->Send("and back to the low node\r");
  EXPECT_TRUE(low.WaitFor("Caller 8**>and back to the low node")) << low.Screen();
  low.Send("a second line\r");
  EXPECT_TRUE(low.WaitFor("Low Limit**>a second line")) << low.Screen();
  EXPECT_TRUE(nodes[2]->WaitFor("Low Limit**>a second line", 3000)) << nodes[2]->Screen();
  for (int n = 1; n <= kNodes; ++n) nodes[n]->Send("/q\r");
  for (int n = 1; n <= kNodes; ++n) EXPECT_EQ(nodes[n]->WaitExit(), 0) << "node " << n;
}

// Another program replaces node 2's message file under its name (renamed over it, or removed and so made again by
// the nodes): node 2 watches the new file, and node 1, which kept the old one open, writes to the new one. This checks
// that the lines come from the watch, not how fast: on a local disk the only other way a line reaches node 2 is the
// timed safety-net poll, every 5 s. The lines go out over more than 5 s, each given 1.5 s to show, so the net alone
// shows two of them at most.
TEST(KeptFilesEndToEnd, AMessageFileReplacedUnderItsNameIsWatchedAndWrittenAgain) {
  DoorDir door;
  door.WriteLocalNodes(2);
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  ASSERT_TRUE(one.WaitFor("*** Bob Jones just entered Natter #1 ***")) << one.Screen();
  one.Send("before\r");
  ASSERT_TRUE(two.WaitFor("Alice Smith**>before")) << two.Screen();
  const std::string file = door.path + "sem/Natter.2";
  const struct {
    const char* how;
    void (*replace)(const std::string& file);
  } cases[] = {
      {"renamed over",
       [](const std::string& f) {
         std::ofstream(f + ".new").close();
         std::filesystem::rename(f + ".new", f);
       }},
      {"removed", [](const std::string& f) { std::filesystem::remove(f); }},
  };
  for (const auto& c : cases) {
    c.replace(file);
    for (int i = 1; i <= 4; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const std::string line = std::string(c.how) + " " + std::to_string(i);
      one.Send(line + "\r");
      EXPECT_TRUE(two.WaitFor("Alice Smith**>" + line, 1500)) << two.Screen();
      std::this_thread::sleep_until(start + std::chrono::milliseconds(1600));
    }
  }
  two.Send("and back\r");
  EXPECT_TRUE(one.WaitFor("Bob Jones**>and back")) << one.Screen();
  one.Send("/q\r");
  two.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
  EXPECT_EQ(two.WaitExit(), 0);
}

} // namespace
