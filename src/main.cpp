// natter: one copy runs per node; everything is in the libraries, this only starts and ends the program. With
// --watch it is the sysop's watcher of another node's console instead, with --check-shared a check of a directory
// shared between machines, with --link the BBS's link of its tables to IRC; --help and --version say what it is.
#include <string>

#include "chat/check_shared.h"
#include "chat/console_watcher.h"
#include "chat/gnu_options.h"
#include "chat/irc_link.h"
#include "chat/settings.h"
#include "chat/startup.h"
#include "doorkit/setup/startup.h"
#include "pc/console.h"
#include "platform/process.h"
#include "reset_all.h"

int main(int argc, char** argv) {
  ProcessSetArgs(argc, argv);
  ProcessCatchEndSignals();
  ProcessKeepMemoryPrivate(); // the whole run: passwords and private lines may be in memory at any time
  ProcessRaiseDescriptorLimit();
  ResetAllState(); // every table at its start; the language lines are the built-in texts until the file is loaded
  if (WatcherRequested()) return WatcherMain(ChatWatcherSetup());
  if (SharedCheckRequested()) return SharedCheckMain();
  if (LinkRequested()) return LinkMain();
  if (GnuOptionRequested()) return GnuOptionMain();
  int code = 0;
  try {
    ChatMain();
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  code = RunExitChain(code);
  ConsoleShutdown(!gKitStart.SessionKnown);
  if (gRunFailure.active)
    ProcessWriteStderr("Runtime error " + std::to_string(gRunFailure.code) + ": " + gRunFailure.operation + "\n");
  return code;
}
