// The fuzz targets' common ground. The program names its files relative to the current directory, so each fuzzing
// process runs its inputs in a temporary directory of its own.
#include "support/harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "chat/settings.h"
#include "chat/watch.h"
#include "doorkit/io/output.h"
#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "exchange/shared_files.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/clock.h"
#include "reset_all.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClosingEnters = 16;
constexpr uint8_t kEnter = 13;
const ClockTime kStart{2026, 12, 20, 10, 0, 0, 0};

std::string gWorkDir, gHomeDir;
bool gShowScreen = false; // NATTER_FUZZ_SHOW set: the local screen after each input, to see what an input does

struct TypedKeys {
  std::string keys;
  size_t at = 0;
  int enters = 0;
  bool remote = false;
} gTyped;

bool TypedWaiting() { return gTyped.at < gTyped.keys.size() || gTyped.enters > 0; }

uint8_t NextTyped() {
  if (gTyped.at < gTyped.keys.size()) return static_cast<uint8_t>(gTyped.keys[gTyped.at++]);
  --gTyped.enters;
  return kEnter;
}

// One key at a time, and only when the queue is empty, as a person types.
void PumpKeyboard() {
  if (!gTyped.remote && TypedWaiting()) KeyboardPush(NextTyped());
}

// The quiet driver: a port that opens, swallows what is sent and serves the typed keys.
uint8_t QuietOpen(uint8_t) { return 0x1B; }
void QuietSend(uint8_t) {}
uint8_t QuietReceive() { return gTyped.remote && TypedWaiting() ? NextTyped() : 0; }
bool QuietCarrier() { return !gTyped.remote || TypedWaiting(); } // a caller who has typed everything hangs up
bool QuietCharReady() { return gTyped.remote && TypedWaiting(); }
void QuietLockBaud(int32_t) {}
void QuietFlush() {}
void QuietPurge() {}
void QuietClose() {}
std::string QuietName() { return "Fuzz quiet driver"; }
constexpr ComDriverOps kQuiet = {QuietOpen,     QuietSend,  QuietReceive, QuietCarrier, QuietCharReady,
                                 QuietLockBaud, QuietFlush, QuietPurge,   QuietClose,   QuietName};

void RemoveWorkDir() {
  if (gWorkDir.empty()) return;
  std::error_code ec;
  fs::remove_all(gWorkDir, ec);
}

void EmptyWorkDir() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(gWorkDir, ec)) fs::remove_all(entry.path(), ec);
}

void Type(std::string_view keys, bool remote) {
  gTyped.keys.assign(keys);
  gTyped.at = 0;
  gTyped.enters = kClosingEnters;
  gTyped.remote = remote;
}

void SessionClock(DoorSession& s, int16_t minutes) {
  s.MinutesLeft = minutes;
  s.StartHour = kStart.hour;
  s.StartMinute = kStart.minute;
  s.StartSecond = kStart.second;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char cwd[4096];
  gHomeDir = getcwd(cwd, sizeof cwd) ? cwd : "/";
  // A crash is written while the input runs, so inside the temporary directory: its place must not be relative.
  static std::vector<std::string> words;
  bool artifactPrefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string w = (*argv)[i];
    for (std::string flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      if (w.compare(0, flag.size(), flag) != 0) continue;
      std::string path = w.substr(flag.size());
      if (path.empty() || path[0] != '/') w = flag + gHomeDir + "/" + path;
      artifactPrefix |= flag == "-artifact_prefix=";
    }
    words.push_back(w);
  }
  if (!artifactPrefix) words.push_back("-artifact_prefix=" + gHomeDir + "/");
  static std::vector<char*> pointers;
  for (std::string& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(words.size());
  *argv = pointers.data();

  // In memory where there is such a place: every input creates and removes a handful of files.
  const char* tmpdir = std::getenv("TMPDIR");
  for (std::string base : {std::string(tmpdir ? tmpdir : ""), std::string("/dev/shm"), std::string("/tmp")}) {
    std::string tmpl = base + "/natter-fuzz-XXXXXX";
    if (!base.empty() && mkdtemp(tmpl.data())) {
      gWorkDir = tmpl;
      break;
    }
  }
  if (gWorkDir.empty()) {
    std::perror("natter fuzz: temporary directory");
    std::exit(1);
  }
  std::atexit(RemoveWorkDir);
  gShowScreen = std::getenv("NATTER_FUZZ_SHOW") != nullptr;
  return 0;
}

// The input runs in the temporary directory; between inputs libFuzzer is back where it was started, for its corpus
// and for the processes it starts itself (-fork, -merge, -minimize_crash) by the name it was started with.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (chdir(gWorkDir.c_str()) != 0) {
    std::perror("natter fuzz: temporary directory");
    std::exit(1);
  }
  FuzzOneInput(data, size);
  if (gShowScreen) std::fprintf(stderr, "%s\n", ConDump().c_str());
  if (chdir(gHomeDir.c_str()) != 0) {
    std::perror("natter fuzz: starting directory");
    std::exit(1);
  }
  return 0;
}

void FuzzReset() {
  ResetAllState();                                                                // also puts the real clock back
  gExchangeWait = ExchangeWaitHooks{ExchangeWaitKeyCheck, ExchangeWaitTimeCheck}; // as the chat's start-up has it
  EmptyWorkDir();
  ClockUseFake(kStart);
  ComInstallDriver(kComDriverFossil, &kQuiet);
  ComInstallDriver(kComDriverInternal, &kQuiet);
  gKeyboardPump = PumpKeyboard;
  Type("", false);
  ProcessSetWords({gWorkDir + "/natter", "1"});
}

void FuzzTypeLocal(std::string_view keys) { Type(keys, false); }
void FuzzTypeRemote(std::string_view keys) { Type(keys, true); }
bool FuzzKeysLeft() { return gTyped.at < gTyped.keys.size(); }

void FuzzRemoteAnsiCaller() {
  DoorSession& s = gDoorSession;
  s.LocalMode = false;
  s.GraphicsMode = kGraphicsAnsi;
  s.AnsiOn = true;
  s.BaudRate = 38400;
  SessionClock(s, 60);
}

void FuzzLocalSession() {
  DoorSession& s = gDoorSession;
  s.LocalMode = true;
  s.GraphicsMode = kGraphicsAnsi;
  s.AnsiOn = true;
  s.BaudRate = 0;
  SessionClock(s, 120);
}

void FuzzChatOutput() {
  gDoorOutput.LocalAnsi = true;
  gDoorOutput.PagingOn = false;
}

void FuzzSharedFiles(uint8_t totNodes) {
  std::error_code ec;
  fs::create_directory("sem", ec);
  ExchangeSetup("sem\\", totNodes, 1);
  gDoorSession.NodeNumber = 1;
}

void FuzzWriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void FuzzFail(const char* file, int line, const std::string& what) {
  std::fprintf(stderr, "\n%s:%d: %s\n", file, line, what.c_str());
  std::fflush(stderr);
  __builtin_trap();
}
