// The node's side of the console watch: the listening socket, the watchers attached to it, what each has been
// shown, and the keys they send. Nothing blocks while the session runs: a watcher that reads slowly gets the
// changes once it has taken what was sent before, measured against what it was last shown, so nothing is lost and
// nothing piles up.
#include "watch/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/unix_socket.h"
#include "watch/protocol.h"

namespace {

// The last screen may wait this many times 20 ms for a watcher to take it when the node ends.
constexpr int kFarewellWaits = 10;
// A watcher's keys go into the keyboard queue a few at a time, as the door reads them: the rest wait in its
// socket, and go with the watcher when it leaves, so that a paste it left behind never holds up the caller.
constexpr size_t kKeysAhead = 16;

struct Watcher {
  int fd = -1;
  WatchedScreen shown; // what the frames sent so far show
  std::string unsent;  // the end of a frame the socket did not take yet
  WatcherKeys keys;
};

struct ConsoleWatch {
  int listenFd = -1;
  std::string hostPath;
  dev_t device = 0; // the socket file this node made, so that it never removes another process's
  ino_t inode = 0;
  Watcher watchers[kMaxWatchers];
  int count = 0;
  void (*pumpBefore)() = nullptr; // the keyboard pump in place before the first watcher came
} gWatch;

void TakeKeys(int index, short revents);

// Sends what the socket takes now; false when the watcher is gone.
bool Flush(Watcher& w) {
  while (!w.unsent.empty()) {
    ssize_t n = send(w.fd, w.unsent.data(), w.unsent.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      w.unsent.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// left: the watcher went (its own doing, or its socket failed), not let go by the node at its end.
void Drop(int index, bool left = true) {
  Watcher& w = gWatch.watchers[index];
  EventsUnwatchFd(w.fd);
  close(w.fd);
  if (index != gWatch.count - 1) gWatch.watchers[index] = std::move(gWatch.watchers[gWatch.count - 1]);
  gWatch.watchers[gWatch.count - 1] = Watcher{};
  if (--gWatch.count > 0) return;
  gKeyboardPump = gWatch.pumpBefore;
  if (left && gConsoleWatchAllLeft) gConsoleWatchAllLeft();
}

int IndexOf(int fd) {
  for (int i = 0; i < gWatch.count; ++i)
    if (gWatch.watchers[i].fd == fd) return i;
  return -1;
}

// While someone watches, a key check also looks for their keys: the door checks for keys in places that do not
// wait in poll() (pauses, the gaps between the keys of an escape sequence), and a watcher's key must reach it
// there as a local one does.
void PumpWatchers() {
  if (gWatch.pumpBefore) gWatch.pumpBefore();
  pollfd fds[kMaxWatchers];
  int n = gWatch.count;
  bool maybe = false; // right after a wait that found every watcher silent, nothing need be asked
  for (int i = 0; i < n; ++i) {
    fds[i] = pollfd{gWatch.watchers[i].fd, POLLIN | POLLRDHUP, 0};
    maybe = maybe || !EventsFdQuiet(fds[i].fd);
  }
  if (!maybe || poll(fds, static_cast<nfds_t>(n), 0) <= 0) return;
  for (int i = n - 1; i >= 0; --i) // from the end: a watcher dropped moves the last one into its place
    if (fds[i].revents != 0) TakeKeys(i, fds[i].revents);
}

void OnWatcherReady(int fd) {
  int index = IndexOf(fd);
  if (index < 0) return;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) > 0) TakeKeys(index, p.revents);
}

// Takes the keys the queue has room for, up to a few; a watcher that has gone is dropped with whatever it sent
// that was not taken yet.
void TakeKeys(int index, short revents) {
  Watcher& w = gWatch.watchers[index];
  if ((revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    Drop(index);
    return;
  }
  uint8_t buf[kKeysAhead];
  ssize_t n = recv(w.fd, buf, sizeof buf, MSG_DONTWAIT | MSG_PEEK);
  if (n > 0) {
    size_t taken = WatcherKeysTake(w.keys, buf, static_cast<size_t>(n));
    if (taken > 0) recv(w.fd, buf, taken, MSG_DONTWAIT); // the bytes peeked at, taken now
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  Drop(index); // the watcher left (or its socket failed)
}

void Attach(int fd) {
  if (gWatch.count == kMaxWatchers || !UnixPeerIsOwnUser(fd)) {
    close(fd); // another user's process, or one watcher too many: it learns nothing
    return;
  }
  Watcher& w = gWatch.watchers[gWatch.count];
  w = Watcher{};
  w.fd = fd;
  w.shown = WatchedScreenOf(gConsole);
  w.unsent = EncodeScreenFrame(w.shown);
  if (!Flush(w)) {
    close(fd);
    w = Watcher{};
    return;
  }
  if (gWatch.count++ == 0) {
    gWatch.pumpBefore = gKeyboardPump;
    gKeyboardPump = PumpWatchers;
  }
  EventsOnReady(fd, OnWatcherReady);
}

void OnListenReady(int) {
  for (;;) {
    int fd = accept4(gWatch.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    Attach(fd);
  }
}

void CloseAll(bool farewell) {
  if (farewell) {
    ConsoleWatchPresent();
    for (int i = 0; i < gWatch.count; ++i) {
      Watcher& w = gWatch.watchers[i];
      for (int wait = 0; wait < kFarewellWaits && Flush(w) && !w.unsent.empty(); ++wait) {
        pollfd p{w.fd, POLLOUT, 0};
        poll(&p, 1, 20);
      }
    }
  }
  while (gWatch.count > 0) Drop(gWatch.count - 1, false);
  if (gWatch.listenFd >= 0) {
    EventsUnwatchFd(gWatch.listenFd);
    close(gWatch.listenFd);
    struct stat st {};
    // A newer process on this node may have put its own socket in the place: that one stays.
    if (lstat(gWatch.hostPath.c_str(), &st) == 0 && st.st_dev == gWatch.device && st.st_ino == gWatch.inode)
      unlink(gWatch.hostPath.c_str());
  }
  ConsoleRemovePresenter(ConsoleWatchPresent);
  gWatch = ConsoleWatch{};
}

} // namespace

void (*gConsoleWatchAllLeft)() = nullptr;

std::string ConsoleSocketPlaceHolds(const std::string& hostPath) {
  struct stat st {};
  if (lstat(hostPath.c_str(), &st) != 0 || S_ISSOCK(st.st_mode)) return "";
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  return "a device";
}

bool ConsoleWatchOpen(const std::string& socketName, std::string* whyNot) {
  ConsoleWatchReset();
  std::string host = HostPathOf(socketName, true);
  auto fail = [&](const std::string& why) {
    if (whyNot) *whyNot = why;
    return false;
  };
  struct stat st {};
  // A socket left by a node that died, or a link, is removed (a link itself, never what it points to); anything
  // else in the place is not ours to remove: a sysop's file, or another program's.
  if (lstat(host.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) && !S_ISLNK(st.st_mode))
      return fail(host + " is " + ConsoleSocketPlaceHolds(host) + ", not a socket; left as it is");
    if (unlink(host.c_str()) != 0) return fail("cannot remove the old socket " + host + ": " + std::strerror(errno));
  }
  int fd = UnixListen(host, kMaxWatchers);
  if (fd < 0) return fail("cannot listen at " + host + ": " + std::strerror(errno));
  if (lstat(host.c_str(), &st) != 0) {
    int error = errno;
    close(fd);
    return fail("cannot listen at " + host + ": " + std::strerror(error));
  }
  gWatch.listenFd = fd;
  gWatch.hostPath = host;
  gWatch.device = st.st_dev;
  gWatch.inode = st.st_ino;
  EventsOnReady(fd, OnListenReady);
  ConsoleAddPresenter(ConsolePresenter{ConsoleWatchPresent, ConsoleWatchClose});
  return true;
}

void ConsoleWatchPresent() {
  if (gWatch.count == 0) return;
  WatchedScreen now = WatchedScreenOf(gConsole);
  for (int i = 0; i < gWatch.count;) {
    Watcher& w = gWatch.watchers[i];
    bool alive = Flush(w);
    if (alive && w.unsent.empty()) {
      w.unsent = EncodeChangesFrame(w.shown, now);
      w.shown = now;
      alive = Flush(w);
    }
    if (alive)
      ++i;
    else
      Drop(i);
  }
}

size_t WatcherKeysTake(WatcherKeys& keys, const uint8_t* bytes, size_t count) {
  std::string decoded;
  const size_t taken = WatcherKeysDecode(keys, bytes, count, KeyboardRoom(), decoded);
  for (size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] == 0)
      KeyboardPushExtended(static_cast<uint8_t>(decoded[++i]));
    else
      KeyboardPush(static_cast<uint8_t>(decoded[i]));
  }
  return taken;
}

void ConsoleWatchClose() { CloseAll(true); }
void ConsoleWatchReset() { CloseAll(false); }
int ConsoleWatchers() { return gWatch.count; }
bool ConsoleWatchOpened() { return gWatch.listenFd >= 0; }
