// What the watcher program takes from the chat's files: the node's configuration file, read as the node reads it,
// for its semaphore directory, and the socket's name in that directory.
#include "chat/console_watcher.h"

#include <string>

#include "chat/settings.h"
#include "chat/startup.h"
#include "exchange/shared_files.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// The semaphore directory from the node's configuration file; false (and whyNot said) when there is none.
bool SemaphoreFromConfig(int node, std::string& semaphore, std::string& whyNot) {
  std::string base = ProgramBaseOf(FileExists("here.now"), ParamStr(0));
  std::string config = ConfigFileNameOf(base, std::to_string(node));
  if (!FileExists(config)) {
    whyNot = "no " + config + " here to take the semaphore directory from; start the watch in the door "
             "directory, or name the directory with --sem";
    return false;
  }
  ChatConfig keys;
  try {
    keys = ReadChatConfig(config);
  } catch (const ProgramExit&) {
    whyNot = "cannot read " + config;
    return false;
  }
  WipeText(keys.Password); // only the directory is wanted here
  semaphore = keys.Semaphore;
  if (semaphore.empty()) {
    whyNot = config + " names no SEMAPHORE directory";
    return false;
  }
  return true;
}

std::string SocketFile(const std::string& semaphore, int node) {
  ExchangeSetup(semaphore, 0, static_cast<uint8_t>(node));
  return ConsoleSocketFile(node);
}

} // namespace

WatcherSetup ChatWatcherSetup() { return WatcherSetup{SemaphoreFromConfig, SocketFile}; }
