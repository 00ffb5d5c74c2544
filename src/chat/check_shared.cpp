// The sysop's end of the shared-directory check: its command line, the directory, and the report.
#include "chat/check_shared.h"

#include <string>

#include "exchange/shared_check.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

const char kUsage[] =
    "usage: natter --check-shared <directory> [--wait <seconds>]\n"
    "  Start it at the same time on two machines whose nodes are to share the directory (or twice on one).\n"
    "  The two runs find each other there and check that a lock held on one is seen on the other, that records\n"
    "  appended under the lock are read whole and current on the other, and that a killed holder's lock is\n"
    "  freed. Each waits up to --wait seconds (120) for the other. Exit status 0 when every check holds.\n";

int Usage() {
  ProcessWriteStderr(kUsage);
  return kCheckExitUsage;
}

// 1..kCheckMaxWaitSeconds written in digits only; 0 for anything else.
int SecondsOf(const std::string& word) {
  if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos) return 0;
  int n = std::stoi(word);
  return n <= kCheckMaxWaitSeconds ? n : 0;
}

void SayLine(const std::string& line) { ProcessWriteStdout(line + "\n"); }

} // namespace

bool SharedCheckRequested() { return ParamStr(1) == "--check-shared"; }

int SharedCheckMain() {
  int count = ParamCount();
  if (count != 2 && count != 4) return Usage();
  std::string dir = ParamStr(2);
  int wait = kCheckDefaultWaitSeconds;
  if (count == 4 && (ParamStr(3) != "--wait" || (wait = SecondsOf(ParamStr(4))) == 0)) return Usage();
  if (dir.empty()) return Usage();
  if (!DirExists(dir)) {
    ProcessWriteStderr("natter: " + dir + (FileExists(dir) ? " is not a directory\n" : ": no such directory\n"));
    return kCheckExitFailed;
  }

  SayLine("natter --check-shared " + dir);
  SharedCheckSetup setup;
  setup.dir = dir;
  setup.waitMs = static_cast<uint32_t>(wait) * 1000;
  setup.say = SayLine;
  SharedCheckReport report = CheckSharedDirectory(setup);
  if (!report.ran) {
    ProcessWriteStderr("natter: cannot check " + dir + ": " + report.failure + "\n");
    return kCheckExitFailed;
  }
  int failed = 0;
  for (int i = 0; i < kSharedChecks; ++i) {
    const SharedCheckVerdict& v = report.verdicts[i];
    bool held = v.state == kVerdictHeld;
    failed += held ? 0 : 1;
    SayLine(std::string(held ? "ok      " : "FAILED  ") + SharedCheckTitle(i) + ": " +
            (v.reason.empty() ? "no verdict came" : v.reason));
  }
  if (report.self.host == report.other.host && !report.self.host.empty())
    SayLine("both runs were on machines named " + report.self.host +
            ": if that is one machine, only its own view of the directory was checked");
  if (failed == 0) {
    SayLine("all " + std::to_string(kSharedChecks) + " checks hold: nodes on the two machines can meet in " + dir);
    return kCheckExitHeld;
  }
  SayLine(std::to_string(failed) + " of " + std::to_string(kSharedChecks) +
          " checks FAILED: nodes on the two machines must not share " + dir +
          " (the sysop's guide, \"Several machines\", says what the file system must give)");
  return kCheckExitFailed;
}
