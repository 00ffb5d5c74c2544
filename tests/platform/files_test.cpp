// DOS-style files: names without regard to case, "\" separators, sharing modes, error codes, injected failures.
#include "platform/files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "support/bind_mount.h"
#include "support/fixture.h"

namespace {

class FilesTest : public DoorTest {};

TEST_F(FilesTest, ExistingNamesAreFoundWithoutRegardToCase) {
  mkdir((dir + "home").c_str(), 0777);
  mkdir((dir + "home/bbs").c_str(), 0777);
  mkdir((dir + "home/bbs/node1").c_str(), 0777);
  WriteFile(dir + "home/bbs/node1/door.sys", "COM0:\r\n");
  DosFile f;
  std::string upper = dir + "HOME\\BBS\\NODE1\\DOOR.SYS";
  ASSERT_EQ(FileOpen(f, upper, kModeDenyNone), kDosOk);
  char buf[5] = {};
  uint32_t got = 0;
  EXPECT_EQ(FileRead(f, buf, 4, &got), kDosOk);
  EXPECT_EQ(std::string(buf, got), "COM0");
  FileClose(f);
  EXPECT_EQ(HostPathOf(upper, true), dir + "home/bbs/node1/door.sys");
  uint8_t attributes = 0;
  EXPECT_EQ(FileGetAttributes(dir + "HOME\\BBS\\", &attributes), kDosOk);
  EXPECT_TRUE(attributes & kAttrDirectory);
}

TEST_F(FilesTest, NewFilesKeepTheNameAsWrittenInTheDirectoryFound) {
  mkdir((dir + "sem").c_str(), 0777);
  DosFile f;
  ASSERT_EQ(FileCreate(f, dir + "SEM\\Natter.1", kModeCompat), kDosOk);
  FileClose(f);
  struct stat st {};
  EXPECT_EQ(stat((dir + "sem/Natter.1").c_str(), &st), 0);
}

TEST_F(FilesTest, ErrorCodes) {
  DosFile f;
  EXPECT_EQ(FileOpen(f, dir + "missing.txt", kModeDenyNone), kDosFileNotFound);
  EXPECT_EQ(FileOpen(f, dir + "nodir\\missing.txt", kModeDenyNone), kDosPathNotFound);
  uint8_t attributes = 0;
  EXPECT_EQ(FileGetAttributes(dir + "missing.txt", &attributes), kDosFileNotFound);
  WriteFile(dir + "x", "1");
  EXPECT_EQ(FileCreateNew(f, dir + "x", kModeDenyNone), kDosFileExists);
}

TEST_F(FilesTest, SharingModesExcludeEachOther) {
  WriteFile(dir + "shared", "data");
  DosFile a, b, c;
  ASSERT_EQ(FileOpen(a, dir + "shared", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileOpen(b, dir + "shared", kModeDenyNone), kDosOk) << "deny-none opens share";
  EXPECT_EQ(FileOpen(c, dir + "shared", kAccessWrite | kShareDenyAll), kDosSharingViolation);
  EXPECT_EQ(FileOpen(c, dir + "shared", kModeCompat), kDosSharingViolation);
  FileClose(a);
  FileClose(b);
  ASSERT_EQ(FileOpen(c, dir + "shared", kAccessWrite | kShareDenyAll), kDosOk);
  EXPECT_EQ(FileOpen(a, dir + "shared", kModeDenyNone), kDosSharingViolation);
  EXPECT_EQ(FileCreate(a, dir + "shared", kModeDenyNone), kDosSharingViolation);
  FileClose(c);
  EXPECT_EQ(ReadFile(dir + "shared"), "data") << "a refused create empties nothing";
}

TEST_F(FilesTest, ByteRangeLocksConflictBetweenOpens) {
  WriteFile(dir + "t", std::string(100, 'x'));
  DosFile a, b;
  ASSERT_EQ(FileOpen(a, dir + "t", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileOpen(b, dir + "t", kModeDenyNone), kDosOk);
  EXPECT_EQ(FileLock(a, 0, 100, false), kDosOk);
  EXPECT_EQ(FileLock(b, 0, 100, false), kDosOk);
  EXPECT_EQ(FileLock(b, 0, 100, true), kDosLockViolation);
  EXPECT_EQ(FileLock(b, 100, 10, true), kDosOk) << "bytes past the range stay free";
  FileClose(a);
  EXPECT_EQ(FileLock(b, 0, 100, true), kDosOk) << "closing releases the lock";
  FileClose(b);
}

// Where the locked file lives: a local disk, where a wait blocks in the lock call; a file system the tests only
// declare remote; and a real FUSE mount. Off a local disk no lock request may block: an interrupted one hangs
// some network file systems, so there the tries go one by one.
enum class LockPlace { LocalDisk, DeclaredRemote, FuseMount };

class LockWaitTest : public DoorTest, public ::testing::WithParamInterface<LockPlace> {};

// Another process holds a lock for a while: a wait takes it once it is released, and a wait on a lock that stays
// held ends with a refusal when its time is up, in the real clock.
TEST_P(LockWaitTest, ARefusedLockIsTakenWhenItsHolderLetsGoAndAHeldOneEndsTheWait) {
  ClockUseReal();
  std::string place = dir;
  BindMount fuse;
  if (GetParam() == LockPlace::FuseMount) {
    mkdir((dir + "src").c_str(), 0777);
    if (!fuse.Mount(dir + "src", dir + "mnt")) GTEST_SKIP() << fuse.why;
    place = dir + "mnt/";
  }
  gFileFaults.remoteFiles = GetParam() == LockPlace::DeclaredRemote;
  WriteFile(place + "t", std::string(10, 'x'));
  int go[2], held[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(held), 0);
  pid_t holder = fork();
  if (holder == 0) {
    close(go[1]);
    DosFile h;
    char c = 0;
    if (FileOpen(h, place + "t", kModeDenyNone) != kDosOk || FileLock(h, 5, 1, true) != kDosOk) _exit(1);
    if (write(held[1], "l", 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
    DelayMicros(5000); // the other side is in its wait by now, most likely
    FileUnlock(h, 5, 1);
    if (read(go[0], &c, 1) < 0) _exit(1); // until the test ends
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(held[0], &c, 1), 1);
  DosFile f;
  ASSERT_EQ(FileOpen(f, place + "t", kModeDenyNone), kDosOk);
  EXPECT_EQ(FileLockWithin(f, 5, 1, true, 21), kDosLockViolation) << "held throughout: refused after the wait";
  EXPECT_EQ(FileLockWithin(f, 0, 5, true, 21), kDosOk) << "the bytes beside it are free";
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_EQ(FileLockWithin(f, 5, 1, true, 20001), kDosOk) << "taken once the holder lets go, within a second";
  if (GetParam() == LockPlace::LocalDisk)
    EXPECT_EQ(gFileFaults.lockWaits, 2) << "both refused locks waited in the lock call";
  else
    EXPECT_EQ(gFileFaults.lockWaits, 0) << "no lock request blocked";
  FileClose(f);
  close(go[1]);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(status, 0);
  close(go[0]);
  close(held[0]);
  close(held[1]);
}

INSTANTIATE_TEST_SUITE_P(Places, LockWaitTest,
                         ::testing::Values(LockPlace::LocalDisk, LockPlace::DeclaredRemote, LockPlace::FuseMount),
                         [](const ::testing::TestParamInfo<LockPlace>& p) {
                           return p.param == LockPlace::LocalDisk        ? std::string("LocalDisk")
                                  : p.param == LockPlace::DeclaredRemote ? std::string("DeclaredRemote")
                                                                         : std::string("FuseMount");
                         });

TEST_F(FilesTest, ReadWriteSeekSizeTruncate) {
  DosFile f;
  ASSERT_EQ(FileCreate(f, dir + "r", kModeDenyNone), kDosOk);
  uint32_t n = 0;
  EXPECT_EQ(FileWrite(f, "hello world", 11, &n), kDosOk);
  EXPECT_EQ(n, 11u);
  uint64_t size = 0;
  FileSize(f, &size);
  EXPECT_EQ(size, 11u);
  FileSeek(f, 5);
  FileTruncate(f);
  FileSize(f, &size);
  EXPECT_EQ(size, 5u);
  FileSeek(f, 0);
  char buf[16];
  EXPECT_EQ(FileRead(f, buf, 16, &n), kDosOk);
  EXPECT_EQ(std::string(buf, n), "hello");
  FileClose(f);
}

TEST_F(FilesTest, TheNthWriteCanBeMadeToFail) {
  DosFile f;
  ASSERT_EQ(FileCreate(f, dir + "w", kModeDenyNone), kDosOk);
  gFileFaults = FileFaults{};
  gFileFaults.failWriteAt = 2;
  gFileFaults.failError = kDosDiskFull;
  uint32_t n = 0;
  EXPECT_EQ(FileWrite(f, "a", 1, &n), kDosOk);
  EXPECT_EQ(FileWrite(f, "b", 1, &n), kDosDiskFull);
  EXPECT_EQ(FileWrite(f, "c", 1, &n), kDosOk);
  FileClose(f);
  EXPECT_EQ(ReadFile(dir + "w"), "ac");
  EXPECT_EQ(gFileFaults.writes, 3);
}

// The one wait for another node's short hold on a shared file: which results are tried again, how often, and
// the pause between (50 microseconds on the fake clock, which adds them up).
struct RetryCase {
  const char* name;
  std::vector<int> results; // what the successive attempts return; the last one repeats
  int tries;
  OnOtherError other;
  int wantCalls;
  int wantResult;
};

class RetryTest : public DoorTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTest, TriesWhileRefused) {
  const RetryCase& c = GetParam();
  int calls = 0;
  int rc = RetryShared(c.tries, c.other, [&] {
    int r = c.results[std::min<size_t>(static_cast<size_t>(calls), c.results.size() - 1)];
    ++calls;
    return r;
  });
  EXPECT_EQ(calls, c.wantCalls);
  EXPECT_EQ(rc, c.wantResult);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RetryTest,
    ::testing::Values(
        RetryCase{"FirstTrySucceeds", {kDosOk}, 5, OnOtherError::Stop, 1, kDosOk},
        RetryCase{"LockRefusedTwice", {kDosLockViolation, kDosLockViolation, kDosOk}, 5, OnOtherError::Stop, 3, kDosOk},
        RetryCase{
            "SharingRefusedUntilTheTriesEnd", {kDosSharingViolation}, 4, OnOtherError::Stop, 4, kDosSharingViolation},
        RetryCase{"AMissingFileStops", {kDosFileNotFound, kDosOk}, 5, OnOtherError::Stop, 1, kDosFileNotFound},
        RetryCase{"AMissingFileCountsAsATry", {kDosFileNotFound, kDosOk}, 5, OnOtherError::TryAgain, 2, kDosOk},
        RetryCase{"OneTryOnly", {kDosLockViolation}, 1, OnOtherError::TryAgain, 1, kDosLockViolation}),
    [](const ::testing::TestParamInfo<RetryCase>& p) { return p.param.name; });

TEST_F(FilesTest, RetriesPauseOnlyAfterARefusal) {
  uint64_t before = ClockMillis();
  RetryShared(41, OnOtherError::Stop, [] { return kDosLockViolation; });
  EXPECT_EQ(ClockMillis() - before, 2u) << "40 pauses of 50 microseconds";
  before = ClockMillis();
  RetryShared(41, OnOtherError::TryAgain, [] { return kDosAccessDenied; });
  EXPECT_EQ(ClockMillis() - before, 0u) << "no pause after another failure";
}

// The paced form: its own pause after every failed try, whatever the code (after the last one too when asked), the
// check between, a code that ends the tries at once, and a bound by time in place of a count.
struct PacedCase {
  const char* name;
  std::vector<int> results; // what the successive attempts return; the last one repeats
  int tries;
  RetryPace pace;
  int wantCalls;
  int wantResult;
  uint64_t wantMs; // on the fake clock
  int wantBetween;
};

int gBetween = 0;
void CountBetween() { ++gBetween; }
bool EndsOnDiskFull(int rc) { return rc == kDosDiskFull; }

class PacedRetryTest : public DoorTest, public ::testing::WithParamInterface<PacedCase> {};

TEST_P(PacedRetryTest, PausesAsPaced) {
  const PacedCase& c = GetParam();
  gBetween = 0;
  int calls = 0;
  const uint64_t before = ClockMillis();
  int rc = RetryShared(c.tries, c.pace, [&] {
    int r = c.results[std::min<size_t>(static_cast<size_t>(calls), c.results.size() - 1)];
    ++calls;
    return r;
  });
  EXPECT_EQ(calls, c.wantCalls);
  EXPECT_EQ(rc, c.wantResult);
  EXPECT_EQ(ClockMillis() - before, c.wantMs);
  EXPECT_EQ(gBetween, c.wantBetween);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PacedRetryTest,
    ::testing::Values(
        PacedCase{"BetweenTheTriesOnly", {kDosAccessDenied}, 4, RetryPace{.pauseMs = 10}, 4, kDosAccessDenied, 30, 0},
        PacedCase{"AfterTheLastTooWhenAsked",
                  {kDosAccessDenied},
                  4,
                  RetryPace{.pauseMs = 10, .pauseAfterLast = true, .between = CountBetween},
                  4,
                  kDosAccessDenied,
                  40,
                  4},
        PacedCase{"NoPauseAfterASuccess",
                  {kDosLockViolation, kDosOk},
                  5,
                  RetryPace{.pauseMs = 10, .pauseAfterLast = true, .between = CountBetween},
                  2,
                  kDosOk,
                  10,
                  1},
        PacedCase{"ACodeThatEndsTheTriesAtOnce",
                  {kDosLockViolation, kDosDiskFull, kDosOk},
                  5,
                  RetryPace{.pauseMs = 10, .pauseAfterLast = true, .endsAt = EndsOnDiskFull, .between = CountBetween},
                  2,
                  kDosDiskFull,
                  10,
                  1},
        PacedCase{"BoundByTime",
                  {kDosLockViolation},
                  0,
                  RetryPace{.pauseMs = 20, .withinMs = 100, .between = CountBetween},
                  5,
                  kDosLockViolation,
                  100,
                  5},
        PacedCase{"InRealTime",
                  {kDosLockViolation},
                  0,
                  RetryPace{.pauseMs = 1, .realTime = true, .withinMs = 3},
                  3,
                  kDosLockViolation,
                  3,
                  0}),
    [](const ::testing::TestParamInfo<PacedCase>& p) { return p.param.name; });

TEST_F(FilesTest, AFailureAfterTheOpenClosesAndNamesTheFileAsGiven) {
  WriteFile("data.bin", "x");
  DosFile f;
  ASSERT_EQ(FileOpen(f, "DATA.BIN", kModeDenyNone), kDosOk);
  EXPECT_NE(ExitCodeOf([&] { FileFail(f, kDosOk, kRunErrorRead, "read"); }), 0);
  EXPECT_EQ(gRunFailure.code, kRunErrorRead);
  EXPECT_EQ(gRunFailure.operation, "read DATA.BIN");
  EXPECT_LT(f.fd, 0) << "closed";
}

TEST_F(FilesTest, NewFilesAreForTheOwnerAndTheGroupOnly) {
  mode_t kept = umask(0);
  DosFile f;
  ASSERT_EQ(FileCreate(f, "made", kModeDenyNone), kDosOk);
  FileClose(f);
  ASSERT_EQ(FileCreateNewNoLink(f, "made2", kModeCompat), kDosOk);
  FileClose(f);
  umask(kept);
  struct stat st {};
  ASSERT_EQ(stat("made", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(stat("made2", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// What another process writes between a create's open and the rest of the create: a node that found the new
// file a moment after it was made and filled it.
void WriteTheirs(const std::string& hostPath) { WriteFile(hostPath, "theirs"); }

TEST_F(FilesTest, ACreateOfANewFileKeepsWhatAnotherProcessWroteSinceItMadeIt) {
  struct Case {
    const char* what;
    int (*create)(DosFile&, const std::string&, uint8_t);
    const char* left;
  };
  const Case cases[] = {
      {"create new", FileCreateNew, "theirs"},
      {"create new, no link", FileCreateNewNoLink, "theirs"},
      {"create new, kept", [](DosFile& f, const std::string& n, uint8_t) { return FileCreateNewKeptNoLink(f, n); },
       "theirs"},
      {"create (or empty)", FileCreate, ""},
  };
  for (const Case& c : cases) {
    const std::string name = dir + "made-" + std::to_string(&c - cases);
    gFileFaults.afterCreateOpen = WriteTheirs;
    DosFile f;
    ASSERT_EQ(c.create(f, name, kModeDenyNone), kDosOk) << c.what;
    gFileFaults.afterCreateOpen = nullptr;
    FileClose(f);
    EXPECT_EQ(ReadFile(name), c.left) << c.what;
  }
}

TEST_F(FilesTest, TheOwnFileReplacesALinkInItsPlaceAndSparesTheTarget) {
  WriteFile("target", "keep me");
  ASSERT_EQ(symlink("target", "mine"), 0);
  DosFile f;
  EXPECT_EQ(FileOpenNoLink(f, "mine", kModeDenyNone), kDosAccessDenied);
  ASSERT_EQ(FileCreateNoLink(f, "mine", kModeCompat), kDosOk);
  FileClose(f);
  struct stat st {};
  ASSERT_EQ(lstat("mine", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "a file of its own now";
  EXPECT_EQ(ReadFile("target"), "keep me");
}

} // namespace
