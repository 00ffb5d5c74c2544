// The watcher process: the node's frames into this console's cells, this terminal's keys to the node. It waits
// in WaitForEvents like the door, on its terminal and the node's socket.
#include "watch/watcher.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "pc/console.h"
#include "platform/events.h"
#include "platform/files.h"
#include "pc/keyboard.h"
#include "platform/process.h"
#include "platform/unix_socket.h"
#include "watch/protocol.h"

namespace {

constexpr size_t kReadChunk = 16384;

struct WatcherSide {
  int fd = -1;
  FrameReader reader;
  WatchedScreen screen;
  bool over = false; // the stream ended
  WatchEnd end = WatchEnd::kNodeEnded;
} gSide;

void ShowScreen() {
  std::memcpy(gConsole.cells, gSide.screen.cells, kScreenBytes);
  gConsole.cursorX = gSide.screen.cursorX;
  gConsole.cursorY = gSide.screen.cursorY;
  gConsole.cursorVisible = gSide.screen.cursorVisible;
}

// Reads what the node sent; false when the stream is over (gSide.end says how).
bool ReadFrames() {
  char buf[kReadChunk];
  ssize_t n = recv(gSide.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n <= 0) {
    gSide.end = gSide.reader.sawScreen ? WatchEnd::kNodeEnded : WatchEnd::kRefused;
    return false;
  }
  if (FramesApply(gSide.reader, buf, static_cast<size_t>(n), gSide.screen) == kFramesBad) {
    gSide.end = WatchEnd::kBrokenStream;
    return false;
  }
  return true;
}

void OnNodeReady(int) {
  if (gSide.over) return;
  if (!ReadFrames()) {
    gSide.over = true;
    EventsUnwatchFd(gSide.fd);
    return;
  }
  if (gSide.reader.sawScreen) ShowScreen();
}

// Waits for the node's first frame, the whole screen.
WatchEnd AwaitScreen() {
  uint64_t until = ClockMillis() + kWatchAnswerMs;
  while (!gSide.reader.sawScreen) {
    uint64_t now = ClockMillis();
    if (now >= until || ProcessEndSignalled()) return WatchEnd::kNoAnswer;
    pollfd p{gSide.fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(until - now)) > 0 && !ReadFrames()) return gSide.end;
  }
  return WatchEnd::kNodeEnded;
}

// The keys typed since the last turn, as the keyboard queue holds them; leave is set by the leave key.
std::string TypedKeys(bool& leave) {
  std::string keys;
  while (!leave && KeyboardHit()) {
    uint8_t b = KeyboardRead();
    if (b == 0) {
      keys += '\0';
      keys += static_cast<char>(KeyboardRead());
    } else if (b == kWatchLeaveKey) {
      leave = true;
    } else {
      keys += static_cast<char>(b);
    }
  }
  return keys;
}

bool SendAll(const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = send(gSide.fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

WatchEnd Watch() {
  for (;;) {
    WaitForEvents(1000); // draws what the node sent, then sleeps until the node or a key has news
    if (gSide.over) return gSide.end;
    if (ConsoleInputClosed() || ProcessEndSignalled()) return WatchEnd::kLeft;
    bool leave = false;
    std::string keys = TypedKeys(leave);
    if (!keys.empty() && !SendAll(keys)) return WatchEnd::kNodeEnded;
    if (leave) return WatchEnd::kLeft;
  }
}

} // namespace

WatchEnd WatchConsole(const std::string& socketName) {
  gSide = WatcherSide{};
  std::string host = HostPathOf(socketName, true);
  struct stat st {};
  // A link there is one a node starting would replace; anything else but a socket it leaves alone.
  if (lstat(host.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return WatchEnd::kNoNode;
  if (!S_ISSOCK(st.st_mode)) return WatchEnd::kNotASocket;
  // The sysop's keys go only to a node of the sysop's own user: the semaphore directory is shared with a group,
  // and a socket planted there by someone else must not collect them.
  if (st.st_uid != geteuid()) return WatchEnd::kOtherUser;
  gSide.fd = UnixConnect(host);
  if (gSide.fd < 0) return errno == EACCES || errno == EPERM ? WatchEnd::kRefused : WatchEnd::kNoNode;
  WatchEnd end = UnixPeerIsOwnUser(gSide.fd) ? AwaitScreen() : WatchEnd::kOtherUser;
  if (end == WatchEnd::kNodeEnded) {
    ConsoleReset();
    ShowScreen();
    if (ConsoleAttachTerminal()) {
      EventsOnReady(gSide.fd, OnNodeReady);
      end = Watch();
      EventsUnwatchFd(gSide.fd);
      ConsoleShutdown(false);
      // The terminal is given back; the node's last screen stays on it as text, for the sysop to read.
      if (end == WatchEnd::kNodeEnded) ConsoleShutdown(true);
    } else {
      end = WatchEnd::kNoTerminal;
    }
  }
  close(gSide.fd);
  gSide = WatcherSide{};
  return end;
}
