// poll() over the keyboard and the watched descriptors.
#include "platform/events.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr int kMaxWatched = 8;
struct Watched {
  int fds[kMaxWatched] = {};
  short events[kMaxWatched] = {};
  EventsReadyHandler handlers[kMaxWatched] = {};
  int count = 0;
} gWatched;

// What the last wait saw: a descriptor it polled that had nothing to say stays "quiet" for a moment, so that the
// checks right after the wait (a key? the carrier?) need not ask the system again.
constexpr uint64_t kQuietMs = 2;
struct LastWait {
  int quiet[kMaxWatched + 2] = {};
  int count = 0;
  uint64_t at = 0;
} gLast;

// IN_MODIFY for the changes: closing a read/write descriptor raises IN_CLOSE_WRITE even when nothing was written, so
// watching that would let every node's poll wake every other node for ever. The others tell of a file replaced under
// its name (renamed over, removed and made again, its last link gone): the watch then follows the name to the new
// file and keeps watching the old one (former) until the system drops it, as the old file's openers may still write
// to it until they notice. A name that stands for no file at that moment is watched again when it does (lost).
constexpr uint32_t kChangeEvents = IN_MODIFY;
constexpr uint32_t kReplaceEvents = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED;
constexpr int kMaxFileWatches = 8;
struct FileWatches {
  int inotifyFd = -1;
  int wd[kMaxFileWatches] = {};
  int former[kMaxFileWatches] = {};
  std::string path[kMaxFileWatches];
  int count = 0;
  uint32_t changed = 0;
  uint32_t lost = 0;
} gFiles;

EventsHooks gHooks;

// Watches the name of watch i again: a new file there gets the watch, and counts as a change (it may hold what was
// written since it came).
void WatchNameAgain(int i) {
  const int wd = inotify_add_watch(gFiles.inotifyFd, gFiles.path[i].c_str(), kChangeEvents | kReplaceEvents);
  if (wd < 0) {
    gFiles.lost |= 1u << i;
    return;
  }
  gFiles.lost &= ~(1u << i);
  if (wd == gFiles.wd[i]) return;
  if (gFiles.former[i] >= 0 && gFiles.former[i] != wd) inotify_rm_watch(gFiles.inotifyFd, gFiles.former[i]);
  gFiles.former[i] = gFiles.wd[i];
  gFiles.wd[i] = wd;
  gFiles.changed |= 1u << i;
}

// True when the descriptor was read empty.
bool DrainInotify() {
  alignas(inotify_event) char buf[4096];
  uint32_t replaced = 0;
  bool empty = false;
  for (;;) {
    ssize_t n = read(gFiles.inotifyFd, buf, sizeof buf);
    if (n <= 0) {
      empty = n < 0 && errno == EAGAIN;
      break;
    }
    // A read that left room for another event took all there were: no second read to be told so.
    bool all = static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      for (int i = 0; i < gFiles.count; ++i) {
        if (gFiles.wd[i] != e->wd && gFiles.former[i] != e->wd) continue;
        gFiles.changed |= 1u << i;
        if (e->mask & kReplaceEvents) replaced |= 1u << i;
        if ((e->mask & IN_IGNORED) && gFiles.former[i] == e->wd) gFiles.former[i] = -1;
      }
      p += sizeof(inotify_event) + e->len;
    }
    if (all) {
      empty = true;
      break;
    }
  }
  for (int i = 0; i < gFiles.count; ++i)
    if (replaced & (1u << i)) WatchNameAgain(i);
  return empty;
}

// The handlers of the descriptors poll found ready. Each is looked up afresh: a handler may watch or unwatch.
void RunReadyHandlers(const pollfd* fds, nfds_t n) {
  for (nfds_t i = 0; i < n; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    for (int w = 0; w < gWatched.count; ++w)
      if (gWatched.fds[w] == fds[i].fd) {
        if (gWatched.handlers[w]) gWatched.handlers[w](fds[i].fd);
        break;
      }
  }
}

} // namespace

uint32_t EventsWatchFile(const std::string& dosName) {
  if (gFiles.count == kMaxFileWatches) return 0;
  if (gFiles.inotifyFd < 0) gFiles.inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (gFiles.inotifyFd < 0) return 0;
  std::string host = HostPathOf(dosName, true);
  int wd = inotify_add_watch(gFiles.inotifyFd, host.c_str(), kChangeEvents | kReplaceEvents);
  if (wd < 0) return 0;
  for (int i = 0; i < gFiles.count; ++i)
    if (gFiles.wd[i] == wd) return 1u << i;
  gFiles.wd[gFiles.count] = wd;
  gFiles.former[gFiles.count] = -1;
  gFiles.path[gFiles.count] = host;
  return 1u << gFiles.count++;
}

void EventsUnwatchFiles() {
  if (gFiles.inotifyFd >= 0) close(gFiles.inotifyFd);
  gFiles = FileWatches{};
}

uint32_t EventsTakeFileChanges(bool drainNow) {
  // Right after a wait that found the descriptor quiet there is nothing to read; at any other time there may be,
  // also when the program has not waited for a while (keys kept coming).
  if (gFiles.inotifyFd >= 0 && (drainNow || ClockIsFake() || !EventsFdQuiet(gFiles.inotifyFd))) DrainInotify();
  for (int i = 0; i < gFiles.count; ++i)
    if (gFiles.lost & (1u << i)) WatchNameAgain(i);
  uint32_t c = gFiles.changed;
  gFiles.changed = 0;
  return c;
}

void EventsWatchFd(int fd, bool writable) {
  short events = static_cast<short>(POLLIN | (writable ? POLLOUT : 0));
  if (fd < 0) return;
  for (int i = 0; i < gWatched.count; ++i)
    if (gWatched.fds[i] == fd) {
      gWatched.events[i] = events;
      return;
    }
  if (gWatched.count == kMaxWatched) return;
  gWatched.events[gWatched.count] = events;
  gWatched.handlers[gWatched.count] = nullptr;
  gWatched.fds[gWatched.count++] = fd;
}

void EventsOnReady(int fd, EventsReadyHandler onReady) {
  EventsWatchFd(fd);
  for (int i = 0; i < gWatched.count; ++i)
    if (gWatched.fds[i] == fd) gWatched.handlers[i] = onReady;
}

void EventsUnwatchFd(int fd) {
  for (int i = 0; i < gWatched.count; ++i)
    if (gWatched.fds[i] == fd) {
      --gWatched.count;
      gWatched.fds[i] = gWatched.fds[gWatched.count];
      gWatched.events[i] = gWatched.events[gWatched.count];
      gWatched.handlers[i] = gWatched.handlers[gWatched.count];
      return;
    }
}

void EventsSetHooks(const EventsHooks& hooks) { gHooks = hooks; }

void EventsReset() {
  gWatched = Watched{};
  gLast = LastWait{};
  EventsUnwatchFiles();
}

bool EventsFdQuiet(int fd) {
  if (ClockMillis() - gLast.at > kQuietMs) return false;
  for (int i = 0; i < gLast.count; ++i)
    if (gLast.quiet[i] == fd) return true;
  return false;
}

uint32_t WaitForEvents(uint32_t timeoutMs, bool wakeOnFileChange) {
  if (timeoutMs == 0) return 0;
  if (ClockIsFake()) {
    if (gFiles.inotifyFd >= 0) DrainInotify();
    if (wakeOnFileChange && gFiles.changed != 0) return 0;
    ClockAdvance(timeoutMs);
    return timeoutMs;
  }
  if (gHooks.beforeSleep) gHooks.beforeSleep(); // the sysop sees everything written before the program sleeps
  pollfd fds[kMaxWatched + 2];
  nfds_t n = 0;
  int keyboardAt = -1;
  const int keyboardFd = gHooks.keyboardFd ? gHooks.keyboardFd() : -1;
  if (keyboardFd >= 0) {
    keyboardAt = static_cast<int>(n);
    fds[n++] = pollfd{keyboardFd, POLLIN, 0};
  }
  for (int i = 0; i < gWatched.count; ++i) fds[n++] = pollfd{gWatched.fds[i], gWatched.events[i], 0};
  int inotifyAt = -1;
  if (gFiles.inotifyFd >= 0) {
    if (wakeOnFileChange && gFiles.changed != 0) return 0; // a change not yet taken ends the idle wait at once
    inotifyAt = static_cast<int>(n);
    fds[n++] = pollfd{gFiles.inotifyFd, POLLIN, 0};
  }
  uint64_t start = ClockMillis();
  int rc = poll(fds, n, static_cast<int>(timeoutMs));
  // The change descriptor read empty here counts as quiet, as if the wait had found nothing on it.
  if (rc > 0 && inotifyAt >= 0 && (fds[inotifyAt].revents & POLLIN) && DrainInotify()) fds[inotifyAt].revents = 0;
  // A signal (rc < 0: a hang-up, a resize) tells nothing about the descriptors: nothing counts as quiet then.
  gLast.count = 0;
  gLast.at = ClockMillis();
  if (rc >= 0)
    for (nfds_t i = 0; i < n; ++i)
      if (fds[i].revents == 0) gLast.quiet[gLast.count++] = fds[i].fd;
  // A terminal that hung up stays readable for ever: it is marked closed and waited on no more.
  if (rc > 0 && keyboardAt >= 0 && (fds[keyboardAt].revents & (POLLHUP | POLLERR | POLLNVAL)) && gHooks.keyboardHungUp)
    gHooks.keyboardHungUp();
  if (rc > 0) RunReadyHandlers(fds, n);
  uint64_t waited = ClockMillis() - start;
  return static_cast<uint32_t>(waited > timeoutMs ? timeoutMs : waited);
}
