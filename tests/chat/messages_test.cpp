// What the chat sends and shows: who gets a batch, the announcements and log lines, display, and many senders at
// once.
#include "chat/messages.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "chat/settings.h"
#include "chat/watch.h"
#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "exchange/liveness.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "pc/console.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

class MessagesTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorOutput.PagingOn = false; // as in the chat
    mkdir("sem", 0777);
    UseSharedFiles("sem\\", 6);
    gDoorSession.UserFullName = "Ann Other";
    gOnlineTable.Entry[0].Status = kStatusInChat;
    // Nodes 1..5 in the chat: 1, 2 and 5 at table 3, node 4 at table 1; node 6 free.
    const uint8_t tables[] = {0, 3, 3, 1, 1, 3};
    for (int n = 1; n <= 5; ++n) Join(n, "Node" + std::to_string(n), tables[n]);
    BeNode(1);
    LoadOnlineTable();
    for (int n = 1; n <= 6; ++n) WriteFile("sem/Natter." + std::to_string(n), "");
  }
  void Join(int node, const std::string& name, uint8_t table) {
    JoinAs(node, name);
    gOnlineTable.Entry[node].Table = table;
    SaveOnlineTable();
  }
  // Screen line `slot` of the line to send; slot 1 begins a new line.
  void Line(int slot, const std::string& text) {
    if (slot == 1) typed = ChatLine{};
    typed.Text[slot - 1] = text;
    typed.Count = static_cast<uint8_t>(slot);
  }
  ChatLine typed;
  static std::string File(int node) { return ReadFile("sem/Natter." + std::to_string(node)); }
};

TEST_F(MessagesTest, ABatchReachesTheSendersTableOnlyInOneAppend) {
  Line(1, "one");
  Line(2, "two");
  Line(3, "three");
  SendLine(typed, -1);
  for (int n : {1, 2, 5}) {
    std::string f = File(n);
    ASSERT_EQ(f.size(), 3 * kMessageSize) << "node " << n;
    EXPECT_EQ(f.substr(37, 4), "\x03one");
    EXPECT_EQ(f.substr(kMessageSize + 37, 4), "\x03two");
    EXPECT_EQ(f.substr(0, 6), "\x05Node1");
  }
  EXPECT_EQ(File(3), "") << "table 1";
  EXPECT_EQ(File(4), "");
  EXPECT_EQ(File(6), "") << "not in the chat";
}

// After a line went to other nodes the sender pauses a millisecond (the fake clock counts it), its own copy
// already in its file: the nodes it woke have the processor first. A batch that woke no one costs no pause.
struct MakeWayCase {
  const char* name;
  int16_t target;
  uint64_t pause;
  size_t own; // the records in the sender's own file
};
void PrintTo(const MakeWayCase& c, std::ostream* os) { *os << c.name; }

class MakeWayTest : public MessagesTest, public ::testing::WithParamInterface<MakeWayCase> {};

TEST_P(MakeWayTest, TheSenderMakesWayOnlyAfterWakingAnotherNode) {
  const MakeWayCase& c = GetParam();
  for (int n = 1; n <= 6; ++n) WriteFile("sem/Natter." + std::to_string(n), "");
  Line(1, "hi");
  const uint64_t before = ClockMillis();
  SendLine(typed, c.target);
  EXPECT_EQ(ClockMillis() - before, c.pause) << c.name;
  EXPECT_EQ(File(1).size(), c.own * kMessageSize) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Messages, MakeWayTest,
                         ::testing::Values(MakeWayCase{"TheTable", -1, 1, 1}, MakeWayCase{"OneNode", 2, 1, 0},
                                           MakeWayCase{"TheLogOnly", 0, 0, 0}, MakeWayCase{"ItselfOnly", 1, 0, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MessagesTest, TotNodesBoundsTheScan) {
  gExchange.TotNodes = 4;
  Line(1, "hi");
  SendLine(typed, -1);
  EXPECT_EQ(File(2).size(), kMessageSize);
  EXPECT_EQ(File(5), "") << "node 5 is beyond TOTNODES";
}

TEST_F(MessagesTest, AMissingFileIsCreatedOnTheNextSend) {
  unlink("sem/Natter.2");
  Line(1, "hi");
  SendLine(typed, -1);
  EXPECT_EQ(File(2).size(), kMessageSize);
}

TEST_F(MessagesTest, AnnouncementsAndTheLogByKind) {
  UseLog("chat.log", 1);
  Announce(kEntered);
  std::string f = File(2);
  ASSERT_EQ(f.size(), kMessageSize);
  EXPECT_EQ(f[35], kEntered);
  EXPECT_EQ(f[36], 0);
  EXPECT_EQ(DecodeNodeMessage(reinterpret_cast<const uint8_t*>(f.data())).Text, "*** Node1 just entered Natter #3 ***");
  Line(1, "said as typed ");
  SendLine(typed, -1);
  Announce(kTableJoined); // no log line
  Announce(kExited);
  Announce(kBooted);
  std::string log = ReadFile("chat.log");
  EXPECT_EQ(log, "[" + std::string(72, '-') + "]\r\n" +
                     "    ----Ann Other entered Natter on 12-20-2026 at 10:00\r\n"
                     "said as typed \r\n"
                     "    ----Ann Other exited Natter on 12-20-2026 at 10:00\r\n"
                     "    ----Ann Other was booted from Natter on 12-20-2026 at 10:00\r\n");
  EXPECT_EQ(DecodeNodeMessage(reinterpret_cast<const uint8_t*>(File(5).data()) + 4 * kMessageSize).Text,
            "*** Node1 was Booted from Natter #3 ***");
}

TEST_F(MessagesTest, ShowIncomingShowsEachKindInItsColours) {
  BeNode(2);
  auto put = [](uint8_t kind, uint8_t colour, const std::string& name, const std::string& text) {
    NodeMessage m;
    m.Kind = kind;
    m.Colour = colour;
    m.SenderName = name;
    m.Text = text;
    uint8_t b[kMessageSize];
    EncodeNodeMessage(m, b);
    return std::string(reinterpret_cast<char*>(b), kMessageSize);
  };
  WriteFile("sem/Natter.2", put(kChatLine, kGreen, "Bob", "hello") + put(kEntered, 0, "", "*** Cy just entered ***") +
                                put(kAction, kMagenta, "", "Bob hugs you!") + put(99, kBlue, "", "ignored"));
  ShowIncoming();
  EXPECT_EQ(gComRecorder.flushedAt, std::vector<size_t>{gComRecorder.sent.size()}) << "all of it sent at once";
  EXPECT_EQ(gComRecorder.sent,
            "\b\x1b[0;32;40mBob**>\x1b[1;32mhello\r\n\x1b[1;37m*** Cy just entered ***\r\n\x1b[1;35mBob hugs you!\r\n"
            "\x1b[0;36;40m:\x1b[0;37;40m");
  EXPECT_EQ(File(2).size(), 4 * kMessageSize) << "the records stay until the idle loop removes them";
  ASSERT_TRUE(RemoveIncoming());
  EXPECT_EQ(File(2), "");
  gComRecorder.sent.clear();
  EXPECT_FALSE(ShowIncoming()) << "nothing shown twice";
  EXPECT_EQ(gComRecorder.sent, "");
}

TEST_F(MessagesTest, NoEchoHidesOnlyTheOwnLines) {
  gChatSettings.NoEcho = true;
  Line(1, "mine");
  SendLine(typed, -1);
  Announce(kTableLeft);
  gComRecorder.sent.clear();
  ShowIncoming();
  EXPECT_EQ(gComRecorder.sent.find("mine"), std::string::npos);
  EXPECT_NE(gComRecorder.sent.find("*** Node1 just left Natter #3 ***"), std::string::npos) << gComRecorder.sent;
}

TEST_F(MessagesTest, RecordsBeyondAHundredWaitForTheNextPoll) {
  BeNode(2);
  for (int i = 0; i < 130; ++i) {
    BeNode(1);
    Line(1, "line " + std::to_string(i));
    SendLine(typed, 2);
  }
  BeNode(2);
  gComRecorder.sent.clear();
  ShowIncoming();
  EXPECT_NE(gComRecorder.sent.find("line 99\r\n"), std::string::npos);
  EXPECT_EQ(gComRecorder.sent.find("line 100\r\n"), std::string::npos);
  gComRecorder.sent.clear();
  ShowIncoming();
  EXPECT_EQ(gComRecorder.sent.find("line 99\r\n"), std::string::npos) << "the first hundred were removed first";
  EXPECT_NE(gComRecorder.sent.find("line 100\r\n"), std::string::npos);
  EXPECT_NE(gComRecorder.sent.find("line 129\r\n"), std::string::npos);
  EXPECT_EQ(File(2).size(), 30 * kMessageSize);
  ASSERT_TRUE(RemoveIncoming());
  EXPECT_EQ(File(2), "");
}

TEST_F(MessagesTest, ManySendersAtOnceLoseNothingAndKeepTheirOrder) {
  constexpr int kSenders = 5, kLines = 300;
  // Everyone at table 1, node 6 the receiver.
  gExchange.TotNodes = 6;
  for (int n = 1; n <= 6; ++n) Join(n, "N" + std::to_string(n), 1);
  std::vector<pid_t> children;
  for (int node = 1; node <= kSenders; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      BeNode(node);
      LoadOnlineTable();
      for (int i = 0; i < kLines; ++i) {
        Line(1, std::to_string(node) + ":" + std::to_string(i));
        SendLine(typed, 6);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  BeNode(6);
  gComRecorder.sent.clear();
  int running = kSenders;
  while (running > 0) {
    // The owner polls as a node does, not in a loop that never lets go of its file: a sender that finds the file
    // held for all its tries gives up, which a tight loop here could force on a slow (sanitizer) build.
    ShowIncoming();
    usleep(200);
    int status = 0;
    while (running > 0 && waitpid(-1, &status, WNOHANG) > 0) --running;
  }
  // What the senders left may be more than two polls take (a poll takes at most kShowAtMost records): poll as
  // often as all of it could need.
  for (int poll = 0; poll <= kSenders * kLines / kShowAtMost; ++poll) ShowIncoming();
  std::map<int, int> next;
  std::istringstream in(gComRecorder.sent);
  std::string line;
  int seen = 0;
  while (std::getline(in, line)) {
    size_t at = line.find("**>");
    if (at == std::string::npos) continue;
    std::string body = line.substr(line.find('m', at) + 1);
    if (!body.empty() && body.back() == '\r') body.pop_back();
    int sender = std::stoi(body.substr(0, body.find(':')));
    int number = std::stoi(body.substr(body.find(':') + 1));
    ASSERT_EQ(number, next[sender]) << "sender " << sender;
    next[sender] = number + 1;
    ++seen;
  }
  EXPECT_EQ(seen, kSenders * kLines);
}

TEST_F(MessagesTest, ARecordWithForeignControlsShowsOnlyTheAnsiSubset) {
  BeNode(2);
  NodeMessage m;
  m.Kind = kChatLine;
  m.Colour = kGreen;
  m.SenderName = "Ev\x1b]0;x\x07il";
  m.Text = "\x1b]0;owned\x07 \x1b[31mred\x1bP1$r\x1b\\ \x0c\x1b[2J";
  uint8_t b[kMessageSize];
  EncodeNodeMessage(m, b);
  WriteFile("sem/Natter.2", std::string(reinterpret_cast<char*>(b), kMessageSize));
  ShowIncoming();
  const std::string& out = gComRecorder.sent;
  EXPECT_EQ(out.find("\x1b]"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1bP"), std::string::npos);
  EXPECT_EQ(out.find('\x0c'), std::string::npos);
  EXPECT_NE(out.find("Ev]0;xil**>"), std::string::npos) << "the name without its controls";
  EXPECT_NE(out.find("]0;owned\x07 \x1b[31mred"), std::string::npos) << "colour is of the subset, a bell only sounds";
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "and so is erase";
}

struct BellCase {
  const char* name;
  bool quiet;
  const char* text;
  const char* shown;
};
void PrintTo(const BellCase& c, std::ostream* os) { *os << c.name; }

class BellTest : public MessagesTest, public ::testing::WithParamInterface<BellCase> {};

TEST_P(BellTest, ABellInAnotherCallersLineSoundsUnlessThisNodeIsQuiet) {
  const BellCase& c = GetParam();
  const bool quiet = c.quiet;
  BeNode(2);
  NodeMessage m;
  m.Kind = kChatLine;
  m.Colour = kGreen;
  m.SenderName = "Eve";
  gDoorSession.QuietMode = quiet;
  gComRecorder.sent.clear();
  m.Text = c.text;
  uint8_t b[kMessageSize];
  EncodeNodeMessage(m, b);
  WriteFile("sem/Natter.2", std::string(reinterpret_cast<char*>(b), kMessageSize));
  ShowIncoming();
  RemoveIncoming();
  EXPECT_NE(gComRecorder.sent.find(c.shown), std::string::npos) << "quiet " << quiet << ": " << gComRecorder.sent;
  EXPECT_EQ(gComRecorder.sent.find('\x07') == std::string::npos, quiet);
}

INSTANTIATE_TEST_SUITE_P(Messages, BellTest,
                         ::testing::Values(BellCase{"Sounds", false, "ding\x07 dong", "ding\x07 dong"},
                                           BellCase{"QuietNode", true, "ring\x07 a ling", "ring a ling"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MessagesTest, ADeliveryThatGivesUpIsLoggedWithTheNodeItMissed) {
  UseLog("chat.log", 9);
  DosFile holder;
  // A process stuck in the middle of an access to the file: it holds the records' lock.
  ASSERT_EQ(FileOpen(holder, "sem\\Natter.2", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(holder, kMessageRecordsLock, 1, true), kDosOk);
  Line(1, "hello");
  SendLine(typed, -1);
  FileClose(holder);
  EXPECT_EQ(ReadFile("chat.log"), "    ####Node 2 missed a message: its message file stayed locked\r\n");
  EXPECT_EQ(File(5).size(), kMessageSize) << "the others got it";
}

TEST_F(MessagesTest, AKilledNodeLeavesWithItsDepartureAnnouncedOnce) {
  UseLog("chat.log", 8);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DropNodeToken();
    JoinAs(6, "Ghost");
    gOnlineTable.Entry[6].Table = 3;
    SaveOnlineTable();
    pause();
    _exit(0);
  }
  for (int i = 0; i < 500 && ReadFile("sem/Natter.onl").substr(6 * 60, 6) != "\x05Ghost"; ++i) usleep(10000);
  LoadOnlineTable();
  SweepDeadNodes();
  EXPECT_EQ(File(2), "") << "alive: nothing to announce";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  SweepDeadNodes();
  EXPECT_EQ(gOnlineTable.Entry[6].Status, kStatusInChat) << "node 1 watches 2, 3 and 4 only";
  BeNode(5); // the node before 6 in the ring
  SweepDeadNodes();
  SweepDeadNodes();
  std::string f = File(2);
  ASSERT_EQ(f.size(), kMessageSize) << "announced once";
  EXPECT_EQ(DecodeNodeMessage(reinterpret_cast<const uint8_t*>(f.data())).Text, "*** Ghost just left Natter #3 ***");
  EXPECT_EQ(File(4), "") << "another table";
  EXPECT_EQ(gOnlineTable.Entry[6].Status, kStatusFree);
  EXPECT_EQ(ReadFile("chat.log").find("    ----Ghost left Natter without a word (node 6) on "), 0u);
}

// The watch of one node checks the nodes after it in the chat up to the third live one: dead ones on the way are
// cleared and do not count, so neighbours that die together are all cleared by the node before them, and a dead
// node further on is left to its own watchers.
TEST_F(MessagesTest, TheWatchGoesPastDeadNeighboursToThreeLiveNodesAndNoFurther) {
  UseLog("chat.log", 8);
  UseSharedFiles("sem\\", 12);
  for (int n = 6; n <= 10; ++n) Join(n, "Node" + std::to_string(n), 3);
  // A process that dies lets its token go; its entry stays as it was.
  for (int n : {2, 3, 5, 9}) {
    ASSERT_EQ(FileUnlock(gLiveness.Token, kTokenBase + n, 1), kDosOk);
    gLiveness.Holds[n] = false;
  }
  for (int n = 1; n <= 10; ++n) WriteFile("sem/Natter." + std::to_string(n), "");
  BeNode(1);
  LoadOnlineTable();
  SweepDeadNodes();
  EXPECT_EQ(gOnlineTable.Entry[2].Status, kStatusFree);
  EXPECT_EQ(gOnlineTable.Entry[3].Status, kStatusFree);
  EXPECT_EQ(gOnlineTable.Entry[5].Status, kStatusFree) << "past a dead node, the watch goes on";
  EXPECT_EQ(gOnlineTable.Entry[9].Status, kStatusInChat) << "past 4, 6 and 7: not node 1's to watch";
  auto texts = [](int node) {
    std::string f = File(node), all;
    for (size_t at = 0; at + kMessageSize <= f.size(); at += kMessageSize)
      all += DecodeNodeMessage(reinterpret_cast<const uint8_t*>(f.data() + at)).Text + "|";
    return all;
  };
  EXPECT_EQ(texts(6), "*** Node2 just left Natter #3 ***|*** Node5 just left Natter #3 ***|");
  EXPECT_EQ(texts(4), "*** Node3 just left Natter #1 ***|");
  BeNode(8);
  SweepDeadNodes();
  EXPECT_EQ(gOnlineTable.Entry[9].Status, kStatusFree) << "node 8 watches 9";
  for (int n : {1, 4, 6, 7, 8, 10}) {
    BeNode(n);
    LoadOnlineTable();
    SweepDeadNodes();
  }
  EXPECT_EQ(texts(6),
            "*** Node2 just left Natter #3 ***|*** Node5 just left Natter #3 ***|*** Node9 just left Natter #3 ***|")
      << "each once";
  EXPECT_EQ(texts(4), "*** Node3 just left Natter #1 ***|");
  std::string log = ReadFile("chat.log");
  for (int n : {2, 3, 5, 9}) {
    std::string line = "left Natter without a word (node " + std::to_string(n) + ")";
    size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged once\n" << log;
  }
}

} // namespace
