// Command line, exit chain and program end.
#include "platform/process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

RunFailure gRunFailure;

namespace {

struct ProcessState {
  std::vector<std::string> words;
  std::vector<ExitProcedure> exitChain;
  bool limitRaised = false;
  rlim_t startDescriptors = 0; // the soft descriptor limit before it was raised
} gProcess;

std::string ExecutablePath(const char* argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  return argv0 ? argv0 : "";
}

volatile sig_atomic_t gHangUpSignal = 0;
volatile sig_atomic_t gTermSignal = 0;

void OnEndSignal(int signal) {
  if (signal == SIGHUP)
    gHangUpSignal = 1;
  else
    gTermSignal = 1;
}

} // namespace

void ProcessCatchEndSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr); // no SA_RESTART: a wait in poll() ends at once
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN); // a write past the size limit then fails as on a full disk instead of killing us
}

void ProcessCatchInterrupt() {
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
}

void ProcessRaiseDescriptorLimit() {
  struct rlimit lim {};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  const rlim_t start = lim.rlim_cur;
  lim.rlim_cur = lim.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  if (!gProcess.limitRaised) gProcess.startDescriptors = start;
  gProcess.limitRaised = true;
}

int ProcessDescriptorLimit() {
  struct rlimit lim {};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > 1u << 30) return 1 << 30;
  return static_cast<int>(lim.rlim_cur);
}

bool ProcessHangUpSignalled() { return gHangUpSignal != 0; }
bool ProcessEndSignalled() { return gHangUpSignal != 0 || gTermSignal != 0; }

void ProcessSetArgs(int argc, char** argv) {
  gProcess.words.clear();
  gProcess.words.push_back(ExecutablePath(argc > 0 ? argv[0] : nullptr));
  for (int i = 1; i < argc; ++i) gProcess.words.emplace_back(argv[i]);
}

void ProcessSetWords(const std::vector<std::string>& words) { gProcess.words = words; }

int ParamCount() { return gProcess.words.empty() ? 0 : static_cast<int>(gProcess.words.size()) - 1; }

std::string ParamStr(int index) {
  if (index < 0 || index >= static_cast<int>(gProcess.words.size())) return "";
  return gProcess.words[static_cast<size_t>(index)].substr(0, 255);
}

std::string ComSpec() {
  const char* v = std::getenv("COMSPEC");
  return v ? v : "";
}

void ExitChainInstall(ExitProcedure procedure) { gProcess.exitChain.push_back(procedure); }

void ExitChainReset() { gProcess.exitChain.clear(); }

int RunExitChain(int code) {
  while (!gProcess.exitChain.empty()) {
    ExitProcedure p = gProcess.exitChain.back();
    gProcess.exitChain.pop_back(); // each procedure puts back the one before it first
    try {
      p();
    } catch (const ProgramExit& e) {
      code = e.code; // an exit procedure that ends the program again goes on to the next one
    }
  }
  if (gRunFailure.active) code = gRunFailure.code;
  return code;
}

void ProgramEnd(int code) { throw ProgramExit{code}; }

namespace {

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

} // namespace

void ProcessWriteStderr(const std::string& text) { WriteAll(STDERR_FILENO, text); }

void ProcessWriteStdout(const std::string& text) { WriteAll(STDOUT_FILENO, text); }

std::string ProcessHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

int ProcessId() { return static_cast<int>(getpid()); }

void ProcessWriteSyslog(const std::string& text) {
  openlog("natter", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "%s", text.c_str());
  closelog();
}

void RunError(int code, const std::string& operation) {
  gRunFailure.active = true;
  gRunFailure.code = code;
  gRunFailure.operation = operation;
  throw ProgramExit{code};
}

int ProcessRunProgram(const std::string& path, bool withTerminal) {
  if (path.empty()) return -1;
  // As system() does: the interrupt and quit keys belong to the program while it runs.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) sigaction(sig, &dfl, nullptr);
    if (gProcess.limitRaised) {
      // A program written for select() may fail on a descriptor past 1024: it gets the limit the node was given.
      struct rlimit lim {};
      if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = gProcess.startDescriptors;
        setrlimit(RLIMIT_NOFILE, &lim);
      }
    }
    sched_param none{};
    sched_setscheduler(0, SCHED_OTHER, &none); // the program gets the normal policy (ProcessWakeWithoutPreempting)
    if (!withTerminal) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0)
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    }
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  if (pid > 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return pid > 0 ? status : -1;
}

std::string ProcessCurrentDirectory() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool ProcessChangeDirectory(const std::string& dir) { return !dir.empty() && chdir(dir.c_str()) == 0; }

void ProcessKeepMemoryPrivate() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

bool ProcessMemoryPrivate() { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0; }

void WipeBytes(void* bytes, size_t count) { explicit_bzero(bytes, count); }

void WipeText(std::string& text) {
  text.resize(text.capacity()); // the room beyond the text may hold an earlier, longer content
  WipeBytes(text.data(), text.size());
  text.clear();
}

void ProcessYield() { sched_yield(); }

// A line to many nodes wakes them one after another from the sender's writes. A node woken onto the sender's
// processor would otherwise take it in the middle of the writes, and the nodes still to come would wait for the
// time it takes to show the line; under the batch policy it waits until the sender's writes are done (the sender
// then yields). A node's wake can wait the millisecond or two until the process running there pauses, and the
// machine's other work is not interrupted by it.
void ProcessWakeWithoutPreempting() {
  sched_param none{};
  sched_setscheduler(0, SCHED_BATCH, &none);
}

uint32_t ProcessOwnId() { return static_cast<uint32_t>(getpid()); }
