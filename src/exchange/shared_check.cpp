// The check of a shared directory by two runs at once: how they meet, the checks they take turns at, and what each
// saw, exchanged at the end so that both report the same. The files and records are described in shared_check.h.
#include "exchange/shared_check.h"

#include <cstring>
#include <random>
#include <vector>

#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/lock_holder.h"
#include "platform/process.h"

namespace {

constexpr char kRoleMagic[8] = {'N', 'A', 'T', 'C', 'H', 'K', '0', '1'};
constexpr const char* kPrefix = "NatterChk.";
constexpr const char* kFirstRole = "1st";
constexpr const char* kSecondRole = "2nd";
constexpr const char* kDataFile = "dat";
constexpr size_t kHostBytes = 64;
// More step names than a session ever makes: two to meet, eight for the locks, the rounds, eight for the killed
// holders, two for the verdicts.
constexpr int kStepsAtMost = 2 + 8 + 2 * kAppendRounds + 1 + 8 + 2 + 8;
// A check whose steps stand still longer than any step may take is no longer running.
constexpr uint32_t kQuietMs = kStepWaitMs + 5000;
constexpr uint32_t kRoleWrittenMs = 1000; // a role file just made is written within this
constexpr uint32_t kByeMs = 10000;        // the second run's end, which the first waits for before it cleans up
// The locks the checks take: the far byte where a message file has its records lock, and the data bytes of the
// online table, which a node locks whole to save it; the other run asks for one entry inside them.
constexpr uint64_t kFarByte = kMessageRecordsLock;
constexpr uint64_t kEntryStart = 10 * kOnlineEntrySize, kEntryLength = kOnlineEntrySize;

// Thrown when the check cannot go on; caught at the top.
struct Stopped {
  std::string why;
};

struct CheckState {
  SharedCheckSetup setup;
  std::string dir; // ends in "/"
  SharedCheckReport report;
  bool holdsRole = false; // a role file of this run's making stands in the directory
  int step = 0;
  DosFile data;
  LockHolder holder;
};

std::string Hex16(uint64_t v) {
  constexpr char digits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[i] = digits[v & 0xF];
  return s;
}

void PutLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Text from another run, fit for the sysop's terminal: printable ASCII, up to the first NUL, at most max bytes.
std::string PrintableOf(const uint8_t* p, size_t max) {
  std::string s;
  for (size_t i = 0; i < max && p[i] != 0; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  return s;
}

void PutText(uint8_t* p, const std::string& text, size_t max) {
  for (size_t i = 0; i < max && i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    p[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
}

std::string ErrnoText(int err) { return err != 0 ? std::strerror(err) : "unknown error"; }

std::string FileName(const CheckState& st, const std::string& suffix) { return st.dir + kPrefix + suffix; }
std::string SessionName(const CheckState& st, uint64_t session, const std::string& suffix) {
  return FileName(st, Hex16(session) + "." + suffix);
}
std::string StepName(const CheckState& st, uint64_t session, int step) {
  return SessionName(st, session, std::to_string(step));
}

std::string RunName(bool first) { return first ? "the first run" : "the second run"; }
std::string Who(const SharedCheckRun& run) {
  return "host " + (run.host.empty() ? std::string("?") : run.host) + ", pid " + std::to_string(run.pid);
}

void Say(const CheckState& st, const std::string& line) {
  if (st.setup.say) st.setup.say(line);
}

void StopIfSignalled() {
  if (ProcessEndSignalled()) throw Stopped{"ended by a signal"};
}

// --- Files of the check ---------------------------------------------------------------------------------------

void WriteNewFile(DosFile& f, const std::string& name, const uint8_t* bytes, size_t size) {
  uint32_t done = 0;
  if (FileWrite(f, bytes, static_cast<uint32_t>(size), &done) != kDosOk || done != size) {
    int err = f.lastErrno;
    FileClose(f);
    FileErase(name);
    throw Stopped{"cannot write " + HostPathOf(name, false) + ": " + ErrnoText(err)};
  }
  FileClose(f);
}

// Makes a file that must not exist yet and writes it whole; false when it exists.
bool CreateWhole(const std::string& name, const uint8_t* bytes, size_t size) {
  DosFile f;
  int rc = FileCreateNewKeptNoLink(f, name);
  if (rc == kDosFileExists) return false;
  if (rc != kDosOk) throw Stopped{"cannot create files in the directory (" + ErrnoText(f.lastErrno) + ")"};
  WriteNewFile(f, name, bytes, size);
  return true;
}

// Up to size bytes of a file; false when it cannot be opened.
bool ReadStart(const std::string& name, std::vector<uint8_t>& bytes, size_t size) {
  DosFile f;
  if (FileOpenKeptNoLink(f, name) != kDosOk) return false;
  bytes.assign(size, 0);
  uint32_t done = 0;
  int rc = FileRead(f, bytes.data(), static_cast<uint32_t>(size), &done);
  FileClose(f);
  bytes.resize(rc == kDosOk ? done : 0);
  return true;
}

enum class RoleRead { kMissing, kGarbage, kOk };

// A role file, waiting a moment for one that was just made to be written.
RoleRead ReadRole(const CheckState& st, const char* role, SharedCheckRun* run) {
  uint64_t until = ClockMillis() + kRoleWrittenMs;
  for (;;) {
    std::vector<uint8_t> bytes;
    if (!ReadStart(FileName(st, role), bytes, kRoleRecordSize)) return RoleRead::kMissing;
    if (DecodeRoleRecord(bytes.data(), bytes.size(), run)) return RoleRead::kOk;
    if (ClockMillis() >= until) return RoleRead::kGarbage;
    Delay(10);
  }
}

// Whether the role file still stands for the session (the second's by the session it joined).
bool RoleCarries(const CheckState& st, const char* role, uint64_t session) {
  SharedCheckRun run;
  return ReadRole(st, role, &run) == RoleRead::kOk && run.joined == session;
}

// Every file of a session, the role files only while they stand for it, the first's last: no new first run can
// make its scratch file before this one's is gone.
void RemoveSession(const CheckState& st, uint64_t session) {
  for (int n = 0; n < kStepsAtMost; ++n) FileErase(StepName(st, session, n));
  FileErase(SessionName(st, session, "v1"));
  FileErase(SessionName(st, session, "v2"));
  if (RoleCarries(st, kSecondRole, session)) FileErase(FileName(st, kSecondRole));
  if (RoleCarries(st, kFirstRole, session)) {
    FileErase(FileName(st, kDataFile));
    FileErase(FileName(st, kFirstRole));
  }
}

// --- Taking turns ---------------------------------------------------------------------------------------------

// This run's part of the current step is done.
void Flag(CheckState& st) {
  std::string name = StepName(st, st.report.self.joined, st.step++);
  DosFile f;
  int rc = FileCreateNewKeptNoLink(f, name);
  if (rc == kDosOk) FileClose(f);
  if (rc != kDosOk && rc != kDosFileExists)
    throw Stopped{"cannot create " + HostPathOf(name, false) + ": " + ErrnoText(f.lastErrno)};
}

bool StepSeenWithin(CheckState& st, uint64_t session, int step, uint32_t ms) {
  std::string name = StepName(st, session, step);
  uint64_t until = ClockMillis() + ms;
  for (;;) {
    if (FileExists(name)) return true;
    StopIfSignalled();
    if (ClockMillis() >= until) return false;
    Delay(1);
  }
}

// The other run's part of the current step is done.
void Await(CheckState& st, const char* during) {
  if (!StepSeenWithin(st, st.report.self.joined, st.step++, kStepWaitMs))
    throw Stopped{RunName(!st.report.first) + " (" + Who(st.report.other) + ") gave no sign for " +
                  std::to_string(kStepWaitMs / 1000) + " s " + during +
                  ": it was ended, or the files it makes in the directory are not seen here"};
}

// A lock taken within ms, tried one by one as on a network file system: the DOS result of the last try.
int LockWithinMs(DosFile& f, uint64_t start, uint64_t length, bool exclusive, uint32_t ms, uint64_t* tookMs) {
  uint64_t from = ClockMillis();
  int rc = FileLock(f, start, length, exclusive);
  while (rc == kDosLockViolation && ClockMillis() - from < ms) {
    DelayMicros(200);
    rc = FileLock(f, start, length, exclusive);
  }
  *tookMs = ClockMillis() - from;
  return rc;
}

void Judge(SharedCheckVerdict& v, bool held, const std::string& reason) {
  if (v.state == kVerdictFailed && held) return; // this run's own trouble with the check stands
  v.state = held ? kVerdictHeld : kVerdictFailed;
  v.reason = reason;
}

// --- Meeting ------------------------------------------------------------------------------------------------

std::string NoPartner(const CheckState& st, const std::string& busy) {
  std::string secs = std::to_string(st.setup.waitMs / 1000);
  if (!busy.empty()) return "another check (" + busy + ") was still running in the directory after " + secs + " s";
  return "no second run came within " + secs +
         " s: start natter --check-shared with this directory on the other machine while this one waits";
}

void BecomeFirst(CheckState& st, uint64_t until) {
  st.report.first = true;
  FileErase(FileName(st, kDataFile)); // one left by a killed check
  if (FileCreateNewKeptNoLink(st.data, FileName(st, kDataFile)) != kDosOk)
    throw Stopped{"cannot create " + HostPathOf(FileName(st, kDataFile), false) + ": " + ErrnoText(st.data.lastErrno)};
  Say(st, "this is the first run (" + Who(st.report.self) + "); waiting up to " +
              std::to_string(st.setup.waitMs / 1000) + " s for the second on the other machine");
  uint64_t now = ClockMillis();
  if (!StepSeenWithin(st, st.report.self.session, 0, until > now ? static_cast<uint32_t>(until - now) : 0))
    throw Stopped{NoPartner(st, "")};
  if (ReadRole(st, kSecondRole, &st.report.other) != RoleRead::kOk || st.report.other.joined != st.report.self.session)
    throw Stopped{"the second run's file " + HostPathOf(FileName(st, kSecondRole), false) + " cannot be read"};
  st.step = 1;
  Flag(st);
}

// The second run joined the first: true once the first answered.
bool JoinFirst(CheckState& st) {
  st.step = 0;
  Flag(st);
  if (!StepSeenWithin(st, st.report.self.joined, st.step++, kAnswerMs)) return false;
  if (FileOpenKeptNoLink(st.data, FileName(st, kDataFile)) != kDosOk)
    throw Stopped{"the first run's scratch file " + HostPathOf(FileName(st, kDataFile), false) +
                  " cannot be opened here: " + ErrnoText(st.data.lastErrno)};
  Say(st, "this is the second run (" + Who(st.report.self) + "); the first is " + Who(st.report.other));
  return true;
}

// A pair of runs holds both roles: true once it is seen to stand still (it no longer runs), false when a role
// file changed or went, or the wait is over.
bool PairStandsStill(CheckState& st, uint64_t session, uint64_t until) {
  int frontier = 0;
  uint64_t moved = ClockMillis();
  while (ClockMillis() < until) {
    while (frontier < kStepsAtMost && FileExists(StepName(st, session, frontier))) {
      ++frontier;
      moved = ClockMillis();
    }
    if (!RoleCarries(st, kFirstRole, session) || !RoleCarries(st, kSecondRole, session)) return false;
    if (ClockMillis() - moved >= kQuietMs) return true;
    StopIfSignalled();
    Delay(50);
  }
  return false;
}

void Pair(CheckState& st) {
  SharedCheckRun& self = st.report.self;
  uint64_t until = ClockMillis() + st.setup.waitMs;
  std::string busy;
  uint8_t record[kRoleRecordSize];
  for (;;) {
    StopIfSignalled();
    if (ClockMillis() >= until) throw Stopped{NoPartner(st, busy)};
    self.joined = self.session;
    EncodeRoleRecord(self, record);
    if (CreateWhole(FileName(st, kFirstRole), record, sizeof record)) {
      st.holdsRole = true;
      BecomeFirst(st, until);
      return;
    }
    SharedCheckRun one;
    RoleRead r1 = ReadRole(st, kFirstRole, &one);
    if (r1 == RoleRead::kMissing) continue;
    if (r1 == RoleRead::kGarbage) { // no check writes such a file: not ours to keep
      FileErase(FileName(st, kFirstRole));
      continue;
    }
    self.joined = one.session;
    EncodeRoleRecord(self, record);
    if (CreateWhole(FileName(st, kSecondRole), record, sizeof record)) {
      st.holdsRole = true;
      st.report.other = one;
      if (JoinFirst(st)) return;
      Say(st, "the first run's files (" + Who(one) + ") are left from a check that no longer runs: removed");
      RemoveSession(st, one.session);
      st.holdsRole = false;
      continue;
    }
    SharedCheckRun two;
    RoleRead r2 = ReadRole(st, kSecondRole, &two);
    if (r2 == RoleRead::kMissing) continue;
    if (r2 == RoleRead::kGarbage || two.joined != one.session) { // left by a check whose first run is gone
      if (ReadRole(st, kSecondRole, &two) != RoleRead::kOk || two.joined != one.session)
        FileErase(FileName(st, kSecondRole));
      continue;
    }
    if (busy.empty()) {
      busy = Who(one) + " with " + Who(two);
      Say(st, "another check is running in the directory (" + busy + "); waiting for it to end");
    }
    if (PairStandsStill(st, one.session, until)) {
      Say(st, "the check of " + busy + " no longer runs: its files removed");
      RemoveSession(st, one.session);
      busy.clear();
    }
  }
}

// --- The checks ---------------------------------------------------------------------------------------------

// A lock held by one run is refused to the other (exclusive, shared, tested, and a range inside a locked range),
// and is free for it once let go.
void LockSeen(CheckState& st, bool holding, int check) {
  SharedCheckVerdict& v = st.report.verdicts[check];
  std::string holder = RunName(holding == st.report.first), other = RunName(holding != st.report.first);
  if (holding) {
    int far = FileLock(st.data, kFarByte, 1, true);
    int range = FileLock(st.data, 0, kOnlineTableSize, true);
    if (far != kDosOk || range != kDosOk)
      Judge(v, false, holder + " could not take the lock: " + ErrnoText(st.data.lastErrno));
    Flag(st);
    Await(st, "while a lock was held");
    FileUnlock(st.data, kFarByte, 1);
    FileUnlock(st.data, 0, kOnlineTableSize);
    Flag(st);
    Await(st, "after a lock was let go");
    return;
  }
  Await(st, "while it took a lock");
  std::vector<std::string> given;
  std::string failed;
  auto ask = [&](int rc, const char* what, uint64_t start, uint64_t length) {
    if (rc == kDosOk) {
      given.push_back(what);
      if (start != 0 || length != 0) FileUnlock(st.data, start, length);
    } else if (rc != kDosLockViolation && failed.empty()) {
      failed = std::string(what) + ": " + ErrnoText(st.data.lastErrno);
    }
  };
  ask(FileLock(st.data, kFarByte, 1, true), "an exclusive lock", kFarByte, 1);
  ask(FileLock(st.data, kFarByte, 1, false), "a shared lock", kFarByte, 1);
  ask(FileLockTest(st.data, kFarByte, 1, true), "a free test", 0, 0);
  ask(FileLock(st.data, kEntryStart, kEntryLength, false), "a lock inside the range", kEntryStart, kEntryLength);
  Flag(st);
  Await(st, "while it let a lock go");
  uint64_t took = 0;
  int rc = LockWithinMs(st.data, kFarByte, 1, true, kLetGoMs, &took);
  if (rc == kDosOk) FileUnlock(st.data, kFarByte, 1);
  if (!given.empty()) {
    std::string list;
    for (size_t i = 0; i < given.size(); ++i) list += (i == 0 ? "" : i + 1 == given.size() ? " and " : ", ") + given[i];
    Judge(v, false,
          other + " was given " + list + " while " + holder + " held the lock: locks are not shared" +
              " between the two");
  } else if (!failed.empty()) {
    Judge(v, false, other + "'s lock call failed (" + failed + ")");
  } else if (rc != kDosOk) {
    Judge(v, false,
          other + " was still refused the lock " + std::to_string(took) + " ms after " + holder + " let it go");
  } else {
    Judge(v, true,
          "refused while held (exclusive, shared, tested, inside a locked range); free " + std::to_string(took) +
              " ms after it was let go");
  }
  Flag(st);
}

// Records appended under the records lock by turns, each read by the other run the moment the writer lets the lock
// go: the reader asks for the lock while the writer holds it, and reads the size by fstat and the record by pread
// on the file each run keeps open from the start, as nodes keep their message files. Each run has looked at the
// file just before the other appends, as a node that polls its file has, so a client that serves what it saw
// then, or a write that reaches the server after the unlock, shows.
void Append(CheckState& st) {
  bool first = st.report.first;
  int check = first ? kCheckAppendReadByFirst : kCheckAppendReadBySecond;
  int reads = 0, behind = 0, wrong = 0;
  std::string fault;
  bool locked = false; // this run holds the records lock
  uint64_t size = 0, took = 0;
  bool named = false;
  auto sizeNow = [&] {
    if (FileSizeNamed(st.data, &size, &named) != kDosOk)
      throw Stopped{"cannot read the size of the scratch file: " + ErrnoText(st.data.lastErrno)};
  };
  for (int r = 0; r < kAppendRounds; ++r) {
    uint64_t at = static_cast<uint64_t>(r) * kCheckRecordSize;
    std::string record = CheckRecordFor(st.report.self.joined, r);
    uint32_t done = 0;
    if ((r % 2 == 0) == first) { // this run writes record r, the other reads it
      if (!locked) locked = LockWithinMs(st.data, kFarByte, 1, true, kLetGoMs, &took) == kDosOk;
      if (!locked && fault.empty())
        fault = "record " + std::to_string(r) + ": the records lock was refused for " + std::to_string(took) + " ms";
      Flag(st);
      Await(st, "while it asked for the records lock");
      FileSeek(st.data, at);
      if (FileWrite(st.data, record.data(), kCheckRecordSize, &done) != kDosOk || done != kCheckRecordSize)
        throw Stopped{"cannot write the scratch file: " + ErrnoText(st.data.lastErrno)};
      // The look of a polling node, after its own write: what a caching client keeps.
      std::string seen(kCheckRecordSize, '\0');
      sizeNow();
      FileSeek(st.data, at);
      FileRead(st.data, seen.data(), kCheckRecordSize, &done);
      if (locked) FileUnlock(st.data, kFarByte, 1);
      locked = false;
      continue;
    }
    Await(st, "while it held the records lock");
    Flag(st);
    locked = LockWithinMs(st.data, kFarByte, 1, true, kStepWaitMs, &took) == kDosOk;
    sizeNow();
    std::string got(kCheckRecordSize, '\0');
    FileSeek(st.data, at);
    FileRead(st.data, got.data(), kCheckRecordSize, &done);
    ++reads;
    bool sizeOk = size == at + kCheckRecordSize, bytesOk = done == kCheckRecordSize && got == record;
    behind += sizeOk ? 0 : 1;
    wrong += bytesOk ? 0 : 1;
    if ((!sizeOk || !bytesOk || !locked) && fault.empty()) {
      fault = "record " + std::to_string(r) + ": ";
      if (!locked) fault += "the lock was not had, ";
      if (!sizeOk) fault += "size " + std::to_string(size) + " for " + std::to_string(at + kCheckRecordSize);
      if (!sizeOk && !bytesOk) fault += ", ";
      if (!bytesOk)
        fault += done < kCheckRecordSize ? std::to_string(done) + " of its 64 bytes read"
                                         : std::string("its bytes not what was written");
    }
  }
  // The reader of the last record lets the lock go and says so.
  if (((kAppendRounds - 1) % 2 == 0) != first) {
    if (locked) FileUnlock(st.data, kFarByte, 1);
    Flag(st);
  } else {
    Await(st, "after the last record");
  }
  std::string reader = RunName(first), n = std::to_string(reads);
  if (behind == 0 && wrong == 0 && fault.empty())
    Judge(st.report.verdicts[check], true,
          n + " records, each read whole and with its size current the moment the writer let the lock go");
  else
    Judge(st.report.verdicts[check], false,
          "of " + n + " records read by " + reader + " under the lock, " + std::to_string(behind) +
              " had an old size, " + std::to_string(wrong) + " old or torn bytes (" + fault +
              "): data is not current between the two");
}

// A process holding a lock is killed with SIGKILL on the holding run's machine: the other run sees its lock held,
// then free within kKilledFreeMs.
void KilledHolder(CheckState& st, bool holding, int check) {
  SharedCheckVerdict& v = st.report.verdicts[check];
  std::string holder = RunName(holding == st.report.first), other = RunName(holding != st.report.first);
  if (holding) {
    if (LockHolderStart(st.holder, FileName(st, kDataFile), kFarByte, 1) != kDosOk)
      Judge(v, false, holder + " could not start a process holding the lock: " + ErrnoText(st.holder.lastErrno));
    Flag(st);
    Await(st, "while a process held a lock");
    LockHolderKill(st.holder);
    Flag(st);
    Await(st, "after a holder was killed");
    return;
  }
  Await(st, "while it started a holder");
  int rc = FileLock(st.data, kFarByte, 1, true);
  bool seen = rc == kDosLockViolation;
  if (rc == kDosOk) FileUnlock(st.data, kFarByte, 1);
  Flag(st);
  Await(st, "while it killed a holder");
  uint64_t took = 0;
  rc = seen ? LockWithinMs(st.data, kFarByte, 1, true, kKilledFreeMs, &took) : rc;
  if (seen && rc == kDosOk) FileUnlock(st.data, kFarByte, 1);
  if (!seen)
    Judge(v, false, "the holder's lock was never refused to " + other + ", so its end shows nothing");
  else if (rc != kDosOk)
    Judge(v, false,
          "the lock was still refused to " + other + " " + std::to_string(took) + " ms after the holder was killed");
  else
    Judge(v, true, "seen held, then free " + std::to_string(took) + " ms after the holder was killed");
  Flag(st);
}

// Each run's verdicts go to the other, the second's first; both then hold the same.
void ExchangeVerdicts(CheckState& st) {
  uint8_t record[kSharedChecks * kVerdictSize];
  SharedCheckVerdict theirs[kSharedChecks];
  uint64_t session = st.report.self.joined;
  std::string mine = SessionName(st, session, st.report.first ? "v1" : "v2");
  std::string other = SessionName(st, session, st.report.first ? "v2" : "v1");
  auto send = [&] {
    EncodeVerdicts(st.report.verdicts, record);
    FileErase(mine);
    CreateWhole(mine, record, sizeof record);
    Flag(st);
  };
  auto take = [&] {
    Await(st, "while verdicts were exchanged");
    std::vector<uint8_t> bytes;
    if (!ReadStart(other, bytes, sizeof record) || bytes.size() != sizeof record)
      throw Stopped{"the other run's verdicts " + HostPathOf(other, false) + " cannot be read here"};
    DecodeVerdicts(bytes.data(), bytes.size(), theirs);
  };
  if (st.report.first) {
    take();
    send();
  } else {
    send();
    take();
  }
  for (int i = 0; i < kSharedChecks; ++i) {
    SharedCheckVerdict& v = st.report.verdicts[i];
    const SharedCheckVerdict& t = theirs[i];
    if (t.state == kVerdictNone) continue;
    if (v.state == kVerdictNone || (t.state == kVerdictFailed && v.state == kVerdictHeld))
      v = t;
    else if (t.state == kVerdictFailed && v.state == kVerdictFailed && t.reason != v.reason)
      v.reason = st.report.first ? v.reason + "; " + t.reason : t.reason + "; " + v.reason;
  }
}

uint64_t NewSession() {
  std::random_device random;
  uint64_t s = 0;
  while (s == 0) s = (static_cast<uint64_t>(random()) << 32) ^ random();
  return s;
}

void Run(CheckState& st) {
  Pair(st);
  bool first = st.report.first;
  LockSeen(st, first, kCheckLockFirstHeld);
  LockSeen(st, !first, kCheckLockSecondHeld);
  Append(st);
  KilledHolder(st, first, kCheckKilledOnFirst);
  KilledHolder(st, !first, kCheckKilledOnSecond);
  ExchangeVerdicts(st);
  st.report.ran = true;
  FileClose(st.data);
  uint64_t session = st.report.self.joined;
  if (first) { // the second reads the first's verdicts last; its role file goes when it has
    uint64_t until = ClockMillis() + kByeMs;
    while (RoleCarries(st, kSecondRole, session) && ClockMillis() < until) Delay(5);
    RemoveSession(st, session);
  } else {
    for (int n = 0; n < st.step; ++n) FileErase(StepName(st, session, n));
    FileErase(SessionName(st, session, "v1"));
    FileErase(SessionName(st, session, "v2"));
    FileErase(FileName(st, kSecondRole));
  }
}

} // namespace

const char* SharedCheckTitle(int check) {
  switch (check) {
    case kCheckLockFirstHeld: return "a lock held by the first run is refused to the second";
    case kCheckLockSecondHeld: return "a lock held by the second run is refused to the first";
    case kCheckAppendReadBySecond:
      return "records the first run appends under the lock are read whole and current by the second";
    case kCheckAppendReadByFirst:
      return "records the second run appends under the lock are read whole and current by the first";
    case kCheckKilledOnFirst: return "the lock of a holder killed beside the first run is freed for the second";
    case kCheckKilledOnSecond: return "the lock of a holder killed beside the second run is freed for the first";
    default: return "?";
  }
}

void EncodeRoleRecord(const SharedCheckRun& run, uint8_t* record) {
  std::memset(record, 0, kRoleRecordSize);
  std::memcpy(record, kRoleMagic, sizeof kRoleMagic);
  PutLe(record + 8, run.session, 8);
  PutLe(record + 16, static_cast<uint32_t>(run.pid), 4);
  PutLe(record + 24, run.joined, 8);
  PutText(record + 32, run.host, kHostBytes);
}

bool DecodeRoleRecord(const uint8_t* record, size_t size, SharedCheckRun* run) {
  if (size < kRoleRecordSize || std::memcmp(record, kRoleMagic, sizeof kRoleMagic) != 0) return false;
  run->session = GetLe(record + 8, 8);
  run->pid = static_cast<int>(GetLe(record + 16, 4) & 0x7FFFFFFF);
  run->joined = GetLe(record + 24, 8);
  run->host = PrintableOf(record + 32, kHostBytes);
  return run->session != 0 && run->joined != 0;
}

void EncodeVerdicts(const SharedCheckVerdict* verdicts, uint8_t* record) {
  std::memset(record, 0, kSharedChecks * kVerdictSize);
  for (int i = 0; i < kSharedChecks; ++i) {
    record[i * kVerdictSize] = verdicts[i].state;
    PutText(record + i * kVerdictSize + 1, verdicts[i].reason, kVerdictSize - 1);
  }
}

void DecodeVerdicts(const uint8_t* record, size_t size, SharedCheckVerdict* verdicts) {
  for (int i = 0; i < kSharedChecks; ++i) {
    verdicts[i] = SharedCheckVerdict{};
    if (size < (i + 1) * kVerdictSize) continue;
    uint8_t state = record[i * kVerdictSize];
    if (state != kVerdictHeld && state != kVerdictFailed) continue;
    verdicts[i].state = state;
    verdicts[i].reason = PrintableOf(record + i * kVerdictSize + 1, kVerdictSize - 1);
  }
}

std::string CheckRecordFor(uint64_t session, int round) {
  std::string r = "natter check " + Hex16(session) + " record " + std::to_string(round) + " by the " +
                  (round % 2 == 0 ? "first" : "second") + " run";
  r.resize(kCheckRecordSize - 1, '.');
  return r + "\n";
}

SharedCheckReport CheckSharedDirectory(const SharedCheckSetup& setup) {
  CheckState st;
  st.setup = setup;
  st.dir = setup.dir;
  if (!st.dir.empty() && st.dir.back() != '/') st.dir += '/';
  st.report.self.session = NewSession();
  st.report.self.pid = ProcessId();
  st.report.self.host = ProcessHostName().substr(0, kHostBytes);
  try {
    Run(st);
  } catch (const Stopped& stop) {
    st.report.failure = stop.why;
    LockHolderKill(st.holder);
    FileClose(st.data);
    if (st.holdsRole) RemoveSession(st, st.report.self.joined);
  }
  return st.report;
}
