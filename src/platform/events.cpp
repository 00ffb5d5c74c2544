// poll() over the keyboard and the watched descriptors.
#include "platform/events.h"

#include <poll.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"

namespace {

constexpr int kMaxWatched = 8;
struct Watched {
  int fds[kMaxWatched] = {};
  int count = 0;
} gWatched;

} // namespace

void EventsWatchFd(int fd) {
  if (fd < 0 || gWatched.count == kMaxWatched) return;
  for (int i = 0; i < gWatched.count; ++i)
    if (gWatched.fds[i] == fd) return;
  gWatched.fds[gWatched.count++] = fd;
}

void EventsUnwatchFd(int fd) {
  for (int i = 0; i < gWatched.count; ++i)
    if (gWatched.fds[i] == fd) {
      gWatched.fds[i] = gWatched.fds[--gWatched.count];
      return;
    }
}

void EventsReset() { gWatched = Watched{}; }

uint32_t WaitForEvents(uint32_t timeoutMs) {
  if (timeoutMs == 0) return 0;
  if (ClockIsFake()) {
    ClockAdvance(timeoutMs);
    return timeoutMs;
  }
  ConsolePresent(); // the sysop sees everything written before the program sleeps
  pollfd fds[kMaxWatched + 1];
  nfds_t n = 0;
  if (gConsoleBackend.inputFd >= 0) fds[n++] = pollfd{gConsoleBackend.inputFd, POLLIN, 0};
  for (int i = 0; i < gWatched.count; ++i) fds[n++] = pollfd{gWatched.fds[i], POLLIN, 0};
  uint64_t start = ClockMillis();
  int rc = poll(fds, n, static_cast<int>(timeoutMs));
  (void)rc;
  uint64_t waited = ClockMillis() - start;
  return static_cast<uint32_t>(waited > timeoutMs ? timeoutMs : waited);
}
