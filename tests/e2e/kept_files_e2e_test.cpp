// The message files a node keeps open, with real processes: a node at its descriptor limit, and a message file that
// another program replaced under the same name.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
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

} // namespace
