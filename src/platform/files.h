// DOS-style file services on Linux: open modes with emulated sharing, DOS error codes, "\" in paths,
// names matched without regard to case when an existing file is looked up, and injectable failures for tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

// Access (low bits) and sharing (bits 4..6) of a DOS open mode.
constexpr uint8_t kAccessRead = 0x00;
constexpr uint8_t kAccessWrite = 0x01;
constexpr uint8_t kAccessReadWrite = 0x02;
constexpr uint8_t kShareCompat = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;
constexpr uint8_t kModeDenyNone = kAccessReadWrite | kShareDenyNone; // 0x42, the default
constexpr uint8_t kModeCompat = kAccessReadWrite | kShareCompat;     // 2

// DOS error codes returned by the file services (0 = success).
constexpr int kDosOk = 0;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4; // the process's (or the system's) limit of open descriptors
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosSharingViolation = 32;
constexpr int kDosLockViolation = 33;
constexpr int kDosDiskFull = 39;

// DOS file attributes.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// An open file: the descriptor, its name, the host path it resolved to and the current position.
struct DosFile {
  int fd = -1;
  std::string name; // as the program named it, for messages
  std::string hostPath;
  uint64_t position = 0;
  int lastErrno = 0; // errno of the last failing call, for error reports
};

// Failure injection for tests: the Nth open, read or write from now fails with the given DOS error.
// Counters also let tests count the tries an operation made.
struct FileFaults {
  int opens = 0;      // opens and creates attempted so far
  int reads = 0;      // reads attempted so far
  int writes = 0;     // writes attempted so far
  int failOpenAt = 0; // fail the open whose number (1-based, counting from reset) is this; 0 = never
  int failOpens = 1;  // and as many opens in a row from it
  int failReadAt = 0;
  int failWriteAt = 0;
  int failError = kDosAccessDenied;
  // From the read numbered shortReadAt on, shortReads reads find the end of the file at once (0 bytes, no error),
  // as when another program cuts the file between a size and a read.
  int shortReadAt = 0;
  int shortReads = 1;
  // Every file counts as off a local disk (on NFS, SMB or FUSE), as FileIsLocal and the lock waits judge it.
  bool remoteFiles = false;
  int lockWaits = 0; // lock waits made blocked in the lock call so far (FileLockWithin on a local disk)
};
extern FileFaults gFileFaults;

// Host path for a DOS name: "\" becomes "/", a drive prefix such as "C:" is dropped. With existing set,
// every component that does not exist as written is matched without regard to case in its parent.
std::string HostPathOf(const std::string& dosName, bool existing);

int FileOpen(DosFile& f, const std::string& name, uint8_t mode);   // an existing file
int FileCreate(DosFile& f, const std::string& name, uint8_t mode); // create, or empty an existing one
int FileRead(DosFile& f, void* buffer, uint32_t count, uint32_t* done);
int FileWrite(DosFile& f, const void* buffer, uint32_t count, uint32_t* done);
int FileSeek(DosFile& f, uint64_t position);
int FileSize(DosFile& f, uint64_t* size);
int FileTruncate(DosFile& f); // cut the file at the current position
int FileClose(DosFile& f);

// Byte-range locks between nodes (open-file-description locks, never blocking).
// Returns kDosLockViolation when another open file holds a conflicting lock.
int FileLock(DosFile& f, uint64_t start, uint64_t length, bool exclusive);
int FileUnlock(DosFile& f, uint64_t start, uint64_t length);
// Whether the lock could be taken now (kDosOk) or another open file holds a conflicting one (kDosLockViolation),
// without taking it.
int FileLockTest(DosFile& f, uint64_t start, uint64_t length, bool exclusive);

// Attributes of a file or directory; kDosFileNotFound / kDosPathNotFound when it is missing.
int FileGetAttributes(const std::string& name, uint8_t* attributes);
// Whether a file (or directory) of this name exists; a trailing "\" is ignored.
bool FileExists(const std::string& name);
// Whether a directory of this name exists; "C:" alone means that drive's root.
bool DirExists(const std::string& path);

// What identifies a file's state: a change of contents changes it, except for two writes of the same size
// within the file system's time granularity (which inotify reports anyway on a local disk).
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
int FileStampOf(DosFile& f, FileStamp* stamp);
int FileStampOfName(const std::string& name, FileStamp* stamp);
// The full host path of an existing file or directory (links resolved, no trailing "/"); the host path as it is
// when it cannot be resolved.
std::string HostFullPath(const std::string& dosName);
// Whether the file lives on a local disk, where stamps and sizes are current (not NFS, SMB, FUSE and the like).
bool FileIsLocal(const std::string& name);

// The size of an open file, and whether it still has a name (false once it was removed: what is written to it
// then reaches nobody). One fstat.
int FileSizeNamed(DosFile& f, uint64_t* size, bool* named);

// The size of a file by name.
int FileSizeOf(const std::string& name, uint64_t* size);

// Whether a file of this name can be found (exact name or without regard to case); plain helper for tests and tools.
bool HostFileExists(const std::string& dosName);

constexpr int kDosFileExists = 80;

// Another node holds a shared file only for the moment of its own short operation on it, so a refused lock or a
// sharing violation is worth another try after a brief pause. RetryShared runs attempt() (one try, returning a DOS
// code) until it returns kDosOk or tries attempts are spent, pausing kRetryPauseMicros after each refusal
// (kDosLockViolation, kDosSharingViolation). Any other failure ends the retries when other is Stop, or counts as
// one more failed try without a pause when it is TryAgain. Returns the last result. Every shared file (online
// table, message files, activity log, language and actions files) waits for other nodes only through this and
// FileLockWithin.
constexpr uint32_t kRetryPauseMicros = 50;
enum class OnOtherError { Stop, TryAgain };
bool DosRefused(int rc);
void RetryPause();

template <typename Attempt>
int RetryShared(int tries, OnOtherError other, Attempt attempt) {
  int rc = attempt();
  for (int i = 1; i < tries && rc != kDosOk; ++i) {
    if (DosRefused(rc))
      RetryPause();
    else if (other == OnOtherError::Stop)
      break;
    rc = attempt();
  }
  return rc;
}

// The same with a pace of its own, for a wait longer than a lock's moment (a file another node is creating, a
// directory that may have room again) or one that does more between its tries: attempt() until it returns kDosOk,
// or endsAt(rc) ends the tries at once, or tries are spent (with tries 0: until withinMs has passed since the
// first). Every other failed try, whatever its code, is followed by between() (the door's key check, say) and a
// pause of pauseMs; after the last one only when pauseAfterLast (or when bound by time), so that a caller giving up
// has waited tries x pauseMs in all. The pause is Delay's, which the fake clock only advances, or with realTime
// DelayMicros's, slept for real. Returns the last result.
struct RetryPace {
  uint32_t pauseMs = 0;
  bool realTime = false;
  bool pauseAfterLast = false;
  uint64_t withinMs = 0;
  bool (*endsAt)(int rc) = nullptr;
  void (*between)() = nullptr;
};
void RetryPause(const RetryPace& pace);

template <typename Attempt>
int RetryShared(int tries, const RetryPace& pace, Attempt attempt) {
  const uint64_t start = tries == 0 ? ClockMillis() : 0;
  for (int i = 1;; ++i) {
    const int rc = attempt();
    if (rc == kDosOk || (pace.endsAt && pace.endsAt(rc))) return rc;
    const bool last = tries > 0 && i >= tries;
    if (last && !pace.pauseAfterLast) return rc;
    if (pace.between) pace.between();
    RetryPause(pace);
    if (last || (tries == 0 && ClockMillis() - start >= pace.withinMs)) return rc;
  }
}

// A lock within tries attempts: kDosOk, or kDosLockViolation when another open file kept it. A refused lock waits
// for its holder to let go, up to the time the tries' pauses take ((tries - 1) x kRetryPauseMicros), and is taken the
// moment it is free; with the fake clock, and off a local disk (NFS, SMB, FUSE), the tries are made one by one, each
// refusal followed by its pause, and no lock request ever blocks.
int FileLockWithin(DosFile& f, uint64_t start, uint64_t length, bool exclusive, int tries);

// An input/output error after a successful open: the file is closed and the program ends through the run-time
// failure path with rc (or code when rc is kDosOk, for a short read or write) and "<what> <name>", the name as
// the program gave it.
[[noreturn]] void FileFail(DosFile& f, int rc, int code, const std::string& what);
// Create a file that must not exist yet (kDosFileExists when it does), so two creators cannot both win.
int FileCreateNew(DosFile& f, const std::string& name, uint8_t mode);
// The same opens for files another local user could plant a symbolic link for (the message files of the shared
// directory): a link in place of the file is refused (kDosAccessDenied), never followed. FileCreateNoLink, for a
// file this node owns, removes such a link (not its target) and creates the file.
int FileOpenNoLink(DosFile& f, const std::string& name, uint8_t mode);
int FileCreateNewNoLink(DosFile& f, const std::string& name, uint8_t mode);
int FileCreateNoLink(DosFile& f, const std::string& name, uint8_t mode);
// Removes a file by its name as written (never what a link there points to): kDosOk, or the DOS error.
int FileErase(const std::string& name);
// Puts the file from in the place of to in one step (a reader sees the old file or the new one, never a part):
// kDosOk, or the DOS error. Only for a file nobody keeps open or locks, such as one written whole and read whole.
int FileRename(const std::string& from, const std::string& to);
// Whether a file of exactly this name is there (its directory found as any other, the name itself looked at once, no
// search of the directory without regard to case), for a file the program itself names and creates, looked for often.
bool FileExistsExactly(const std::string& name);
// Whether users other than the owner (its group or everyone) may read the file; false when it cannot be found.
bool FileOthersMayRead(const std::string& name);
// Deny-none opens of a shared file that many nodes keep open at once (the message files, the online table for a
// liveness token), taking no sharing lock: nobody opens these files with a stricter sharing mode, and Linux walks
// every lock of a file at each lock call, so 255 openers' sharing locks made every lock and unlock of a delivery
// cost about 25 microseconds instead of 3. Links are refused as by FileOpenNoLink.
int FileOpenKeptNoLink(DosFile& f, const std::string& name);
int FileCreateNewKeptNoLink(DosFile& f, const std::string& name);
