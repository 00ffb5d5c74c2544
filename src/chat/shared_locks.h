// Locks that the semaphore directory does not share between machines: the start-up's warning for a file system
// known to keep them on the machine that takes them, and the report when the watch sees a session of another
// machine beat while its liveness lock is free.
#pragma once

#include <string>

#include "exchange/heartbeat.h"

struct SharedLocksState {
  std::string StartWarning; // what the start-up found against the directory's mount, for the sysop's screen
  bool Reported = false;    // the session reported locks that are not shared
};
extern SharedLocksState gSharedLocks;

// The semaphore directory as the sysop finds it on this machine: its full path.
std::string SharedDirName();
// At start: when the semaphore directory's mount is of a type known to keep locks local, a level-9 log line now
// and a note on the sysop's screen at the table (ShowLocalLocksWarning).
void WarnOfLocalLocks();
void ShowLocalLocksWarning();
// Node `node` beats on another machine while its token is free here: once a session, the error report, a level-9
// log line and the sysop's screen say that locks on the directory are not shared between machines.
void ReportUnsharedLocks(int node, const Heartbeat& seen);
// A session of another machine serves this node (installed at start-up as the take-over hook): the caller and the
// log are told, and the session ends without joining.
[[noreturn]] void EndWithNodeElsewhere(const std::string& machine);
