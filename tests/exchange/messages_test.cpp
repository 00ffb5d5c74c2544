// The message files as the shared-file layer moves them: the record layout, appends over a torn record, a missing
// file, a receiver held by another open, and taking at most a hundred records a poll. No chat state is involved.
#include "exchange/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exchange/shared_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/fixture.h"

namespace {

class ExchangeMessagesTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    mkdir("sem", 0777);
    ExchangeSetup("sem\\", 3, 2);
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

TEST_F(ExchangeMessagesTest, RecordLayout) {
  NodeMessage m;
  m.SenderName = std::string(40, 'S');
  m.Kind = kChatLine;
  m.Colour = 6;
  m.Text = std::string(90, 't');
  uint8_t bytes[kMessageSize];
  EncodeNodeMessage(m, bytes);
  EXPECT_EQ(bytes[0], 34);
  EXPECT_EQ(bytes[34], 'S');
  EXPECT_EQ(bytes[35], 1);
  EXPECT_EQ(bytes[36], 6);
  EXPECT_EQ(bytes[37], 79);
  EXPECT_EQ(bytes[116], 't');
  NodeMessage back = DecodeNodeMessage(bytes);
  EXPECT_EQ(back.SenderName, std::string(34, 'S'));
  EXPECT_EQ(back.Text, std::string(79, 't'));
}

TEST_F(ExchangeMessagesTest, SendRecordsAppendsOverATornRecordAndCreatesAMissingFile) {
  WriteFile("sem/Natter.1", Record("kept") + Record("torn").substr(0, 50));
  const NodeMessage two[2] = {Line("a"), Line("b")};
  EXPECT_TRUE(SendRecords(1, two, 2));
  EXPECT_EQ(ReadFile("sem/Natter.1"), Record("kept") + Record("a") + Record("b"));
  EXPECT_TRUE(SendRecords(3, two, 1)) << "node 3 has no file yet";
  EXPECT_EQ(ReadFile("sem/Natter.3"), Record("a"));
  EXPECT_TRUE(SendRecords(0, nullptr, 0)) << "the log pseudo-node's file is only opened";
  EXPECT_EQ(ReadFile("sem/Natter.0"), "");
  EXPECT_TRUE(HostFileExists("sem/Natter.0"));
}

TEST_F(ExchangeMessagesTest, AReceiverHeldByAnotherOpenIsGivenUpAfterItsTries) {
  WriteFile("sem/Natter.1", "");
  DosFile holder;
  // A process stuck in the middle of an access to the file: it holds the records' lock.
  ASSERT_EQ(FileOpen(holder, "sem\\Natter.1", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(holder, kMessageRecordsLock, 1, true), kDosOk);
  const NodeMessage one = Line("lost");
  gFileFaults = FileFaults{};
  uint64_t before = ClockMillis();
  EXPECT_FALSE(SendRecords(1, &one, 1));
  EXPECT_EQ(gFileFaults.opens, 1) << "opened once and kept";
  EXPECT_EQ(ClockMillis() - before, 3 * 50 + 1u) << "TOTNODES x 50 + 1 tries of the lock, each 20 pauses of 50 us";
  FileClose(holder);
  EXPECT_EQ(ReadFile("sem/Natter.1"), "");
}

// A line to many nodes: every file gets the records once (over a torn record too), a node whose lock another
// process holds misses them after its tries while the others get them, and no lock is left held afterwards.
TEST_F(ExchangeMessagesTest, ALineToManyNodesReachesEachOnceAndLeavesNoLockHeld) {
  WriteFile("sem/Natter.1", "");
  WriteFile("sem/Natter.3", Record("torn").substr(0, 20));
  const int nodes[2] = {1, 3};
  const NodeMessage one = Line("first"), two = Line("second");
  bool delivered[2] = {};
  SendRecordsToNodes(nodes, 2, &one, 1, delivered); // opens the files
  EXPECT_TRUE(delivered[0] && delivered[1]);
  SendRecordsToNodes(nodes, 2, &two, 1, delivered); // the files open: the locks kept to the last write
  EXPECT_TRUE(delivered[0] && delivered[1]);
  EXPECT_EQ(ReadFile("sem/Natter.1"), Record("first") + Record("second"));
  EXPECT_EQ(ReadFile("sem/Natter.3"), Record("first") + Record("second"));
  auto lockable = [](const char* name) {
    DosFile other;
    bool free =
        FileOpen(other, name, kModeDenyNone) == kDosOk && FileLock(other, kMessageRecordsLock, 1, true) == kDosOk;
    FileClose(other);
    return free;
  };
  EXPECT_TRUE(lockable("sem\\Natter.1"));
  EXPECT_TRUE(lockable("sem\\Natter.3"));

  DosFile holder;
  ASSERT_EQ(FileOpen(holder, "sem\\Natter.3", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(holder, kMessageRecordsLock, 1, true), kDosOk);
  const int both[2] = {3, 1};
  const NodeMessage three = Line("third");
  SendRecordsToNodes(both, 2, &three, 1, delivered);
  EXPECT_FALSE(delivered[0]) << "node 3 stayed locked through its tries";
  EXPECT_TRUE(delivered[1]);
  FileClose(holder);
  EXPECT_EQ(ReadFile("sem/Natter.3"), Record("first") + Record("second"));
  EXPECT_EQ(ReadFile("sem/Natter.1"), Record("first") + Record("second") + Record("third"));
  EXPECT_TRUE(lockable("sem\\Natter.1"));
  EXPECT_TRUE(lockable("sem\\Natter.3"));
}

TEST_F(ExchangeMessagesTest, TakeIncomingTakesAHundredAndKeepsTheRestInOrder) {
  std::string file;
  for (int i = 0; i < 130; ++i) file += Record("line " + std::to_string(i));
  WriteFile("sem/Natter.2", file + Record("torn").substr(0, 10));
  std::vector<NodeMessage> first = TakeIncoming();
  ASSERT_EQ(first.size(), 100u);
  EXPECT_EQ(first.front().Text, "line 0");
  EXPECT_EQ(first.back().Text, "line 99");
  EXPECT_EQ(first.front().SenderName, "Ann");
  EXPECT_EQ(ReadFile("sem/Natter.2").size(), 30 * kMessageSize) << "the torn record is gone";
  std::vector<NodeMessage> second = TakeIncoming();
  ASSERT_EQ(second.size(), 30u);
  EXPECT_EQ(second.front().Text, "line 100");
  EXPECT_EQ(ReadFile("sem/Natter.2"), "");
  EXPECT_TRUE(TakeIncoming().empty());
}

// Off a local disk the read empties what it took under the same lock; what it left (beyond the first 100) moves to
// the front for the next read, and a torn record goes.
TEST_F(ExchangeMessagesTest, OffALocalDiskTheReadRemovesWhatItTookUnderItsLock) {
  std::string file;
  for (int i = 0; i < 102; ++i) file += Record("line " + std::to_string(i));
  WriteFile("sem/Natter.2", file + Record("torn").substr(0, 10));
  gMessageFiles.OwnLocal = 0;
  std::vector<NodeMessage> read = ReadIncoming();
  ASSERT_EQ(read.size(), 100u);
  EXPECT_EQ(gMessageFiles.Unremoved, 0u);
  EXPECT_EQ(ReadFile("sem/Natter.2"), Record("line 100") + Record("line 101"));
  read = ReadIncoming();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].Text, "line 100");
  EXPECT_EQ(ReadFile("sem/Natter.2"), "");
}

TEST_F(ExchangeMessagesTest, RecordsReadStayUntilRemovedAndAreNeverReadTwice) {
  WriteFile("sem/Natter.2", Record("a") + Record("b"));
  std::vector<NodeMessage> read = ReadIncoming();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(ReadFile("sem/Natter.2"), Record("a") + Record("b")) << "still there while they are shown";
  const NodeMessage c = Line("c");
  ASSERT_TRUE(SendRecords(2, &c, 1));
  DosFile holder;
  ASSERT_EQ(FileOpen(holder, "sem\\Natter.2", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(holder, kMessageRecordsLock, 1, true), kDosOk);
  EXPECT_FALSE(RemoveIncoming()) << "the file stays held through the tries";
  EXPECT_EQ(ReadFile("sem/Natter.2"), Record("a") + Record("b") + Record("c"));
  FileClose(holder);
  read = ReadIncoming();
  ASSERT_EQ(read.size(), 1u) << "a and b were removed first";
  EXPECT_EQ(read[0].Text, "c");
  EXPECT_TRUE(RemoveIncoming());
  EXPECT_EQ(ReadFile("sem/Natter.2"), "");
  // The file read from is removed, and a sender makes a new one: its record is not taken for the one read.
  WriteFile("sem/Natter.2", Record("d"));
  ASSERT_EQ(ReadIncoming().size(), 1u);
  ASSERT_EQ(unlink("sem/Natter.2"), 0);
  const NodeMessage e = Line("e");
  ASSERT_TRUE(SendRecords(2, &e, 1));
  EXPECT_TRUE(RemoveIncoming());
  EXPECT_EQ(ReadFile("sem/Natter.2"), Record("e"));
}

TEST_F(ExchangeMessagesTest, AnOwnFileHeldElsewhereIsReadOnALocalDiskAndWaitedForElsewhere) {
  WriteFile("sem/Natter.2", Record("waits"));
  DosFile holder;
  ASSERT_EQ(FileOpen(holder, "sem\\Natter.2", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(holder, kMessageRecordsLock, 1, true), kDosOk);
  gMessageFiles.OwnLocal = 0; // as on NFS: the read takes the lock, and gives up after its tries
  EXPECT_TRUE(ReadIncoming().empty());
  EXPECT_EQ(ReadFile("sem/Natter.2"), Record("waits"));
  gMessageFiles.OwnLocal = 1;
  std::vector<NodeMessage> now = ReadIncoming();
  ASSERT_EQ(now.size(), 1u) << "a local disk is read without the lock";
  EXPECT_EQ(now[0].Text, "waits");
  EXPECT_FALSE(RemoveIncoming());
  FileClose(holder);
  EXPECT_TRUE(ReadIncoming().empty()) << "removed first, not read again";
  EXPECT_EQ(ReadFile("sem/Natter.2"), "");
}

// Stamps the own file as changed seconds ago, as a look that lags behind the file system's server would have seen it
// long before it said the file was empty.
void StampLongAgo() {
  const timespec ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "sem/Natter.2", ago, 0), 0);
}

// The look before a locked read off a local disk, and the check of it under the lock: what each says of an own file
// not open yet, empty, with records that came after the look (a sender's race, no miss) and before it (a miss),
// while a sender holds the lock, with records read and not yet removed, with only a torn record, and replaced under
// its name.
TEST_F(ExchangeMessagesTest, TheLookWithoutTheLockAndTheCheckUnderItSayWhetherRecordsWait) {
  WriteFile("sem/Natter.2", "");
  EXPECT_TRUE(IncomingMayWait()) << "not open yet: the locked read opens it";
  EXPECT_TRUE(ReadIncoming().empty());
  EXPECT_FALSE(IncomingMayWait());
  EXPECT_FALSE(IncomingMissedByLook());

  const NodeMessage one = Line("one");
  ASSERT_TRUE(SendRecords(2, &one, 1));
  EXPECT_FALSE(IncomingMissedByLook()) << "appended after the look said empty: it raced the look, no miss";
  StampLongAgo();
  EXPECT_TRUE(IncomingMissedByLook()) << "there before the look said empty: a miss";
  EXPECT_TRUE(IncomingMayWait());
  DosFile sender;
  ASSERT_EQ(FileOpen(sender, "sem\\Natter.2", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(sender, kMessageRecordsLock, 1, true), kDosOk);
  EXPECT_TRUE(IncomingMayWait()) << "the look takes no lock";
  EXPECT_FALSE(IncomingMissedByLook()) << "a sender at it tells nothing";
  FileClose(sender);

  ASSERT_EQ(ReadIncoming().size(), 1u);
  EXPECT_TRUE(IncomingMayWait()) << "read, still to be removed";
  EXPECT_TRUE(RemoveIncoming());
  EXPECT_FALSE(IncomingMayWait());

  WriteFile("sem/Natter.2", Record("torn").substr(0, 50));
  StampLongAgo();
  EXPECT_TRUE(IncomingMayWait()) << "the locked read decides";
  EXPECT_FALSE(IncomingMissedByLook()) << "no whole record";
  ASSERT_EQ(unlink("sem/Natter.2"), 0);
  EXPECT_TRUE(IncomingMayWait()) << "removed: the locked read opens the file the name stands for";
}

TEST_F(ExchangeMessagesTest, APrivateDeliveryToAFileThatStaysHeldGivesUp) {
  WriteFile("sem/Natter.1", "");
  DosFile holder;
  // A process stuck in the middle of an access to the file: it holds the records' lock.
  ASSERT_EQ(FileOpen(holder, "sem\\Natter.1", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(holder, kMessageRecordsLock, 1, true), kDosOk);
  const NodeMessage one = Line("whisper");
  EXPECT_FALSE(DeliverRecords(1, &one, 1)) << "no longer waits for ever";
  FileClose(holder);
  EXPECT_TRUE(DeliverRecords(1, &one, 1));
  EXPECT_EQ(ReadFile("sem/Natter.1"), Record("whisper"));
}

// A file another process keeps locked is told apart from one that cannot be opened at all (the semaphore directory
// removed): the second is given up at its first try, by a sender and by the owner's read alike.
TEST_F(ExchangeMessagesTest, AFileThatCannotBeOpenedIsToldApartFromOneThatStaysLocked) {
  WriteFile("sem/Natter.1", "");
  DosFile holder;
  ASSERT_EQ(FileOpen(holder, "sem\\Natter.1", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(holder, kMessageRecordsLock, 1, true), kDosOk);
  const NodeMessage one = Line("x");
  EXPECT_FALSE(SendRecords(1, &one, 1));
  EXPECT_EQ(gMessageFiles.Failure[1], kDosLockViolation);
  EXPECT_FALSE(MessageFileUnusable(gMessageFiles.Failure[1]));
  EXPECT_TRUE(TakeIncoming().empty());
  EXPECT_EQ(gMessageFiles.Failure[2], kDosOk) << "the own file was read, and held nothing";
  FileClose(holder);
  CloseMessageFiles();
  for (const char* file : {"sem/Natter.1", "sem/Natter.2"}) unlink(file);
  ASSERT_EQ(rmdir("sem"), 0);
  gFileFaults = FileFaults{};
  const uint64_t before = ClockMillis();
  EXPECT_FALSE(SendRecords(3, &one, 1));
  EXPECT_EQ(gMessageFiles.Failure[3], kDosPathNotFound);
  EXPECT_TRUE(MessageFileUnusable(gMessageFiles.Failure[3]));
  EXPECT_TRUE(ReadIncoming().empty());
  EXPECT_EQ(gMessageFiles.Failure[2], kDosPathNotFound);
  EXPECT_EQ(gFileFaults.opens, 3) << "one try for the send; for the read, its look without the lock and one try";
  EXPECT_EQ(ClockMillis(), before) << "no pauses";
}

TEST_F(ExchangeMessagesTest, ALinkPlantedAsAMessageFileIsNeverFollowed) {
  WriteFile("secret", "keep me");
  ASSERT_EQ(symlink("../secret", "sem/Natter.1"), 0);
  const NodeMessage one = Line("x");
  EXPECT_FALSE(SendRecords(1, &one, 1));
  EXPECT_FALSE(DeliverRecords(1, &one, 1));
  ASSERT_EQ(symlink("../secret", "sem/Natter.2"), 0);
  EXPECT_TRUE(TakeIncoming().empty()) << "the own file is not read through the link";
  EXPECT_EQ(ReadFile("secret"), "keep me");
}

} // namespace

// Within the descriptor limit: the other nodes' files kept open stay at KeptAtMost, the least recently used closed
// to open another; with none kept each delivery opens and closes; an open refused for the limit closes one and tries
// again; and with nothing left to close it ends the program as a file error naming the file.
TEST_F(ExchangeMessagesTest, TheFilesKeptOpenStayWithinTheDescriptorLimit) {
  ExchangeSetup("sem\\", 6, 2);
  auto openOnes = [] {
    std::string open;
    for (int n = 0; n <= 6; ++n)
      if (gMessageFiles.Open[n].fd >= 0) open += std::to_string(n);
    return open;
  };
  const NodeMessage m = Line("x");
  gMessageFiles.KeptAtMost = 2;
  ASSERT_TRUE(SendRecords(1, &m, 1) && SendRecords(3, &m, 1) && SendRecords(1, &m, 1));
  EXPECT_EQ(openOnes(), "13");
  ASSERT_TRUE(SendRecords(4, &m, 1));
  EXPECT_EQ(openOnes(), "14") << "node 3's file was the least recently used";
  const int all[4] = {1, 3, 4, 5};
  bool delivered[4] = {};
  SendRecordsToNodes(all, 4, &m, 1, delivered);
  EXPECT_TRUE(delivered[0] && delivered[1] && delivered[2] && delivered[3]);
  EXPECT_EQ(openOnes(), "45");
  EXPECT_EQ(ReadFile("sem/Natter.1"), Record("x") + Record("x") + Record("x"));
  EXPECT_EQ(ReadFile("sem/Natter.5"), Record("x"));

  ASSERT_EQ(ReadIncoming().size(), 0u); // the own file opens too, and is never closed for another
  EXPECT_EQ(openOnes(), "245");
  gMessageFiles.KeptAtMost = 0;
  SendRecordsToNodes(all, 4, &m, 1, delivered);
  EXPECT_TRUE(delivered[0] && delivered[1] && delivered[2] && delivered[3]);
  EXPECT_EQ(openOnes(), "2") << "with none kept, each delivery closes its file";
  EXPECT_EQ(ReadFile("sem/Natter.5"), Record("x") + Record("x"));

  gMessageFiles.KeptAtMost = 4;
  ASSERT_TRUE(SendRecords(1, &m, 1) && SendRecords(3, &m, 1));
  gFileFaults = FileFaults{};
  gFileFaults.failOpenAt = 1;
  gFileFaults.failError = kDosTooManyOpenFiles;
  ASSERT_TRUE(SendRecords(4, &m, 1)) << "the limit reached all the same (another program's descriptors)";
  EXPECT_EQ(openOnes(), "234");
  EXPECT_EQ(gFileFaults.opens, 2);

  FileClose(gMessageFiles.Open[3]);
  FileClose(gMessageFiles.Open[4]);
  gFileFaults = FileFaults{};
  gFileFaults.failOpenAt = 1;
  gFileFaults.failError = kDosTooManyOpenFiles;
  EXPECT_NE(ExitCodeOf([&] { SendRecords(5, &m, 1); }), 0);
  EXPECT_EQ(gRunFailure.code, kDosTooManyOpenFiles);
  EXPECT_EQ(gRunFailure.operation, "open sem\\Natter.5");
  EXPECT_EQ(openOnes(), "2");
}
