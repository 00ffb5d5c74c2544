// A bounded wait for a lock. F_OFD_SETLKW sleeps until the holder unlocks and takes the lock at once; a timer
// interrupts it when the time is up. The timer repeats after its first expiry, so a signal that lands just before
// the call blocks only ends the wait one interval later instead of leaving it unbounded.
#include "platform/lock_wait.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace {

constexpr long kRepeatNanos = 200000; // after the deadline, until the wait has seen it

void LockTimerFired(int) {}

struct LockTimer {
  bool ready = false;
  timer_t id{};
};

// One timer for the process, made at the first wait: its signal has a handler that does nothing and is installed
// without SA_RESTART, so a lock call it interrupts returns EINTR.
LockTimer& Timer() {
  static LockTimer timer = [] {
    LockTimer t;
    const int signal = SIGRTMIN + 1;
    struct sigaction sa {};
    sa.sa_handler = LockTimerFired;
    sigemptyset(&sa.sa_mask);
    if (sigaction(signal, &sa, nullptr) != 0) return t;
    struct sigevent ev {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = signal;
    t.ready = timer_create(CLOCK_MONOTONIC, &ev, &t.id) == 0;
    return t;
  }();
  return timer;
}

bool Arm(const LockTimer& t, uint32_t micros) {
  struct itimerspec when {};
  when.it_value.tv_sec = micros / 1000000;
  when.it_value.tv_nsec = static_cast<long>(micros % 1000000) * 1000L;
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  when.it_interval.tv_nsec = kRepeatNanos;
  return timer_settime(t.id, 0, &when, nullptr) == 0;
}

void Disarm(const LockTimer& t) {
  struct itimerspec off {};
  timer_settime(t.id, 0, &off, nullptr);
}

timespec Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

bool Reached(const timespec& now, const timespec& deadline) {
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

} // namespace

int LockWaitFor(int fd, struct flock& lock, uint32_t micros) {
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EAGAIN && errno != EACCES) return errno;
  if (micros == 0) return EAGAIN;
  LockTimer& timer = Timer();
  if (!timer.ready) return ENOLCK;
  timespec deadline = Now();
  deadline.tv_sec += micros / 1000000;
  deadline.tv_nsec += static_cast<long>(micros % 1000000) * 1000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  if (!Arm(timer, micros)) return ENOLCK;
  int result = EAGAIN;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLKW, &lock) == 0) {
      result = 0;
      break;
    }
    if (errno != EINTR) {
      result = errno;
      break;
    }
    if (Reached(Now(), deadline)) break; // the timer, or another signal past the deadline
  }
  Disarm(timer);
  return result;
}
