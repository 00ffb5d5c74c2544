// The watcher's start: its command line, the node's semaphore directory, and what the sysop is told at the end.
#include "chat/console_watcher.h"

#include <string>

#include "chat/settings.h"
#include "chat/startup.h"
#include "exchange/shared_files.h"
#include "watch/server.h"
#include "platform/files.h"
#include "platform/process.h"
#include "watch/watcher.h"

namespace {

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

// The semaphore directory from the node's configuration file; false (and the sysop told) when there is none.
bool SemaphoreFromConfig(int node, std::string& semaphore, int& code) {
  std::string base = ProgramBaseOf(FileExists("here.now"), ParamStr(0));
  std::string config = ConfigFileNameOf(base, std::to_string(node));
  if (!FileExists(config)) {
    code = Told("no " + config + " here to take the semaphore directory from; start the watch in the door "
                "directory, or name the directory with --sem",
                kWatchExitFailed);
    return false;
  }
  try {
    ReadChatConfig(config);
  } catch (const ProgramExit&) {
    code = Told("cannot read " + config, kWatchExitFailed);
    return false;
  }
  semaphore = gChatSettings.Semaphore;
  if (semaphore.empty()) {
    code = Told(config + " names no SEMAPHORE directory", kWatchExitFailed);
    return false;
  }
  return true;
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
      return Told(n + " refused the watch (only its own user may watch, " + std::to_string(kMaxWatchers) +
                      " watchers at most)",
                  kWatchExitFailed);
    case WatchEnd::kNoAnswer:
      return Told(n + " did not show its screen within " + std::to_string(kWatchAnswerMs / 1000) +
                      " seconds; try again",
                  kWatchExitFailed);
    case WatchEnd::kOtherUser:
      return Told(path + " belongs to another user; not watched, no key sent", kWatchExitFailed);
    case WatchEnd::kBrokenStream: return Told(n + " sent bytes that are no screen; watch ended", kWatchExitFailed);
    case WatchEnd::kNoTerminal: return Told("--watch needs a terminal", kWatchExitFailed);
  }
  return kWatchExitFailed;
}

} // namespace

bool WatcherRequested() { return ParamStr(1) == "--watch" || ParamStr(1) == "--sem"; }

int WatcherMain() {
  WatchLine line;
  if (!ParseWatchLine(line)) {
    ProcessWriteStderr(kUsage);
    return kWatchExitUsage;
  }
  std::string semaphore = line.semaphore;
  int code = kWatchExitFailed;
  if (semaphore.empty() && !SemaphoreFromConfig(line.node, semaphore, code)) return code;
  if (semaphore.back() != '\\' && semaphore.back() != '/') semaphore += '\\';
  ExchangeSetup(semaphore, 0, static_cast<uint8_t>(line.node));
  std::string socket = ConsoleSocketFile(line.node);
  return Outcome(WatchConsole(socket), line.node, socket);
}
