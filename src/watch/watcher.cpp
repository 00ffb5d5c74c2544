// The watcher process: its command line, the node's frames into this console's cells, this terminal's keys to the
// node, and what the sysop is told at the end. It waits in WaitForEvents like the door, on its terminal and the
// node's socket.
#include "watch/watcher.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/unix_socket.h"
#include "watch/protocol.h"
#include "watch/server.h"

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

const char kUsage[] =
    "usage: natter --watch <node> [--sem <semaphore directory>]\n"
    "  Watches a node whose caller came from the BBS, and works its keys; Ctrl-] leaves the watch.\n";

int Told(const std::string& text, int code) {
  ProcessWriteStderr("natter: " + text + "\n");
  return code;
}

// 1..255 written in digits only; 0 for anything else.
int NodeNumberOf(const std::string& word) {
  if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != std::string::npos) return 0;
  int n = std::stoi(word);
  return n <= 255 ? n : 0;
}

struct WatchLine {
  int node = 0;
  std::string semaphore; // from --sem; empty: from the configuration file
};

bool ParseWatchLine(WatchLine& line) {
  for (int i = 1; i <= ParamCount(); ++i) {
    std::string word = ParamStr(i);
    if (i == ParamCount()) return false; // every switch takes a value
    std::string value = ParamStr(++i);
    if (word == "--watch" && line.node == 0)
      line.node = NodeNumberOf(value);
    else if (word == "--sem" && line.semaphore.empty() && !value.empty())
      line.semaphore = value;
    else
      return false;
  }
  return line.node != 0;
}

int Outcome(WatchEnd end, int node, const std::string& socket) {
  std::string n = "node " + std::to_string(node);
  std::string path = HostPathOf(socket, true);
  switch (end) {
    case WatchEnd::kNodeEnded: return Told(n + " ended its session", kWatchExitDone);
    case WatchEnd::kLeft: return kWatchExitDone;
    case WatchEnd::kNoNode:
      return Told("nothing to watch on " + n + ": no session without a local screen listens at " + path,
                  kWatchExitFailed);
    case WatchEnd::kNotASocket:
      return Told("nothing to watch on " + n + ": " + path + " is " + ConsoleSocketPlaceHolds(path) +
                      ", not a node's socket; no node can listen there until it is moved away",
                  kWatchExitFailed);
    case WatchEnd::kRefused:
      return Told(
          n + " refused the watch (only its own user may watch, " + std::to_string(kMaxWatchers) + " watchers at most)",
          kWatchExitFailed);
    case WatchEnd::kNoAnswer:
      return Told(
          n + " did not show its screen within " + std::to_string(kWatchAnswerMs / 1000) + " seconds; try again",
          kWatchExitFailed);
    case WatchEnd::kOtherUser:
      return Told(path + " belongs to another user; not watched, no key sent", kWatchExitFailed);
    case WatchEnd::kBrokenStream: return Told(n + " sent bytes that are no screen; watch ended", kWatchExitFailed);
    case WatchEnd::kNoTerminal: return Told("--watch needs a terminal", kWatchExitFailed);
  }
  return kWatchExitFailed;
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

bool WatcherRequested() { return ParamStr(1) == "--watch" || ParamStr(1) == "--sem"; }

int WatcherMain(const WatcherSetup& setup) {
  WatchLine line;
  if (!ParseWatchLine(line)) {
    ProcessWriteStderr(kUsage);
    return kWatchExitUsage;
  }
  std::string semaphore = line.semaphore;
  std::string whyNot;
  if (semaphore.empty() && !setup.SemaphoreFromConfig(line.node, semaphore, whyNot))
    return Told(whyNot, kWatchExitFailed);
  if (semaphore.back() != '\\' && semaphore.back() != '/') semaphore += '\\';
  std::string socket = setup.SocketFile(semaphore, line.node);
  return Outcome(WatchConsole(socket), line.node, socket);
}
