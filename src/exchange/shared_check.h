// Whether a directory can be shared by nodes on two machines: two runs of the check, one on each machine (or both
// on one), meet through files of their own in the directory and try on each other what nodes rely on: a lock held
// by one is refused to the other, a record appended under the lock is read whole and current by the other, and the
// lock of a holder killed with SIGKILL is soon free for the other.
//
// The files, all named NatterChk.* (never a file of the nodes):
//   NatterChk.1st, NatterChk.2nd   the two runs' role records; the run that creates NatterChk.1st (O_EXCL) is the
//                                  first, the one that then creates NatterChk.2nd the second
//   NatterChk.dat                  the scratch file the checks lock, append to and read (made anew by the first)
//   NatterChk.<session>.<n>        step n done: an empty file made by the run that finished it. The runs take
//                                  turns through these names only, never through what they check, since a new
//                                  name is seen at once where data and sizes may not be
//   NatterChk.<session>.v1, .v2    the verdicts of the first and second run, each written whole before its step
// <session> is the first run's session number in 16 hex digits. Every file of a session is removed at its end; a
// run that finds the files of a check that no longer runs (it was killed) removes them and starts anew.
//
// Role record, kRoleRecordSize bytes, little-endian:
//   0   8  "NATCHK01"
//   8   8  session number of the run that wrote it
//   16  4  process id
//   20  4  zero
//   24  8  session it belongs to: its own for the first run, the first run's for the second
//   32 64  host name, NUL-padded
//   96 32  zero
// Verdict record, kSharedChecks x kVerdictSize bytes: per check, byte 0 its state (kVerdict...), bytes 1.. the
// reason in plain ASCII, NUL-padded.
#pragma once

#include <cstdint>
#include <string>

// The checks, in the order they run and are reported.
enum SharedCheck : int {
  kCheckLockFirstHeld = 0, // a lock held by the first run is refused to the second, and free once let go
  kCheckLockSecondHeld,
  kCheckAppendReadBySecond, // records the first run appends under the lock are read whole and current by the second
  kCheckAppendReadByFirst,
  kCheckKilledOnFirst, // the lock of a holder killed on the first run's machine is freed for the second
  kCheckKilledOnSecond,
  kSharedChecks
};

constexpr uint8_t kVerdictNone = 0, kVerdictHeld = 1, kVerdictFailed = 2;

struct SharedCheckVerdict {
  uint8_t state = kVerdictNone;
  std::string reason; // what was seen, in plain words
};

// One run's part in a check: who it is and who the other is.
struct SharedCheckRun {
  uint64_t session = 0; // this run's own
  uint64_t joined = 0;  // the session of the pair (the first run's)
  int pid = 0;
  std::string host;
};

struct SharedCheckReport {
  bool ran = false;    // the two runs met and went through every check
  std::string failure; // why not, in plain words
  bool first = false;  // this run was the first
  SharedCheckRun self, other;
  SharedCheckVerdict verdicts[kSharedChecks];
};

struct SharedCheckSetup {
  std::string dir;                                // the directory to check
  uint32_t waitMs = 0;                            // how long to wait for the other run
  void (*say)(const std::string& line) = nullptr; // progress for the sysop while the runs wait for each other
};

// Sizes and limits of the check.
constexpr size_t kRoleRecordSize = 128;
constexpr size_t kVerdictSize = 256;
constexpr size_t kCheckRecordSize = 64;   // one appended record
constexpr int kAppendRounds = 40;         // records appended, by turns: half by each run
constexpr uint32_t kStepWaitMs = 30000;   // the other run's next step, once they have met
constexpr uint32_t kAnswerMs = 5000;      // a first run's answer to a second that joined it
constexpr uint32_t kLetGoMs = 2000;       // a lock let go is free on the other within this
constexpr uint32_t kKilledFreeMs = 10000; // a killed holder's lock is free on the other within this

// The whole check from this run's side. Never ends the program.
SharedCheckReport CheckSharedDirectory(const SharedCheckSetup& setup);
// The check's words for the report: "a lock held by the first run is refused to the second", ...
const char* SharedCheckTitle(int check);

// The records, byte by byte (exposed for the tests and the fuzz target).
void EncodeRoleRecord(const SharedCheckRun& run, uint8_t* record);
// False when the bytes are no role record. Texts come out in printable ASCII only, whatever the bytes held.
bool DecodeRoleRecord(const uint8_t* record, size_t size, SharedCheckRun* run);
void EncodeVerdicts(const SharedCheckVerdict* verdicts, uint8_t* record);
void DecodeVerdicts(const uint8_t* record, size_t size, SharedCheckVerdict* verdicts);
// Round r of the appended records of a session: a fixed line of text that names both.
std::string CheckRecordFor(uint64_t session, int round);
