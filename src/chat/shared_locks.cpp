// Telling the sysop of a semaphore directory whose locks stay on each machine: the log, the node's error report,
// the sysop's screen and, for a node number in use on another machine, the caller.
#include "chat/shared_locks.h"

#include "chat/exit.h"
#include "chat/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "doorkit/screen/video.h"
#include "exchange/shared_files.h"
#include "pc/console.h"
#include "platform/mounts.h"
#include "platform/process.h"
#include "sysop/log.h"

SharedLocksState gSharedLocks;

namespace {

std::string NodeText() { return "    ####Node " + std::to_string(gExchange.OwnNode); }

// A note on the sysop's screen only, in light red on a line of its own.
void SysopNote(const std::string& text) {
  ConWriteLn("");
  LocalTextColor(12);
  ConWriteLn(text);
  LocalTextColor(7);
}

} // namespace

std::string SharedDirName() { return HostFullPath(gExchange.Semaphore.empty() ? "." : gExchange.Semaphore); }

void WarnOfLocalLocks() {
  MountEntry mount;
  if (!MountOfPath(HostFullPath(gExchange.Semaphore.empty() ? "." : gExchange.Semaphore), &mount)) return;
  const std::string why = LocksStayLocalBecause(mount);
  if (why.empty()) return;
  const std::string dir = SharedDirName();
  LogWrite(NodeText() + ": " + dir + " is on " + why + ": nodes on other machines must not share it", kLogWarning);
  gSharedLocks.StartWarning = "*** " + dir + " is on " + why + ": nodes on other machines must not share it ***";
}

void ShowLocalLocksWarning() {
  if (!gSharedLocks.StartWarning.empty()) SysopNote(gSharedLocks.StartWarning);
}

void ReportUnsharedLocks(int node, const Heartbeat& seen) {
  if (gSharedLocks.Reported) return;
  gSharedLocks.Reported = true;
  const std::string problem = "locks on " + SharedDirName() + " are not shared between machines";
  const std::string seenText = "node " + std::to_string(node) + " runs on machine " + PrintableOnly(seen.Machine) +
                               " while its lock is free here";
  AppendErrorReport(
      {"Error occured at " + TimeText() + " on " + DateText() + ", Node " + std::to_string(gExchange.OwnNode),
       "    " + problem, "    " + seenText + ": no node is cleared while its heartbeat goes on"});
  LogWrite(NodeText() + ": " + problem + ": " + seenText + "; nodes are cleared only once their heartbeat stops",
           kLogWarning);
  SysopNote("*** " + problem + " (see " + ErrorReportFile() + ") ***");
}

void EndWithNodeElsewhere(const std::string& machine) {
  const std::string node = std::to_string(gExchange.OwnNode);
  DoorWriteLn("");
  DoorWriteLn("Node " + node + " is in use on another machine, so Natter cannot start on it here.");
  DoorWriteLn("Please tell the sysop: each machine needs node numbers of its own.");
  LogWrite(NodeText() + " is in use by a session on machine " + PrintableOnly(machine) +
               ": this session ends without joining",
           kLogWarning);
  DoorPause(2000); // time to read it before the board takes the screen back
  ProgramEnd(0);
}
