// The online table: its bytes on disk, joining, the bounded tries, and two nodes saving at once.
#include "exchange/online_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "doorkit/session/session.h"
#include "exchange/liveness.h"
#include "exchange/shared_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/fixture.h"

namespace {

class OnlineTableTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseLocalSession();
    mkdir((dir + "sem").c_str(), 0777);
    ExchangeSetup(dir + "sem/", 4, 1);
    gOnlineTable.Entry[0].Status = kStatusInChat;
  }
  void JoinAs(int node, const std::string& name, uint8_t colour = 7) {
    gExchange.OwnNode = static_cast<uint8_t>(node);
    JoinChat(name, colour, localLogon);
  }
  std::string TableBytes() { return ReadFile(gExchange.OnlineFile); }
  bool localLogon = true;
  static uint8_t At(const std::string& bytes, int entry, int offset) {
    return static_cast<uint8_t>(bytes[static_cast<size_t>(entry * kOnlineEntrySize + offset)]);
  }
};

TEST_F(OnlineTableTest, FirstNodeCreatesTheTable) {
  JoinAs(3, "Joe Caller", 4);
  std::string t = TableBytes();
  ASSERT_EQ(t.size(), kOnlineTableSize);
  for (int e = 0; e < kOnlineEntries; ++e) {
    if (e == 3) continue;
    for (int b = 0; b < kOnlineEntrySize; ++b) {
      uint8_t want = (e == 0 && b == 35) ? 2 : (e >= 1 && b == 39) ? 1 : 0;
      ASSERT_EQ(At(t, e, b), want) << "entry " << e << " byte " << b;
    }
  }
  EXPECT_EQ(t.substr(3 * 60, 11), std::string("\x0aJoe Caller", 11));
  EXPECT_EQ(At(t, 3, 35), 2);
  EXPECT_EQ(At(t, 3, 37), 4);
  EXPECT_EQ(At(t, 3, 38), 1) << "local logon";
  EXPECT_EQ(At(t, 3, 39), 1);
  struct stat st {};
  ASSERT_EQ(stat((dir + "sem/Natter.3").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(OnlineTableTest, JoinFillsTheOwnEntryAndKeepsTheFlagsOfTheFile) {
  JoinAs(2, "x");
  std::string t = TableBytes();
  t[2 * 60 + 40] = 3; // a table password "abc" and a reload request left in the file
  t.replace(2 * 60 + 41, 3, "abc");
  t[2 * 60 + 51] = 1;
  t[2 * 60 + 36] = 1; // and a boot request, which joining clears
  WriteFile(gExchange.OnlineFile, t);

  localLogon = false;
  JoinAs(2, std::string(40, 'N'), 9);
  t = TableBytes();
  EXPECT_EQ(At(t, 2, 0), 34);
  EXPECT_EQ(t.substr(2 * 60 + 1, 34), std::string(34, 'N'));
  EXPECT_EQ(At(t, 2, 36), 0);
  EXPECT_EQ(At(t, 2, 37), 7) << "USERCOLOR outside 1..7";
  EXPECT_EQ(At(t, 2, 38), 0) << "remote caller";
  EXPECT_EQ(t.substr(2 * 60 + 40, 4),
            "\x03"
            "abc");
  EXPECT_EQ(At(t, 2, 51), 1);
  EXPECT_EQ(gOnlineTable.Entry[2].TablePassword, "abc");
}

TEST_F(OnlineTableTest, AShortTableEndsTheProgramAsARunTimeFailure) {
  WriteFile(gExchange.OnlineFile, std::string(15000, '\0'));
  int code = ExitCodeOf([] { LoadOnlineTable(); });
  EXPECT_NE(code, 0);
  EXPECT_TRUE(gRunFailure.active);
  EXPECT_NE(gRunFailure.operation.find("Natter.onl"), std::string::npos);
}

TEST_F(OnlineTableTest, ALockedTableCostsItsTriesAndKeepsTheCopy) {
  JoinAs(1, "Alice");
  gExchange.TotNodes = 2;
  DosFile holder;
  ASSERT_EQ(FileOpen(holder, gExchange.OnlineFile, kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(holder, 0, kOnlineTableSize, true), kDosOk);
  gOnlineTable.Entry[1].Name = "changed in memory";
  gFileFaults = FileFaults{};
  LoadOnlineTable();
  EXPECT_EQ(gFileFaults.opens, 61);
  EXPECT_EQ(gOnlineTable.Entry[1].Name, "changed in memory");
  gFileFaults = FileFaults{};
  SaveOnlineTable();
  EXPECT_EQ(gFileFaults.opens, 61);
  FileClose(holder);
  EXPECT_EQ(TableBytes().substr(60, 6),
            "\x05"
            "Alice")
      << "the save was given up";
}

TEST_F(OnlineTableTest, TwoProcessesSavingAtOnceBothKeepTheirChanges) {
  JoinAs(1, "one");
  JoinAs(2, "two");
  constexpr int kRounds = 400;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (int node = 1; node <= 2; ++node) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char c;
      if (read(go[0], &c, 1) != 1) _exit(2);
      gExchange.OwnNode = static_cast<uint8_t>(node);
      for (int i = 0; i < kRounds; ++i) {
        LoadOnlineTable();
        gOnlineTable.Entry[node].Name = "n" + std::to_string(node) + "-" + std::to_string(i);
        gOnlineTable.Entry[node].Colour = static_cast<uint8_t>(1 + i % 7);
        SaveOnlineTable();
      }
      _exit(0);
    }
    children[node - 1] = pid;
  }
  close(go[0]);
  ASSERT_EQ(write(go[1], "gg", 2), 2);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  LoadOnlineTable();
  std::string last = std::to_string(kRounds - 1);
  EXPECT_EQ(gOnlineTable.Entry[1].Name, "n1-" + last);
  EXPECT_EQ(gOnlineTable.Entry[2].Name, "n2-" + last);
  EXPECT_EQ(gOnlineTable.Entry[1].Colour, 1 + (kRounds - 1) % 7);
}

// Node 2 starts while node 1 is creating the table: node 1's create has made the file and not yet gone on (on a
// network file system it waits for the server there), and node 2, a process of its own, finds the new file, starts
// the table and joins in that moment.
void JoinAsNode2MeanwhileInAChild(const std::string& hostPath) {
  if (hostPath.find("Natter.onl") == std::string::npos) return;
  gFileFaults.afterCreateOpen = nullptr;
  pid_t pid = fork();
  if (pid == 0) {
    gExchange.OwnNode = 2;
    _exit(JoinChat("Bob", 3, true) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) gExchange.OwnNode = 0; // shows in the test's checks
}

TEST_F(OnlineTableTest, ANodeJoiningWhileAnotherCreatesTheTableKeepsItsEntry) {
  gFileFaults.afterCreateOpen = JoinAsNode2MeanwhileInAChild;
  JoinAs(1, "Alice");
  ASSERT_EQ(gExchange.OwnNode, 1) << "node 2 could not join";
  std::string t = TableBytes();
  ASSERT_EQ(t.size(), kOnlineTableSize);
  EXPECT_EQ(t.substr(60, 6),
            "\x05"
            "Alice");
  EXPECT_EQ(t.substr(2 * 60, 4),
            "\x03"
            "Bob")
      << "node 2's entry, made while node 1 created the table";
  EXPECT_EQ(At(t, 2, 35), kStatusInChat);
  EXPECT_EQ(gOnlineTable.Entry[2].Name, "Bob");
  EXPECT_EQ(At(t, 0, 35), kStatusInChat) << "the log's own entry";
}

TEST_F(OnlineTableTest, SaveMergesOnlyWhatThisNodeChanged) {
  JoinAs(1, "Alice");
  LoadOnlineTable();
  // Another node (a sysop) raises node 1's boot request and renames node 3 after our load.
  std::string t = TableBytes();
  t[60 + 36] = 1;
  t.replace(3 * 60, 4,
            "\x03"
            "Eve");
  WriteFile(gExchange.OnlineFile, t);
  gOnlineTable.Entry[1].Colour = 5;
  SaveOnlineTable();
  t = TableBytes();
  EXPECT_EQ(At(t, 1, 37), 5);
  EXPECT_EQ(At(t, 1, 36), 1) << "the other node's flag survives";
  EXPECT_EQ(t.substr(3 * 60, 4),
            "\x03"
            "Eve");
  EXPECT_EQ(gOnlineTable.Entry[3].Name, "Eve") << "the copy now holds the merged table";
}

TEST_F(OnlineTableTest, ATableOfNoBytesIsStartedAfreshInsteadOfEndingEveryNode) {
  // What a creator killed between its create and its first write leaves behind.
  WriteFile(gExchange.OnlineFile, "");
  int code = 0;
  try {
    JoinAs(2, "Bob");
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 0) << gRunFailure.operation;
  std::string t = TableBytes();
  ASSERT_EQ(t.size(), kOnlineTableSize);
  EXPECT_EQ(At(t, 0, 35), kStatusInChat) << "the log pseudo-node";
  EXPECT_EQ(At(t, 1, 39), 1) << "a free entry at table 1";
  EXPECT_EQ(t.substr(2 * 60, 4),
            "\x03"
            "Bob");
}

TEST_F(OnlineTableTest, AFailedFirstWriteLeavesNoPartOfATable) {
  gFileFaults.failWriteAt = 1;
  gFileFaults.failError = kDosDiskFull;
  EXPECT_NE(ExitCodeOf([this] { JoinAs(1, "Alice"); }), 0);
  EXPECT_EQ(gRunFailure.code, kDosDiskFull);
  EXPECT_EQ(TableBytes(), "") << "nothing half written";
  // Once the disk has room, the next node starts the table.
  gFileFaults = FileFaults{};
  gRunFailure = RunFailure{};
  DropNodeToken();
  JoinAs(2, "Bob");
  EXPECT_EQ(TableBytes().size(), kOnlineTableSize);
  EXPECT_EQ(TableBytes().substr(2 * 60, 4),
            "\x03"
            "Bob");
}

TEST_F(OnlineTableTest, AJoinOnATableHeldByAStuckProcessReportsItWasNotListed) {
  JoinAs(1, "Alice");
  DosFile stuck;
  ASSERT_EQ(FileOpen(stuck, gExchange.OnlineFile, kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(stuck, 0, kOnlineTableSize, true), kDosOk);
  gExchange.OwnNode = 2;
  EXPECT_FALSE(JoinChat("Bob", 7, true)) << "the caller is not listed and must try again";
  FileClose(stuck);
  EXPECT_TRUE(JoinChat("Bob", 7, true));
  EXPECT_EQ(TableBytes().substr(2 * 60, 4),
            "\x03"
            "Bob");
}

// A table that cannot be opened at all leaves the node on its own copy, told apart from one that stays locked.
TEST_F(OnlineTableTest, APlantedLinkInPlaceOfTheTableIsNeverWrittenThrough) {
  WriteFile(dir + "secret", "keep me");
  ASSERT_EQ(symlink((dir + "secret").c_str(), (dir + "sem/Natter.onl").c_str()), 0);
  gExchange.OwnNode = 1;
  EXPECT_TRUE(JoinChat("Alice", 7, true)) << "on its own copy";
  EXPECT_EQ(gJoinFailure.Code, kDosAccessDenied);
  EXPECT_EQ(gJoinFailure.File, gExchange.OnlineFile);
  EXPECT_EQ(OwnEntry().Status, kStatusInChat);
  EXPECT_EQ(ReadFile(dir + "secret"), "keep me");
}

// An own message file that cannot be created (no room for it, not even an inode) is tried for a second, then the
// join reports it: the caller is not listed, and the chat decides how long to wait.
TEST_F(OnlineTableTest, AJoinWhoseMessageFileCannotBeCreatedReportsTheFile) {
  JoinAs(1, "Alice");
  DropNodeToken();
  gFileFaults = FileFaults{};
  gFileFaults.failOpenAt = 1;
  gFileFaults.failOpens = 100000;
  gFileFaults.failError = kDosDiskFull;
  gExchange.OwnNode = 2;
  gDoorSession.StartHour = 10; // the fake clock's start: the caller has time left for the tries
  const uint64_t before = ClockMillis();
  EXPECT_FALSE(JoinChat("Bob", 7, true));
  EXPECT_EQ(gJoinFailure.Code, kDosDiskFull);
  EXPECT_EQ(gJoinFailure.File, NodeMessageFile(2));
  EXPECT_EQ(ClockMillis() - before, 1000u) << "100 tries, 10 ms apart";
  gFileFaults = FileFaults{};
  EXPECT_EQ(TableBytes().substr(2 * 60, 1), std::string(1, '\0'));
  EXPECT_TRUE(JoinChat("Bob", 7, true));
  EXPECT_EQ(gJoinFailure.Code, kDosOk);
  EXPECT_EQ(TableBytes().substr(2 * 60, 4),
            "\x03"
            "Bob");
}

} // namespace

// The look through the descriptor kept open: the table as last loaded or saved, and not after another writer's
// write (its stamp), a change of the copy, or a new table made under the name, which the next load brings back.
TEST_F(OnlineTableTest, TheLookThroughTheKeptDescriptorSeesEveryKindOfChange) {
  JoinAs(1, "one");
  EXPECT_TRUE(OnlineTableUnchangedOpen());
  EXPECT_TRUE(OnlineTableUnchangedOpen()) << "the second look, through the descriptor kept open";
  OwnEntry().Colour = 3;
  EXPECT_FALSE(OnlineTableUnchangedOpen()) << "the copy changed";
  SaveOnlineTable();
  EXPECT_TRUE(OnlineTableUnchangedOpen()) << "saved";

  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}}; // another node's write, whatever the clock's grain
  ASSERT_EQ(utimensat(AT_FDCWD, gExchange.OnlineFile.c_str(), old, 0), 0);
  EXPECT_FALSE(OnlineTableUnchangedOpen());
  LoadOnlineTable();
  EXPECT_TRUE(OnlineTableUnchangedOpen());

  const std::string fresh = gExchange.OnlineFile + ".new";
  WriteFile(fresh, TableBytes());
  ASSERT_EQ(rename(fresh.c_str(), gExchange.OnlineFile.c_str()), 0);
  EXPECT_FALSE(OnlineTableUnchangedOpen()) << "a new file under the name";
  LoadOnlineTable();
  EXPECT_TRUE(OnlineTableUnchangedOpen()) << "the look follows the name to the new file";
}
