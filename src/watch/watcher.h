// The watcher's side of the console watch (natter --watch <node> [--sem <dir>]): attaches to a node's socket, draws
// the node's screen on this terminal with the terminal backend and sends the keys typed here to the node, where
// they arrive as its local keyboard's. The semaphore directory comes from --sem, or from the node's configuration
// file, found in the current directory as the node finds it.
#pragma once

#include <cstdint>
#include <string>

// How a watch ended, or why it never began.
enum class WatchEnd {
  kNodeEnded,    // the node's session ended (or its process went away)
  kLeft,         // the sysop left with the leave key, or this terminal closed
  kNoNode,       // nothing listens at the socket: no such node, or its session keeps no headless console
  kNotASocket,   // something else stands at the socket's place (a file, a directory): no node can listen there
  kRefused,      // the node turned the watcher away: not allowed to connect, or enough watchers already
  kNoAnswer,     // the node did not show its screen in time
  kOtherUser,    // the socket is another user's: never sent a key
  kBrokenStream, // the node sent bytes that are no frames
  kNoTerminal,   // this program's standard input and output are not a terminal
};

// Ctrl-]: leaves the watch; the node never sees it.
constexpr uint8_t kWatchLeaveKey = 0x1D;
// Milliseconds a node has to show its screen after the watcher connects.
constexpr int kWatchAnswerMs = 5000;

WatchEnd WatchConsole(const std::string& socketName);

// Exit codes of a watch: it ended (the node's session ended or the sysop left), it could not be had, or the
// command line was wrong.
constexpr int kWatchExitDone = 0, kWatchExitFailed = 1, kWatchExitUsage = 2;

// What the watcher program needs of the chat above it: the files a node's configuration names.
struct WatcherSetup {
  // The node's semaphore directory from its configuration file; false when there is none, whyNot then says why.
  bool (*SemaphoreFromConfig)(int node, std::string& semaphore, std::string& whyNot) = nullptr;
  // The DOS name of the node's socket in the semaphore directory (which ends in a backslash or slash).
  std::string (*SocketFile)(const std::string& semaphore, int node) = nullptr;
};

// The command line asks for a watch: its first word is --watch or --sem.
bool WatcherRequested();
// The whole watch, from the command line to the exit code; the sysop is told on standard error how it ended.
int WatcherMain(const WatcherSetup& setup);
