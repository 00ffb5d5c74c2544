// Liveness tokens with real processes: a killed node's entry can be cleared once, a live one's cannot, and a new
// process on a node number takes it over from the process still holding it.
#include "exchange/liveness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "exchange/heartbeat.h"
#include "exchange/shared_files.h"
#include "support/fixture.h"

namespace {

class LivenessTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseLocalSession();
    mkdir("sem", 0777);
    ExchangeSetup("sem\\", 4, 1);
    gOnlineTable.Entry[0].Status = kStatusInChat;
    ASSERT_TRUE(JoinChat("Ann", 3, true));
  }
  // A child process that joins as the node and then waits for the pipe to close (or for its node to be asked
  // for, when giveUp is set); returns its pid once it is in the chat.
  pid_t StartNode(int node, const std::string& name, bool giveUp = false, const std::string& machine = "") {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      DropNodeToken();
      gExchange.OwnNode = static_cast<uint8_t>(node);
      if (!machine.empty()) gExchange.Machine = machine;
      if (!JoinChat(name, 4, true)) _exit(2);
      if (write(ready[1], "j", 1) != 1) _exit(3);
      for (int i = 0; i < 5000; ++i) {
        if (giveUp && NodeClaimedByOther()) _exit(7);
        if (i % 100 == 0) WriteHeartbeat(); // as the chat's watch beats
        usleep(1000);
      }
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    bool joined = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return joined ? pid : -1;
  }
};

TEST_F(LivenessTest, AKilledNodeIsClearedOnceAndALiveOneNever) {
  pid_t live = StartNode(2, "Bob");
  pid_t doomed = StartNode(3, "Cy");
  ASSERT_GT(live, 0);
  ASSERT_GT(doomed, 0);
  LoadOnlineTable();
  OnlineEntry was;
  EXPECT_FALSE(ClearDeadNode(2, &was)) << "its process holds the token";
  EXPECT_FALSE(ClearDeadNode(3, &was));
  kill(doomed, SIGKILL);
  waitpid(doomed, nullptr, 0);
  ASSERT_TRUE(ClearDeadNode(3, &was));
  EXPECT_EQ(was.Name, "Cy");
  EXPECT_EQ(was.Table, 1);
  EXPECT_EQ(ReadFile("sem/Natter.onl").substr(3 * 60, 60), std::string(60, '\0'));
  EXPECT_FALSE(ClearDeadNode(3, &was)) << "the departure is announced once";
  EXPECT_EQ(gOnlineTable.Entry[2].Name, "Bob");
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

TEST_F(LivenessTest, ANewProcessTakesTheNodeOverAndTheOldOneGivesItUp) {
  pid_t old = StartNode(2, "Old", true);
  ASSERT_GT(old, 0);
  DropNodeToken();
  gExchange.OwnNode = 2;
  EXPECT_EQ(TakeNodeToken(), TokenResult::TakenOver);
  int status = 0;
  waitpid(old, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "the old process saw the request";
  EXPECT_TRUE(gLiveness.Held);
}

uint32_t gToldWaiting = 0, gToldKept = 0;

// A process that cannot give the node up (stopped, or stuck) is waited for a while with the caller told, and
// then the node stays its own: the new process neither writes the node's entry nor touches its message file.
TEST_F(LivenessTest, AProcessThatKeepsTheNodeIsWaitedForOnlyAWhileAndTheNodeStaysItsOwn) {
  pid_t stubborn = StartNode(2, "Old", false);
  ASSERT_GT(stubborn, 0);
  ASSERT_EQ(kill(stubborn, SIGSTOP), 0);
  WriteFile("sem/Natter.2", std::string(44, 'x'));
  DropNodeToken();
  gExchange.OwnNode = 2;
  gToldWaiting = gToldKept = 0;
  gTakeOverHooks = TakeOverHooks{[](uint32_t ms) { gToldWaiting = ms; }, [](uint32_t ms) { gToldKept = ms; }};
  uint64_t before = ClockMillis();
  EXPECT_FALSE(JoinChat("New", 5, true));
  EXPECT_GE(ClockMillis() - before, kTakeOverWaitMs);
  EXPECT_EQ(gToldWaiting, kTakeOverWaitMs) << "told when the wait began";
  EXPECT_EQ(gToldKept, kTakeOverWaitMs) << "told when it ended without the node";
  EXPECT_FALSE(gLiveness.Held);
  LoadOnlineTable();
  EXPECT_EQ(gOnlineTable.Entry[2].Name, "Old");
  EXPECT_EQ(ReadFile("sem/Natter.2"), std::string(44, 'x')) << "the old process's lines stay for it";
  kill(stubborn, SIGCONT);
  OnlineEntry was;
  EXPECT_FALSE(ClearDeadNode(2, &was)) << "the old process still holds its node";
  kill(stubborn, SIGKILL);
  waitpid(stubborn, nullptr, 0);
}

std::string gToldMachine;

// Node 2 is served by a session of machine beta; this process, on machine alpha, starts on node 2.
class OtherMachineTest : public LivenessTest {
 protected:
  void BecomeNode2OnAlpha() {
    DropNodeToken();
    gExchange.OwnNode = 2;
    gExchange.Machine = "alpha";
    gToldMachine.clear();
    gTakeOverHooks.Elsewhere = [](const std::string& machine) { gToldMachine = machine; };
  }
  // Node 2's record as beta's session leaves it, written as another machine's process would.
  void WriteBetaRecord(uint32_t beat) {
    Heartbeat h;
    h.Beat = beat;
    h.Process = 4242;
    h.Machine = "beta";
    uint8_t record[kHeartbeatRecordSize];
    EncodeHeartbeat(h, record);
    const int fd = open("sem/Natter.hbt", O_RDWR | O_CREAT, 0660);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, record, sizeof record, 2 * kHeartbeatRecordSize), static_cast<ssize_t>(sizeof record));
    close(fd);
  }
  Heartbeat RecordOf(int node) {
    Heartbeat h;
    EXPECT_TRUE(ReadHeartbeat(node, &h));
    return h;
  }
};

// Locks shared between the machines: beta's process holds node 2's token. It is not asked for the node (a claim
// would end it), and the new session ends at once, told which machine has the node.
TEST_F(OtherMachineTest, AHeldNodeOfAnotherMachineIsNeverAskedFor) {
  pid_t beta = StartNode(2, "Bea", true, "beta");
  ASSERT_GT(beta, 0);
  BecomeNode2OnAlpha();
  const uint64_t before = ClockMillis();
  EXPECT_EQ(TakeNodeToken(), TokenResult::Elsewhere);
  EXPECT_LT(ClockMillis() - before, 1000u) << "no wait for a process that will not go";
  EXPECT_EQ(gToldMachine, "beta");
  EXPECT_FALSE(gLiveness.Held);
  EXPECT_EQ(RecordOf(2).Machine, "beta") << "the record stays beta's";
  EXPECT_EQ(waitpid(beta, nullptr, WNOHANG), 0) << "beta's session was not asked to give the node up";
  kill(beta, SIGKILL);
  waitpid(beta, nullptr, 0);
}

// Locks not shared: node 2's token looks free here while beta's session beats. The start watches the beat and
// ends when it goes on; a beat that has stopped is a session that ended, and the node is taken.
TEST_F(OtherMachineTest, AFreeTokenIsTrustedOnlyOnceAnotherMachinesHeartbeatStops) {
  pid_t beater = fork();
  if (beater == 0) {
    for (uint32_t beat = 1;; ++beat) {
      WriteBetaRecord(beat);
      usleep(300000);
    }
  }
  usleep(50000);
  BecomeNode2OnAlpha();
  EXPECT_EQ(TakeNodeToken(), TokenResult::Elsewhere);
  EXPECT_EQ(gToldMachine, "beta");
  EXPECT_FALSE(gLiveness.Held);
  kill(beater, SIGKILL);
  waitpid(beater, nullptr, 0);
  EXPECT_EQ(RecordOf(2).Machine, "beta") << "the refused start wrote nothing";

  BecomeNode2OnAlpha();
  const uint64_t before = ClockMillis();
  EXPECT_EQ(TakeNodeToken(), TokenResult::Taken);
  EXPECT_GE(ClockMillis() - before, kBeatStaleMs) << "the beat was watched until it had stopped";
  EXPECT_TRUE(gToldMachine.empty());
  EXPECT_EQ(RecordOf(2).Machine, "alpha") << "the node beats for this machine now";
}

// Beta's session beats while its token is held here: locks reach between the machines, so once it dies its free
// token is trusted at once, without the wait for its beat to stand still.
TEST_F(OtherMachineTest, AMachineSeenToShareLocksHasItsDeadNodesClearedAtOnce) {
  gExchange.Machine = "alpha";
  pid_t beta = StartNode(2, "Bea", false, "beta");
  ASSERT_GT(beta, 0);
  EXPECT_TRUE(NodeAlive(2));
  EXPECT_FALSE(LocksSharedWith("beta")) << "one look could be a dead session's record";
  usleep(300000);
  EXPECT_TRUE(NodeAlive(2));
  EXPECT_TRUE(LocksSharedWith("beta")) << "its beat went on under the held token";
  kill(beta, SIGKILL);
  waitpid(beta, nullptr, 0);
  EXPECT_FALSE(NodeAlive(2));
  EXPECT_EQ(static_cast<int>(JudgeNodeHeartbeat(2, nullptr)), static_cast<int>(BeatVerdict::Stopped));
  gHeartbeats.SharedWith.clear();
  EXPECT_EQ(static_cast<int>(JudgeNodeHeartbeat(2, nullptr)), static_cast<int>(BeatVerdict::Watching))
      << "without the proof the beat is watched first";
}

// A session that leaves empties its record, so a start of any machine takes the node at once.
TEST_F(OtherMachineTest, ARecordEmptiedByALeavingSessionIsNoSession) {
  WriteBetaRecord(9);
  WriteBetaRecord(0);
  BecomeNode2OnAlpha();
  const uint64_t before = ClockMillis();
  EXPECT_EQ(TakeNodeToken(), TokenResult::Taken);
  EXPECT_LT(ClockMillis() - before, 1000u);
  EXPECT_EQ(RecordOf(2).Beat, 1u);
  EndHeartbeat();
  EXPECT_EQ(RecordOf(2).Beat, 0u) << "and this one empties its own as it leaves";
}

// The watch ring: which nodes in the chat a node checks, in order. Node 0 (the activity log's) is no node.
struct RingCase {
  const char* name;
  int totNodes, own;
  std::vector<int> inChat, ring;
};

class WatchRingTest : public ::testing::TestWithParam<RingCase> {};

std::vector<int> Ring(const OnlineTable& table, int totNodes, int own) {
  int ring[kOnlineEntries];
  return std::vector<int>(ring, ring + WatchRing(table, totNodes, own, ring));
}

OnlineTable TableWith(const std::vector<int>& inChat) {
  OnlineTable t;
  t.Entry[0].Status = kStatusInChat;
  for (int n : inChat) t.Entry[n].Status = kStatusInChat;
  return t;
}

TEST_P(WatchRingTest, TheNodesInTheChatAfterTheOwnInRingOrder) {
  const RingCase& c = GetParam();
  EXPECT_EQ(Ring(TableWith(c.inChat), c.totNodes, c.own), c.ring);
}

std::vector<int> Span(int from, int to) {
  std::vector<int> v;
  for (int n = from; n <= to; ++n) v.push_back(n);
  return v;
}

std::vector<int> AllBut(int own) {
  std::vector<int> v = Span(own + 1, 255), low = Span(1, own - 1);
  v.insert(v.end(), low.begin(), low.end());
  return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchRingTest,
                         ::testing::Values(RingCase{"GapsAndTheWrap", 10, 5, {1, 2, 5, 7, 10}, {7, 10, 1, 2}},
                                           RingCase{"TheOwnNodeIsLeftOut", 3, 1, {1, 2, 3}, {2, 3}},
                                           RingCase{"TheLastNodeGoesOnAtTheFirst", 6, 6, {3, 6, 1}, {1, 3}},
                                           RingCase{"AloneInTheChat", 8, 4, {4}, {}},
                                           RingCase{"TwoNodes", 2, 2, {1, 2}, {1}},
                                           RingCase{"OwnNodeNotYetListed", 6, 3, {1, 5}, {5, 1}},
                                           RingCase{"EntriesPastTotNodesAreNoNodes", 4, 1, {1, 2, 9}, {2}},
                                           RingCase{"AllOf255FromTheMiddle", 255, 200, Span(1, 255), AllBut(200)},
                                           RingCase{"AllOf255FromTheLast", 255, 255, Span(1, 255), Span(1, 254)}),
                         [](const ::testing::TestParamInfo<RingCase>& p) { return std::string(p.param.name); });

// Every node in the chat is in the first kWatchedLiveNodes of the ring of as many others (all of them when fewer
// are in the chat), so each is watched however the table is filled, and the whole table's tries grow with it.
TEST(WatchRing, EveryNodeIsWatchedByTheLiveNodesBeforeIt) {
  const std::vector<std::vector<int>> tables = {{1, 2}, {1, 2, 3}, {2, 9, 40, 41, 200}, Span(1, 255), {7, 255}};
  for (const std::vector<int>& inChat : tables) {
    OnlineTable t = TableWith(inChat);
    std::map<int, int> watchers;
    for (int own : inChat) {
      std::vector<int> ring = Ring(t, 255, own);
      for (size_t i = 0; i < ring.size() && i < kWatchedLiveNodes; ++i) ++watchers[ring[i]];
    }
    for (int n : inChat)
      EXPECT_EQ(watchers[n], std::min<int>(kWatchedLiveNodes, static_cast<int>(inChat.size()) - 1))
          << "node " << n << " of " << inChat.size();
  }
}

} // namespace
