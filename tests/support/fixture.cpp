// The common test fixture.
#include "support/fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "chat/settings.h"
#include "chat/watch.h"
#include "doorkit/io/time.h"
#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "pc/console.h"
#include "reset_all.h"
#include "support/com_recorder.h"
#include "sysop/log.h"

// Gives each test a freshly reset program, a recorded serial line, a fake clock and a temporary
// working directory, then undoes this afterwards. The helpers below build on that state: they
// choose a remote or local session, switch which node the process acts as, and read or write files
// and the screen. Since they change globals, one process can play several nodes only in turn.
void DoorTest::SetUp() {
  ResetAllState();
  gExchangeWait = ExchangeWaitHooks{ExchangeWaitKeyCheck, ExchangeWaitTimeCheck}; // as the chat's start-up has it
  UseComRecorder();
  ClockUseFake(ClockTime{2026, 12, 20, 10, 0, 0, 0});
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/natter-test-XXXXXX";
  dir = std::string(mkdtemp(tmpl)) + "/";
  char cwd[4096];
  savedCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
  if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir;
}

void DoorTest::TearDown() {
  // Leaves the directory before deleting it; the error code keeps a failed removal from throwing.
  if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << savedCwd;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ResetAllState();
}

void DoorTest::UseRemoteAnsiCaller() {
  DoorSession& s = gDoorSession;
  s.LocalMode = false;
  s.GraphicsMode = 3;
  s.AnsiOn = true;
  s.BaudRate = 38400;
  s.MinutesLeft = 60;
  s.StartHour = 10; // the fake clock's start
  s.StartMinute = 0;
  s.StartSecond = 0;
  gDoorTime.TimeKnown = true; // as after the kit's start-up
  // Drops whatever was sent before, so a test sees only output that follows.
  gComRecorder.sent.clear();
}

void DoorTest::UseLocalSession() {
  DoorSession& s = gDoorSession;
  s.LocalMode = true;
  s.GraphicsMode = 3;
  s.AnsiOn = true;
  // A zero rate is also what JoinAs takes as the sign of a local user.
  s.BaudRate = 0;
  s.MinutesLeft = 120;
  gDoorTime.TimeKnown = true;
}

void UseSharedFiles(const std::string& semaphore, uint8_t totNodes) {
  ExchangeSetup(semaphore, totNodes, 1);
  BeNode(1);
}

void BeNode(int n) {
  // The session and the exchange each hold the node number, so both must change together.
  gDoorSession.NodeNumber = static_cast<uint8_t>(n);
  gExchange.OwnNode = static_cast<uint8_t>(n);
}

void JoinAs(int n, const std::string& name) {
  // The process stays node n after joining; call BeNode to act as another.
  BeNode(n);
  gChatState.ChatName = name;
  JoinChat(name, gChatSettings.UserColor, gDoorSession.BaudRate == 0);
}

void UseLog(const std::string& file, uint8_t level) {
  gChatState.LoggingOn = true;
  gLog.File = file;
  gLog.Level = level;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads the same as an empty one.
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ScreenText() {
  std::string s;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c) s += static_cast<char>(ConCharAt(c, r));
  return s;
}
