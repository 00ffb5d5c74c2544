// The IRC link's shared files: the outbox as nodes fill it and the link takes it (its bound, its lock, a torn
// record, a link that stopped), the alive lock, and the status file's text.
#include "exchange/link_files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exchange/shared_files.h"
#include "platform/files.h"
#include "support/fixture.h"

namespace {

class LinkFilesTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    mkdir("sem", 0777);
    ExchangeSetup("sem\\", 4, 2);
  }
  static NodeMessage Line(const std::string& text) {
    NodeMessage m;
    m.SenderName = "Ann";
    m.Kind = kChatLine;
    m.Colour = 3;
    m.Text = text;
    return m;
  }
  static std::string Record(const std::string& text) {
    uint8_t b[kMessageSize];
    EncodeNodeMessage(Line(text), b);
    return std::string(reinterpret_cast<char*>(b), kMessageSize);
  }
};

TEST_F(LinkFilesTest, NamesAreTheTablesInTheSemaphoreDirectory) {
  EXPECT_EQ(LinkOutboxFile(2), "sem\\NatterIrc2.out");
  EXPECT_EQ(LinkStatusFile(255), "sem\\NatterIrc255.sta");
}

TEST_F(LinkFilesTest, AnUnlinkedTableGetsNothingAndNoFile) {
  const NodeMessage m = Line("hello");
  EXPECT_EQ(SendToLinkOutbox(2, &m, 1), OutboxSend::NoLink);
  EXPECT_FALSE(HostFileExists("sem/NatterIrc2.out"));
  EXPECT_FALSE(LinkRunning(2));
}

TEST_F(LinkFilesTest, NodesAppendInOrderAndTheLinkTakesAllAndEmptiesIt) {
  LinkOutbox box;
  ASSERT_EQ(OpenLinkOutbox(box, 3), kDosOk);
  EXPECT_TRUE(LinkRunning(3));
  const NodeMessage two[2] = {Line("one"), Line("two")};
  const NodeMessage three = Line("three");
  EXPECT_EQ(SendToLinkOutbox(3, two, 2), OutboxSend::Queued);
  EXPECT_EQ(SendToLinkOutbox(3, &three, 1), OutboxSend::Queued);
  EXPECT_EQ(ReadFile("sem/NatterIrc3.out"), Record("one") + Record("two") + Record("three"));
  std::vector<NodeMessage> got = TakeLinkOutbox(box);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Text, "one");
  EXPECT_EQ(got[2].Text, "three");
  EXPECT_EQ(got[1].SenderName, "Ann");
  EXPECT_EQ(got[1].Colour, 3);
  EXPECT_EQ(ReadFile("sem/NatterIrc3.out"), "");
  EXPECT_TRUE(TakeLinkOutbox(box).empty());
  // As many as the link has room for: the rest move to the front, in order, and a node appends behind them.
  EXPECT_EQ(SendToLinkOutbox(3, two, 2), OutboxSend::Queued);
  EXPECT_EQ(SendToLinkOutbox(3, &three, 1), OutboxSend::Queued);
  got = TakeLinkOutbox(box, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Text, "one");
  EXPECT_EQ(ReadFile("sem/NatterIrc3.out"), Record("two") + Record("three"));
  EXPECT_TRUE(TakeLinkOutbox(box, 0).empty());
  EXPECT_EQ(SendToLinkOutbox(3, two, 1), OutboxSend::Queued);
  got = TakeLinkOutbox(box, 5);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Text, "two");
  EXPECT_EQ(got[2].Text, "one");
  EXPECT_EQ(ReadFile("sem/NatterIrc3.out"), "");
  CloseLinkOutbox(box);
}

TEST_F(LinkFilesTest, TakingAllTheLinkSendsThemWhileTheOutboxIsStillLockedThenEmptiesIt) {
  LinkOutbox box;
  ASSERT_EQ(OpenLinkOutbox(box, 3), kDosOk);
  const NodeMessage two[2] = {Line("one"), Line("two")};
  ASSERT_EQ(SendToLinkOutbox(3, two, 2), OutboxSend::Queued);
  std::vector<std::string> sent;
  std::string inFile;
  OutboxSend meanwhile = OutboxSend::NoLink;
  const auto send = [&](const std::vector<NodeMessage>& records) {
    for (const NodeMessage& m : records) sent.push_back(m.Text);
    inFile = ReadFile("sem/NatterIrc3.out");
    meanwhile = SendToLinkOutbox(3, two, 1); // a node's append waits for the lock, which the link holds
  };
  EXPECT_TRUE(TakeLinkOutbox(box, 2, send).empty());
  EXPECT_EQ(sent, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(inFile, Record("one") + Record("two")) << "not emptied before they went";
  EXPECT_EQ(meanwhile, OutboxSend::Locked);
  EXPECT_EQ(ReadFile("sem/NatterIrc3.out"), "");
  // Some left behind: they move to the front first, and the taken come back as before.
  ASSERT_EQ(SendToLinkOutbox(3, two, 2), OutboxSend::Queued);
  sent.clear();
  const std::vector<NodeMessage> got = TakeLinkOutbox(box, 1, send);
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Text, "one");
  EXPECT_EQ(ReadFile("sem/NatterIrc3.out"), Record("two"));
  CloseLinkOutbox(box);
}

TEST_F(LinkFilesTest, ARecordTornByAKilledNodeIsWrittenOverAndNeverTaken) {
  LinkOutbox box;
  ASSERT_EQ(OpenLinkOutbox(box, 1), kDosOk);
  WriteFile("sem/NatterIrc1.out", Record("kept") + Record("torn").substr(0, 40));
  std::vector<NodeMessage> got = TakeLinkOutbox(box);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Text, "kept");
  WriteFile("sem/NatterIrc1.out", Record("torn").substr(0, 40));
  const NodeMessage m = Line("next");
  EXPECT_EQ(SendToLinkOutbox(1, &m, 1), OutboxSend::Queued);
  EXPECT_EQ(ReadFile("sem/NatterIrc1.out"), Record("next"));
  CloseLinkOutbox(box);
}

TEST_F(LinkFilesTest, AFullOutboxTakesNoMoreUntilTheLinkEmptiesIt) {
  LinkOutbox box;
  ASSERT_EQ(OpenLinkOutbox(box, 2), kDosOk);
  std::string full;
  for (int i = 0; i < kLinkOutboxMax - 1; ++i) full += Record("old");
  WriteFile("sem/NatterIrc2.out", full);
  const NodeMessage two[2] = {Line("a"), Line("b")};
  EXPECT_EQ(SendToLinkOutbox(2, two, 2), OutboxSend::Full); // a batch goes whole or not at all
  EXPECT_EQ(SendToLinkOutbox(2, two, 1), OutboxSend::Queued);
  EXPECT_EQ(SendToLinkOutbox(2, two, 1), OutboxSend::Full);
  EXPECT_EQ(TakeLinkOutbox(box).size(), static_cast<size_t>(kLinkOutboxMax));
  EXPECT_EQ(SendToLinkOutbox(2, two, 2), OutboxSend::Queued);
  // No node writes a file this long: the link reads twice the bound of it, and the rest goes.
  WriteFile("sem/NatterIrc2.out", full + full + full);
  EXPECT_EQ(TakeLinkOutbox(box).size(), static_cast<size_t>(2 * kLinkOutboxMax));
  EXPECT_EQ(ReadFile("sem/NatterIrc2.out"), "");
  CloseLinkOutbox(box);
}

TEST_F(LinkFilesTest, AnOutboxHeldLockedIsGivenUpWithinTheTries) {
  LinkOutbox box;
  ASSERT_EQ(OpenLinkOutbox(box, 2), kDosOk);
  DosFile holder;
  ASSERT_EQ(FileOpenKeptNoLink(holder, "sem\\NatterIrc2.out"), kDosOk);
  ASSERT_EQ(FileLock(holder, kMessageRecordsLock, 1, true), kDosOk);
  const NodeMessage m = Line("x");
  EXPECT_EQ(SendToLinkOutbox(2, &m, 1), OutboxSend::Locked);
  EXPECT_TRUE(TakeLinkOutbox(box).empty());
  FileClose(holder);
  EXPECT_EQ(SendToLinkOutbox(2, &m, 1), OutboxSend::Queued);
  EXPECT_EQ(TakeLinkOutbox(box).size(), 1u);
  CloseLinkOutbox(box);
}

// The holder here is another process that lets go after 30 ms, as a link or a node kept off a busy processor would:
// the line waits for it and is queued, not lost.
TEST_F(LinkFilesTest, AnOutboxLockedForAMomentTakesTheLineOnceItIsFree) {
  LinkOutbox box;
  ASSERT_EQ(OpenLinkOutbox(box, 2), kDosOk);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    DosFile f;
    if (FileOpenKeptNoLink(f, "sem\\NatterIrc2.out") != kDosOk || FileLock(f, kMessageRecordsLock, 1, true) != kDosOk)
      _exit(1);
    (void)!write(ready[1], "x", 1);
    usleep(30000);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const NodeMessage m = Line("held a moment");
  EXPECT_EQ(SendToLinkOutbox(2, &m, 1), OutboxSend::Queued);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(status, 0);
  const std::vector<NodeMessage> got = TakeLinkOutbox(box);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Text, "held a moment");
  close(ready[0]);
  close(ready[1]);
  CloseLinkOutbox(box);
}

TEST_F(LinkFilesTest, ASecondLinkForTheTableIsRefusedAndAStoppedLinkUnlinksTheTable) {
  LinkOutbox first, second;
  ASSERT_EQ(OpenLinkOutbox(first, 5), kDosOk);
  EXPECT_EQ(OpenLinkOutbox(second, 5), kDosLockViolation);
  EXPECT_LT(second.File.fd, 0);
  EXPECT_TRUE(LinkRunning(5));
  CloseLinkOutbox(first);
  EXPECT_FALSE(HostFileExists("sem/NatterIrc5.out"));
  EXPECT_FALSE(LinkRunning(5));
  const NodeMessage m = Line("x");
  EXPECT_EQ(SendToLinkOutbox(5, &m, 1), OutboxSend::NoLink);
  // Kept (a link that stops to start again at once): what waits stays, and the table counts as linked.
  ASSERT_EQ(OpenLinkOutbox(first, 5), kDosOk);
  CloseLinkOutbox(first, true);
  EXPECT_FALSE(LinkRunning(5));
  EXPECT_EQ(SendToLinkOutbox(5, &m, 1), OutboxSend::Queued);
  ASSERT_EQ(OpenLinkOutbox(first, 5), kDosOk);
  EXPECT_EQ(TakeLinkOutbox(first).size(), 1u);
  CloseLinkOutbox(first);
}

TEST_F(LinkFilesTest, TheStatusComesBackAsWritten) {
  LinkStatus s;
  s.Server = "irc.example.net:6697";
  s.Tls = true;
  s.Channel = "#bbs";
  s.State = kLinkDown;
  s.Since = 1766350000;
  s.NextTry = 1766350030;
  s.Why = "Connection refused\r\n";
  s.OnChannel = 0;
  s.Nicks = {"ann", "bob[x]"};
  s.Sent = 12;
  s.Received = 3;
  s.Dropped = 1;
  EXPECT_EQ(EncodeLinkStatus(s),
            "server irc.example.net:6697 tls\nchannel #bbs\n"
            "state down 1766350000 1766350030 Connection refused  \non 0\n"
            "nicks ann bob[x]\nlines 12 3 1\n");
  ASSERT_TRUE(WriteLinkStatus(4, s));
  EXPECT_FALSE(HostFileExists("sem/NatterIrc4.sta.new"));
  LinkStatus back;
  ASSERT_TRUE(ReadLinkStatus(4, &back));
  EXPECT_EQ(back.Server, s.Server);
  EXPECT_TRUE(back.Tls);
  EXPECT_EQ(back.State, kLinkDown);
  EXPECT_EQ(back.Since, s.Since);
  EXPECT_EQ(back.NextTry, s.NextTry);
  EXPECT_EQ(back.Why, "Connection refused  ");
  EXPECT_EQ(back.Nicks, s.Nicks);
  EXPECT_EQ(back.Sent, 12u);
  EXPECT_EQ(back.Dropped, 1u);
  s.State = kLinkConnected;
  s.OnChannel = 7;
  ASSERT_TRUE(WriteLinkStatus(4, s));
  ASSERT_TRUE(ReadLinkStatus(4, &back));
  EXPECT_EQ(back.State, kLinkConnected);
  EXPECT_EQ(back.OnChannel, 7);
  EXPECT_EQ(back.Why, "");
}

TEST_F(LinkFilesTest, WhatIsNotAStatusIsNone) {
  LinkStatus s;
  EXPECT_FALSE(ReadLinkStatus(1, &s)); // missing
  const char* bad[] = {
      "",
      "server a:1 tls\nchannel #c\n",                               // no state
      "server a:1 tls\nstate connected 5\n",                        // no channel
      "server a:1 maybe\nchannel #c\nstate connected 5\n",          // neither tls nor plain
      "server a:1 tls\nchannel #c\nstate sleeping 5\n",             // no such state
      "server a:1 tls\nchannel #c\nstate connected 5x\n",           // not a number
      "server a:1 tls\nchannel #c\nstate down 5\n",                 // down without the next try
      "server a:1 tls\nchannel #c\nstate connected 5\non -3\n",     // a count below zero
      "server a:1 tls\nchannel #c\nstate connected 5\nlines 1 2\n", // counts missing
      "server a:1 tls\nchannel #c\nstate connected 99999999999999999999\n",
      // Found by the fuzz target: a control byte inside a field, which the link never writes, would come back as
      // a blank and so as another status.
      "server a:1 tls\nchannel #c\nstate connected 5\nnicks carol d\t\x01lel\n",
      "server a:1 tls\nchannel #c\x7f\nstate connected 5\n",
      "server a:1 tls\r\nchannel #c\nstate connected 5\n",
  };
  for (const char* text : bad) EXPECT_FALSE(DecodeLinkStatus(text, &s)) << text;
  EXPECT_TRUE(DecodeLinkStatus("server a:1 plain\nchannel #c\nstate connecting 5\nextra line\n", &s));
  EXPECT_EQ(s.State, kLinkConnecting);
  WriteFile("sem/NatterIrc1.sta", std::string(70000, 'x'));
  EXPECT_FALSE(ReadLinkStatus(1, &s));
}

} // namespace
