// DOS-style file services on Linux. Sharing modes are emulated with open-file-description locks on one byte far
// past any data: deny-none holds it shared, every other sharing mode holds it exclusively, so a deny-all or
// compatibility open conflicts with every other open of the file, as under DOS with SHARE loaded. OFD locks,
// unlike classic POSIX locks, are not dropped when some other descriptor of the same file is closed.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "platform/lock_wait.h"
#include "platform/process.h"

FileFaults gFileFaults;

namespace {

constexpr off_t kShareLockOffset = off_t{1} << 62;

bool PathPresent(const std::string& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0;
}

std::string ParentOf(const std::string& p) {
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

int DosErrorOf(int err, const std::string& hostPath) {
  switch (err) {
    case ENOENT: {
      struct stat st {};
      std::string parent = ParentOf(hostPath);
      return (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? kDosFileNotFound : kDosPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG: return kDosPathNotFound;
    case EMFILE:
    case ENFILE: return kDosTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // past the size the system lets this process write: as full as a disk gets for it
      return kDosDiskFull;
    case EBADF: return kDosInvalidHandle;
    default: return kDosAccessDenied;
  }
}

// Finds an entry of dir whose name equals name without regard to case.
bool MatchInDirectory(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      *found = e->d_name;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

// The byte range [start, start + length) as a lock request of the given type.
struct flock RangeLock(short type, uint64_t start, uint64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  return fl;
}

int SetShareLock(int fd, int accmode, uint8_t mode) {
  bool exclusive = (mode & 0x70) != kShareDenyNone;
  short type = exclusive ? F_WRLCK : F_RDLCK;
  // A descriptor can only take the lock type its access allows; such opens go unguarded.
  if ((type == F_WRLCK && accmode == O_RDONLY) || (type == F_RDLCK && accmode == O_WRONLY)) return kDosOk;
  struct flock fl = RangeLock(type, kShareLockOffset, 1);
  if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return kDosOk;
  return (errno == EAGAIN || errno == EACCES) ? kDosSharingViolation : kDosAccessDenied;
}

bool InjectedFailure(int& counter, int failAt) {
  ++counter;
  return failAt != 0 && counter == failAt;
}

// Files are created rw-rw---- (the umask still applies): the shared files hold table passwords and private lines,
// which the BBS's group needs and other local users do not.
constexpr mode_t kCreateMode = 0660;

int OpenWith(DosFile& f, const std::string& name, uint8_t mode, bool create, bool exclusive = false,
             bool noLink = false, bool guarded = true) {
  FileClose(f);
  f.position = 0;
  f.lastErrno = 0;
  f.name = name;
  const int from = gFileFaults.failOpenAt;
  if (++gFileFaults.opens >= from && from != 0 && gFileFaults.opens < from + gFileFaults.failOpens)
    return gFileFaults.failError;
  // An existing file is opened by the name as written first; only a name that is not there is looked up
  // without regard to case (a create looks first, so that it empties the file DOS would find).
  f.hostPath = HostPathOf(name, create);
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0) | (exclusive ? O_EXCL : 0) | (noLink ? O_NOFOLLOW : 0);
  int fd = open(f.hostPath.c_str(), flags, kCreateMode);
  if (fd < 0 && errno == ENOENT) {
    std::string resolved = HostPathOf(name, true);
    if (resolved != f.hostPath) {
      f.hostPath = resolved;
      fd = open(f.hostPath.c_str(), flags, kCreateMode);
    }
  }
  int accmode = O_RDWR;
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // Fall back to the access the mode asks for (a read-only file may still be read).
    int access = mode & 0x07;
    accmode = access == kAccessRead ? O_RDONLY : access == kAccessWrite ? O_WRONLY : O_RDWR;
    if (accmode != O_RDWR)
      fd = open(f.hostPath.c_str(), accmode | O_CLOEXEC | (create ? O_CREAT : 0) | (noLink ? O_NOFOLLOW : 0),
                kCreateMode);
  }
  if (fd < 0) {
    f.lastErrno = errno;
    return errno == EEXIST ? kDosFileExists : DosErrorOf(errno, f.hostPath);
  }
  int share = guarded ? SetShareLock(fd, accmode, mode) : kDosOk;
  if (share != kDosOk) {
    f.lastErrno = errno;
    close(fd);
    return share;
  }
  if (create && ftruncate(fd, 0) != 0) {
    f.lastErrno = errno;
    close(fd);
    return DosErrorOf(errno, f.hostPath);
  }
  f.fd = fd;
  return kDosOk;
}

} // namespace

std::string HostPathOf(const std::string& dosName, bool existing) {
  std::string p = dosName;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) p.erase(0, 2);
  if (!existing || p.empty() || PathPresent(p)) return p;

  std::string out = p[0] == '/' ? "/" : "";
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string part = p.substr(i, j - i);
    if (!part.empty()) {
      std::string candidate = out + part;
      std::string match;
      if (part != "." && part != ".." && !PathPresent(candidate) && MatchInDirectory(out, part, &match))
        candidate = out + match;
      out = candidate;
      if (j < p.size()) out += '/';
    }
    i = j + 1;
  }
  if (!p.empty() && p.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

int FileOpen(DosFile& f, const std::string& name, uint8_t mode) { return OpenWith(f, name, mode, false); }

int FileCreate(DosFile& f, const std::string& name, uint8_t mode) { return OpenWith(f, name, mode, true); }

int FileCreateNew(DosFile& f, const std::string& name, uint8_t mode) { return OpenWith(f, name, mode, true, true); }

int FileOpenNoLink(DosFile& f, const std::string& name, uint8_t mode) {
  return OpenWith(f, name, mode, false, false, true);
}

int FileCreateNewNoLink(DosFile& f, const std::string& name, uint8_t mode) {
  return OpenWith(f, name, mode, true, true, true);
}

int FileOpenKeptNoLink(DosFile& f, const std::string& name) {
  return OpenWith(f, name, kModeDenyNone, false, false, true, false);
}

int FileCreateNewKeptNoLink(DosFile& f, const std::string& name) {
  return OpenWith(f, name, kModeDenyNone, true, true, true, false);
}

int FileCreateNoLink(DosFile& f, const std::string& name, uint8_t mode) {
  int rc = OpenWith(f, name, mode, true, false, true);
  if (rc != kDosAccessDenied || f.lastErrno != ELOOP) return rc;
  // A link stands where this file belongs: the link goes (never what it points to) and the file is made anew.
  if (unlink(f.hostPath.c_str()) != 0) return rc;
  return OpenWith(f, name, mode, true, true, true);
}

int FileErase(const std::string& name) {
  std::string host = HostPathOf(name, false);
  if (unlink(host.c_str()) == 0) return kDosOk;
  return DosErrorOf(errno, host);
}

int FileRename(const std::string& from, const std::string& to) {
  const std::string source = HostPathOf(from, true);
  if (rename(source.c_str(), HostPathOf(to, false).c_str()) == 0) return kDosOk;
  return DosErrorOf(errno, source);
}

bool FileExistsExactly(const std::string& name) {
  const std::string p = HostPathOf(name, false);
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return PathPresent(p);
  // The directory as found (one look when it is there as written), the file's own name exactly.
  return PathPresent(HostPathOf(p.substr(0, slash), true) + "/" + p.substr(slash + 1));
}

bool FileOthersMayRead(const std::string& name) {
  struct stat st;
  return stat(HostPathOf(name, true).c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

int FileRead(DosFile& f, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (f.fd < 0) return kDosInvalidHandle;
  if (InjectedFailure(gFileFaults.reads, gFileFaults.failReadAt)) return gFileFaults.failError;
  if (gFileFaults.shortReadAt != 0 && gFileFaults.reads >= gFileFaults.shortReadAt &&
      gFileFaults.reads < gFileFaults.shortReadAt + gFileFaults.shortReads)
    return kDosOk;
  auto* p = static_cast<uint8_t*>(buffer);
  while (*done < count) {
    ssize_t n = pread(f.fd, p + *done, count - *done, static_cast<off_t>(f.position));
    if (n < 0) {
      if (errno == EINTR) continue;
      f.lastErrno = errno;
      return DosErrorOf(errno, f.hostPath);
    }
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
    f.position += static_cast<uint64_t>(n);
  }
  return kDosOk;
}

int FileWrite(DosFile& f, const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (f.fd < 0) return kDosInvalidHandle;
  if (InjectedFailure(gFileFaults.writes, gFileFaults.failWriteAt)) return gFileFaults.failError;
  auto* p = static_cast<const uint8_t*>(buffer);
  while (*done < count) {
    ssize_t n = pwrite(f.fd, p + *done, count - *done, static_cast<off_t>(f.position));
    if (n < 0) {
      if (errno == EINTR) continue;
      f.lastErrno = errno;
      return DosErrorOf(errno, f.hostPath);
    }
    *done += static_cast<uint32_t>(n);
    f.position += static_cast<uint64_t>(n);
  }
  return kDosOk;
}

int FileSeek(DosFile& f, uint64_t position) {
  if (f.fd < 0) return kDosInvalidHandle;
  f.position = position;
  return kDosOk;
}

int FileSize(DosFile& f, uint64_t* size) {
  bool named = false;
  return FileSizeNamed(f, size, &named);
}

int FileTruncate(DosFile& f) {
  if (f.fd < 0) return kDosInvalidHandle;
  if (ftruncate(f.fd, static_cast<off_t>(f.position)) != 0) {
    f.lastErrno = errno;
    return DosErrorOf(errno, f.hostPath);
  }
  return kDosOk;
}

int FileClose(DosFile& f) {
  if (f.fd < 0) return kDosInvalidHandle;
  int rc = close(f.fd); // closing the description releases its locks
  f.fd = -1;
  if (rc != 0 && errno != EINTR) {
    f.lastErrno = errno;
    return DosErrorOf(errno, f.hostPath);
  }
  return kDosOk;
}

int FileLock(DosFile& f, uint64_t start, uint64_t length, bool exclusive) {
  if (f.fd < 0) return kDosInvalidHandle;
  struct flock fl = RangeLock(exclusive ? F_WRLCK : F_RDLCK, start, length);
  if (fcntl(f.fd, F_OFD_SETLK, &fl) == 0) return kDosOk;
  f.lastErrno = errno;
  return (errno == EAGAIN || errno == EACCES) ? kDosLockViolation : kDosAccessDenied;
}

int FileLockTest(DosFile& f, uint64_t start, uint64_t length, bool exclusive) {
  if (f.fd < 0) return kDosInvalidHandle;
  struct flock fl = RangeLock(exclusive ? F_WRLCK : F_RDLCK, start, length);
  if (fcntl(f.fd, F_OFD_GETLK, &fl) != 0) {
    f.lastErrno = errno;
    return kDosAccessDenied;
  }
  return fl.l_type == F_UNLCK ? kDosOk : kDosLockViolation;
}

int FileUnlock(DosFile& f, uint64_t start, uint64_t length) {
  if (f.fd < 0) return kDosInvalidHandle;
  struct flock fl = RangeLock(F_UNLCK, start, length);
  return fcntl(f.fd, F_OFD_SETLK, &fl) == 0 ? kDosOk : kDosAccessDenied;
}

int FileGetAttributes(const std::string& name, uint8_t* attributes) {
  *attributes = 0;
  std::string host = HostPathOf(name, true);
  struct stat st {};
  if (host.empty() || stat(host.c_str(), &st) != 0) return DosErrorOf(host.empty() ? ENOENT : errno, host);
  uint8_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (access(host.c_str(), W_OK) != 0) a |= kAttrReadOnly;
  *attributes = a;
  return kDosOk;
}

namespace {

FileStamp StampFrom(const struct stat& st) {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = static_cast<uint64_t>(st.st_size);
  s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

} // namespace

int FileStampOf(DosFile& f, FileStamp* stamp) {
  struct stat st {};
  if (f.fd < 0 || fstat(f.fd, &st) != 0) return kDosInvalidHandle;
  *stamp = StampFrom(st);
  return kDosOk;
}

int FileStampOfName(const std::string& name, FileStamp* stamp) {
  struct stat st {};
  std::string host = HostPathOf(name, false);
  if (stat(host.c_str(), &st) != 0) {
    host = HostPathOf(name, true);
    if (stat(host.c_str(), &st) != 0) return DosErrorOf(errno, host);
  }
  *stamp = StampFrom(st);
  return kDosOk;
}

namespace {

// Whether a file system type (statfs's f_type) is a local disk's, where stamps, sizes and lock waits behave.
bool TypeIsLocal(unsigned long type) {
  switch (type) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x5346414FUL: // AFS
    case 0x00C36400UL: // Ceph
    case 0x01021997UL: // 9P
    case 0x73757245UL: // Coda
      return false;
    default: return true;
  }
}

bool DescriptorIsLocal(int fd) {
  if (gFileFaults.remoteFiles) return false;
  struct statfs fs {};
  return fstatfs(fd, &fs) == 0 && TypeIsLocal(static_cast<unsigned long>(fs.f_type));
}

} // namespace

std::string HostFullPath(const std::string& dosName) {
  std::string host = HostPathOf(dosName, true);
  if (char* full = realpath(host.empty() ? "." : host.c_str(), nullptr)) {
    host = full;
    free(full);
  }
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

bool FileIsLocal(const std::string& name) {
  if (gFileFaults.remoteFiles) return false;
  struct statfs fs {};
  if (statfs(HostPathOf(name, true).c_str(), &fs) != 0) return false;
  return TypeIsLocal(static_cast<unsigned long>(fs.f_type));
}

int FileSizeOf(const std::string& name, uint64_t* size) {
  *size = 0;
  FileStamp stamp;
  int rc = FileStampOfName(name, &stamp);
  *size = stamp.size;
  return rc;
}

bool HostFileExists(const std::string& dosName) { return PathPresent(HostPathOf(dosName, true)); }

bool DosRefused(int rc) { return rc == kDosLockViolation || rc == kDosSharingViolation; }

void RetryPause() { DelayMicros(kRetryPauseMicros); }

void RetryPause(const RetryPace& pace) {
  if (pace.realTime)
    DelayMicros(pace.pauseMs * 1000);
  else
    Delay(pace.pauseMs);
}

int FileLockWithin(DosFile& f, uint64_t start, uint64_t length, bool exclusive, int tries) {
  const auto oneByOne = [&](int count) {
    return RetryShared(count, OnOtherError::Stop, [&] { return FileLock(f, start, length, exclusive); });
  };
  // The fake clock counts pauses, and tests built on it expect them: there the tries are made one by one.
  if (ClockIsFake() || tries <= 1 || f.fd < 0) return oneByOne(tries);
  const int first = FileLock(f, start, length, exclusive);
  if (first != kDosLockViolation) return first;
  // Off a local disk a lock request is never left waiting for a signal to end it: a GlusterFS brick stops answering
  // every client when a blocking request is interrupted while another client holds the lock, and other network
  // file systems are no better tested. There the rest of the tries go one by one, each a request that returns.
  if (!DescriptorIsLocal(f.fd)) {
    RetryPause();
    return oneByOne(tries - 1);
  }
  // On a local disk a refused lock waits in the lock call for its holder, as long as the tries' pauses would take,
  // and is taken the moment the holder lets go: a node woken by a sender's write, while the sender still holds the
  // lock, gets its records as soon as the sender unlocks instead of a pause later.
  ++gFileFaults.lockWaits;
  struct flock fl = RangeLock(exclusive ? F_WRLCK : F_RDLCK, start, length);
  int err = LockWaitFor(f.fd, fl, static_cast<uint32_t>(tries - 1) * kRetryPauseMicros);
  if (err == 0) return kDosOk;
  if (err == EAGAIN || err == EACCES) return kDosLockViolation;
  // A file system that cannot wait for a lock (or no timer): the tries one by one.
  return oneByOne(tries);
}

void FileFail(DosFile& f, int rc, int code, const std::string& what) {
  std::string name = f.name;
  FileClose(f);
  RunError(rc != kDosOk ? rc : code, what + " " + name);
}

namespace {

std::string WithoutTrailingBackslash(std::string s) {
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

} // namespace

bool FileExists(const std::string& name) {
  uint8_t attributes = 0;
  return FileGetAttributes(WithoutTrailingBackslash(name), &attributes) == kDosOk;
}

bool DirExists(const std::string& path) {
  std::string p = WithoutTrailingBackslash(path);
  if (p.size() == 2 && p[1] == ':') p += '\\';
  uint8_t attributes = 0;
  return FileGetAttributes(p, &attributes) == kDosOk && (attributes & kAttrDirectory) != 0;
}

int FileSizeNamed(DosFile& f, uint64_t* size, bool* named) {
  *size = 0;
  *named = false;
  if (f.fd < 0) return kDosInvalidHandle;
  struct stat st {};
  if (fstat(f.fd, &st) != 0) {
    f.lastErrno = errno;
    return DosErrorOf(errno, f.hostPath);
  }
  *size = static_cast<uint64_t>(st.st_size);
  *named = st.st_nlink > 0;
  return kDosOk;
}
