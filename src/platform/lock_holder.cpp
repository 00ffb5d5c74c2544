// A child process that holds a byte-range lock until it is killed.
#include "platform/lock_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace {

// What the child tells its parent, in one byte and, after a failure, the errno in four more.
constexpr char kHeld = 'y', kRefused = 'r', kFailed = 'n';

[[noreturn]] void HoldInChild(int tell, const std::string& host, uint64_t start, uint64_t length) {
  prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the run that made it
  int fd = open(host.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  char word[5] = {kHeld, 0, 0, 0, 0};
  int err = 0;
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    err = errno;
    word[0] = (fd >= 0 && (err == EAGAIN || err == EACCES)) ? kRefused : kFailed;
    for (int i = 0; i < 4; ++i) word[1 + i] = static_cast<char>((static_cast<unsigned>(err) >> (8 * i)) & 0xFF);
  }
  if (write(tell, word, sizeof word) != static_cast<ssize_t>(sizeof word) || word[0] != kHeld) _exit(1);
  for (;;) pause(); // holds the lock until SIGKILL
}

} // namespace

int LockHolderStart(LockHolder& holder, const std::string& name, uint64_t start, uint64_t length) {
  holder = LockHolder{};
  std::string host = HostPathOf(name, true);
  int pipes[2];
  if (pipe2(pipes, O_CLOEXEC) != 0) {
    holder.lastErrno = errno;
    return kDosAccessDenied;
  }
  pid_t pid = fork();
  if (pid < 0) {
    holder.lastErrno = errno;
    close(pipes[0]);
    close(pipes[1]);
    return kDosAccessDenied;
  }
  if (pid == 0) {
    close(pipes[0]);
    HoldInChild(pipes[1], host, start, length);
  }
  close(pipes[1]);
  holder.pid = pid;
  char word[5] = {};
  size_t got = 0;
  struct pollfd p {
    pipes[0], POLLIN, 0
  };
  while (got < sizeof word) {
    int ready = poll(&p, 1, static_cast<int>(kLockHolderAnswerMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = read(pipes[0], word + got, sizeof word - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(pipes[0]);
  if (got >= 1 && word[0] == kHeld) return kDosOk;
  int err = ETIMEDOUT;
  if (got == sizeof word) {
    err = 0;
    for (int i = 0; i < 4; ++i) err |= (static_cast<unsigned char>(word[1 + i]) << (8 * i));
  }
  LockHolderKill(holder);
  holder.lastErrno = err;
  return (got >= 1 && word[0] == kRefused) ? kDosLockViolation : kDosAccessDenied;
}

void LockHolderKill(LockHolder& holder) {
  if (holder.pid <= 0) return;
  kill(holder.pid, SIGKILL);
  while (waitpid(holder.pid, nullptr, 0) < 0 && errno == EINTR) {}
  holder.pid = -1;
}
