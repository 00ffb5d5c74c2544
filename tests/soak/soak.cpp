// The soak harness: many real natter nodes, each started as a BBS starts a door with its caller on a
// pseudo-terminal, saying numbered lines at random, leaving and coming back, changing tables and being killed.
// At the end every caller's screen and the activity log are judged; the exit status is 1 on any fault.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "soak/judge.h"
#include "support/real_node.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTableFileSize = 15360;
constexpr int kEntrySize = 60;
constexpr int kStatusOffset = 35;
constexpr int kTableOffset = 39;
constexpr uint8_t kStatusInChat = 2;
constexpr SoakMs kStuckMs = 45000; // a prompt or a table change that takes longer than this is a fault
constexpr SoakMs kQuietMs = 2000;  // no screen output for this long: everything that was coming has come
constexpr SoakMs kSettleCapMs = 120000;
constexpr SoakMs kTakeOverWaitMs = 10000; // how long a new session waits for a node another process holds

const char kUsage[] =
    "usage: natter_soak [options]\n"
    "  --nodes N         nodes taking part, 1..255 (8)\n"
    "  --seconds S       how long the nodes chat (60)\n"
    "  --lines N         stop after this many lines instead (0: by time)\n"
    "  --kill-rate K     kill -9 of a random node, K a minute (6; 0: none)\n"
    "  --seed X          seed of the random choices (from the clock)\n"
    "  --tables T        tables the callers move between, 1..255 (3)\n"
    "  --interval MS     mean pause of a caller between two things it does (1500)\n"
    "  --window MS       how long a line may take from the Enter to a screen before it counts as lost (5000;\n"
    "                    a fifth of it once the sender's own screen showed the line)\n"
    "  --ghost-wait MS   how soon after a kill the node must be gone from the chat (2000)\n"
    "  --ghosts on|off   judge ghosts (on)\n"
    "  --stop-rate K     SIGSTOP of a random node at a table, K a minute, held until a new session started on its\n"
    "                    node has waited out the take-over wait and ended unjoined; then SIGCONT (1; 0: none)\n"
    "  --natter PATH     the natter program (the one built beside this harness)\n"
    "  --keep            keep the door directory and the transcripts (they are kept anyway on a fault)\n"
    "  --stagger MS      the first sessions start MS ms apart, node 1 first (0, the default: all at once)\n"
    "  --low-limit N     node 1 runs under a limit of N open descriptors that it cannot raise (0: none, the\n"
    "                    default; with 8 nodes or more, 12 is below what it would keep open otherwise)\n"
    "  --sem-a DIR       two machines: the odd nodes use DIR as their semaphore directory, each machine logs to a\n"
    "  --sem-b DIR       file of its own (natter-a.log, natter-b.log), and the even nodes use --sem-b's DIR: the\n"
    "                    same directory of a network file system, as each machine mounts it\n"
    "  --shared-log      with two machines, both log to natter.log in the shared semaphore directory instead\n"
    "  --table-view DIR  where the harness reads the online table for its checks (the semaphore directory; with two\n"
    "                    machines, best the file server's own copy, which no client cache can make look right)\n"
    "  --ci              the short form: 8 nodes, 20 seconds, a kill rate of 9, a stop rate of 6, node 1 under a\n"
    "                    limit of 12\n";

struct Options {
  std::string natter = NATTER_BINARY;
  int nodes = 8;
  int seconds = 60;
  bool secondsGiven = false;
  int64_t lines = 0;
  double killRate = 6;
  double stopRate = 1;
  uint64_t seed = 0;
  bool seedGiven = false;
  int tables = 3;
  int intervalMs = 1500;
  SoakMs windowMs = 5000;
  SoakMs ghostWaitMs = 2000;
  bool ghosts = true;
  bool keep = false;
  int lowLimit = 0;       // node 1's descriptor limit, soft and hard; 0: none
  int staggerMs = 0;      // the first sessions start this far apart, node 1 first; 0: all at once
  std::string semA, semB; // two machines' mounts of one semaphore directory; empty: one machine, sem/ in the door
  std::string tableView;
  bool sharedLog = false;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    auto next = [&]() -> const std::string& {
      if (eq == std::string::npos && i + 1 < argc) value = argv[++i];
      return value;
    };
    try {
      if (arg == "--ci") {
        o.nodes = 8;
        o.seconds = 20;
        o.killRate = 9;
        o.stopRate = 6;
        o.lowLimit = 12;
      } else if (arg == "--low-limit") {
        o.lowLimit = std::stoi(next());
      } else if (arg == "--stagger") {
        o.staggerMs = std::stoi(next());
      } else if (arg == "--keep") {
        o.keep = true;
      } else if (arg == "--nodes") {
        o.nodes = std::stoi(next());
      } else if (arg == "--seconds") {
        o.seconds = std::stoi(next());
        o.secondsGiven = true;
      } else if (arg == "--lines") {
        o.lines = std::stoll(next());
      } else if (arg == "--kill-rate") {
        o.killRate = std::stod(next());
      } else if (arg == "--stop-rate") {
        o.stopRate = std::stod(next());
      } else if (arg == "--seed") {
        o.seed = std::stoull(next());
        o.seedGiven = true;
      } else if (arg == "--tables") {
        o.tables = std::stoi(next());
      } else if (arg == "--interval") {
        o.intervalMs = std::stoi(next());
      } else if (arg == "--window") {
        o.windowMs = std::stoll(next());
      } else if (arg == "--ghost-wait") {
        o.ghostWaitMs = std::stoll(next());
      } else if (arg == "--ghosts") {
        const std::string& v = next();
        if (v != "on" && v != "off") return false;
        o.ghosts = v == "on";
      } else if (arg == "--sem-a") {
        o.semA = next();
      } else if (arg == "--sem-b") {
        o.semB = next();
      } else if (arg == "--shared-log") {
        o.sharedLog = true;
      } else if (arg == "--table-view") {
        o.tableView = next();
      } else if (arg == "--natter") {
        o.natter = next();
      } else {
        return false;
      }
    } catch (const std::exception&) {
      return false;
    }
  }
  return o.nodes >= 1 && o.nodes <= 255 && o.tables >= 1 && o.tables <= 255 && o.seconds >= 1 && o.intervalMs >= 20 &&
         o.windowMs >= 100 && o.killRate >= 0 && o.stopRate >= 0 && (o.lowLimit == 0 || o.lowLimit >= 8) &&
         o.semA.empty() == o.semB.empty();
}

const Clock::time_point gStart = Clock::now();

// The processors' time since boot from /proc/stat, in ticks: all of it, and what the hypervisor took (steal).
struct CpuTicks {
  uint64_t total = 0, steal = 0;
};

CpuTicks ReadCpuTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  CpuTicks t;
  in >> cpu;
  uint64_t v = 0;
  for (int field = 0; field < 10 && in >> v; ++field) {
    if (field < 8) t.total += v; // guest time is counted in user time already
    if (field == 7) t.steal = v;
  }
  return t;
}

SoakMs Now() { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gStart).count(); }

std::string SecondsText(SoakMs ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ms) / 1000.0);
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string DoorSys(int node) { return DoorSysText(node, SoakCallerName(node), 240); }

// Where a node is in the life the harness gives it; each of the prompt phases waits for one text.
enum class Phase {
  Away,
  Opening,
  Table,
  TablePassword,
  Name,
  Greeting,
  AtTable,
  ChangingPassword,
  Joining,
  Leaving,
  Dead
};

const char* PhaseName(Phase p) {
  switch (p) {
    case Phase::Away: return "away";
    case Phase::Opening: return "waiting for the opening screen's key prompt";
    case Phase::Table: return "waiting for the table question";
    case Phase::TablePassword: return "waiting for the new table's password question";
    case Phase::Name: return "waiting for the name question";
    case Phase::Greeting: return "waiting for the greeting";
    case Phase::AtTable: return "at a table";
    case Phase::ChangingPassword: return "changing tables, waiting for the password question";
    case Phase::Joining: return "changing tables, waiting for its own arrival";
    case Phase::Leaving: return "leaving";
    case Phase::Dead: return "killed";
  }
  return "?";
}

struct Node {
  int number = 0;
  pid_t pid = -1;
  int fd = -1;
  Phase phase = Phase::Away;
  int table = 1;
  int seq = 0; // lines sent, over all its lives
  int life = 0;
  SoakMs phaseSince = 0, next = 0, stayFrom = 0, killedAt = 0;
  bool leftCleanly = false; // its last life ended with /Q and exit code 0: its entry must be free
  ScreenText screen;
  std::string pending; // plain screen text since the last answer, where the next prompt is looked for
  std::string out;     // keys not yet written
  std::string transcript;
  std::vector<size_t> unconfirmed; // its lines of this life that its own screen has not shown yet
  long typing = -1;                // a line whose text was typed and whose Enter waits for the text's echo
  SoakMs typedAt = 0;
  // A stop: the node's process is stopped while a second session, started by the BBS on the same node, tries to
  // take the node; the old one runs again once the new one has ended, and is left to catch up until resumedAt
  // + the window.
  bool stopped = false;
  SoakMs stoppedAt = 0, resumedAt = -1;
  pid_t newPid = -1;
  int newFd = -1;
  ScreenText newScreen;
  std::string newPending;
};

class Soak {
 public:
  explicit Soak(const Options& o) : o_(o), rng_(o.seed) {}
  int Run();

 private:
  void MakeDoorDir();
  void Spawn(Node& n);
  void Write(Node& n, const std::string& keys);
  void Answer(Node& n, const std::string& keys, Phase next);
  void Flush(Node& n);
  void Pump(int timeoutMs);
  void Drain(Node& n);
  void Reap();
  void Ended(Node& n, int status);
  void OnScreen(Node& n, std::string_view bytes);
  void Advance(Node& n);
  void Seat(Node& n);
  void EndStay(Node& n);
  void Act();
  void SendLines(Node& n, int count);
  void PressEnter(Node& n, bool timed);
  int MachineOf(int node) const { return o_.semA.empty() ? 0 : (node % 2 == 1 ? 0 : 1); }
  std::string TablePath() const { return tableDir_ + "Natter.onl"; }
  std::string LogText() const;
  void Kill(Node& n);
  void CheckGhost(Node& n);
  void CheckStuck(Node& n);
  void CheckLeftBehind(Node& n);
  void MaybeStop(SoakMs now);
  bool HoldsSharedLock(const Node& n);
  void Stop(Node& n);
  void SpawnNewcomer(Node& n);
  pid_t StartNatter(const Node& n, int* fd);
  void DrainNewcomer(Node& n);
  void NewcomerEnded(Node& n, int status);
  void TendStop(Node& n);
  bool CatchingUp(const Node& n) const { return n.resumedAt >= 0 && Now() < n.resumedAt + o_.windowMs; }
  bool Settled() const;
  void ShutDown();
  void CheckErrorReports();
  void KeepTranscripts();
  void Note(const std::string& kind, const std::string& text);
  int Report(const Figures& f, const LogFigures& log);

  SoakMs Interval() { return Uniform(o_.intervalMs / 4, o_.intervalMs * 7 / 4); }
  SoakMs Uniform(SoakMs a, SoakMs b) { return std::uniform_int_distribution<SoakMs>(a, b)(rng_); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  bool ActivityOver() const {
    return Now() >= o_.seconds * SoakMs{1000} || (o_.lines > 0 && static_cast<int64_t>(lines_.size()) >= o_.lines);
  }
  Node* ByPid(pid_t pid) {
    for (Node& n : nodes_)
      if (n.pid == pid) return &n;
    return nullptr;
  }

  Options o_;
  std::mt19937_64 rng_;
  std::string dir_;
  std::string tableDir_; // where the online table is read, ending in '/'
  std::vector<Node> nodes_;
  std::vector<SentLine> lines_;
  std::unordered_map<uint64_t, size_t> lineAt_;
  std::vector<Stay> stays_;
  std::vector<Shown> shown_;
  std::vector<std::string> findings_;
  std::map<std::string, int64_t> noted_; // findings of each kind so far, the first few of them kept
  int64_t torn_ = 0, kills_ = 0, ghosts_ = 0, ghostChecks_ = 0, ghostSkips_ = 0, stuck_ = 0, badEnds_ = 0;
  int64_t errorReports_ = 0, leftBehind_ = 0, leaves_ = 0, changes_ = 0, starts_ = 0;
  int64_t stops_ = 0, stopsPutOff_ = 0, turnedAway_ = 0, stopFaults_ = 0;
  SoakMs nextKill_ = -1, nextStop_ = -1, lastOutput_ = 0, nextProgress_ = 5000;
  bool windingDown_ = false;
  CpuTicks ticksAtStart_;
};

// Under $TMPDIR (or /tmp). With two machines the nodes share no semaphore directory here: odd nodes name the first
// machine's mount, even ones the second's, and each machine keeps its own activity log.
void Soak::MakeDoorDir() {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/natter-soak-XXXXXX";
  dir_ = std::string(mkdtemp(tmpl.data())) + "/";
  if (o_.semA.empty()) fs::create_directory(dir_ + "sem");
  tableDir_ = !o_.tableView.empty() ? o_.tableView : o_.semA.empty() ? dir_ + "sem" : o_.semA;
  if (tableDir_.back() != '/') tableDir_ += '/';
  WriteFile(dir_ + "here.now", "");
  // The example door's language, actions and screen files, as an installed door has them.
  for (const char* name : {"Natter.lan", "Natter.act", "Nattero.ANS", "Nattero.ASC", "Natterh.ANS", "Natterh.ASC"})
    fs::copy_file(std::string(NATTER_EXAMPLE_DIR) + "/" + name, dir_ + name);
  for (int n = 1; n <= o_.nodes; ++n) {
    std::string sub = "node" + std::to_string(n);
    fs::create_directory(dir_ + sub);
    WriteFile(dir_ + sub + "/DOOR.SYS", DoorSys(n));
    std::string sem = o_.semA.empty() ? "sem" : MachineOf(n) == 0 ? o_.semA : o_.semB;
    std::string log = o_.semA.empty()     ? "natter.log"
                      : o_.sharedLog      ? sem + "/natter.log"
                      : MachineOf(n) == 0 ? "natter-a.log"
                                          : "natter-b.log";
    WriteFile(dir_ + "Natter" + std::to_string(n) + ".CTL", "BBSTYPE DOORSYS\r\nBBSPATH " + sub + "\r\nSEMAPHORE " +
                                                                sem + "\r\nTOTNODES " + std::to_string(o_.nodes) +
                                                                "\r\nLOG " + log + "\r\nLOGLEVEL 1\r\n");
  }
}

// In a node's child before it starts the program: a limit of open descriptors, soft and hard alike so that the node
// cannot raise it, as a BBS started under a low "ulimit -n" leaves it. Only the terminal goes with the node.
void LimitDescriptors(int limit) {
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  struct rlimit r {};
  r.rlim_cur = r.rlim_max = static_cast<rlim_t>(limit);
  setrlimit(RLIMIT_NOFILE, &r);
}

// Starts natter for node n on a pseudo-terminal of its own, as a BBS starts a caller's session; -1 when it cannot.
pid_t Soak::StartNatter(const Node& n, int* fd) {
  PtyStart start{dir_, o_.natter, {std::to_string(n.number)}, 25, 80, [&] {
                   setenv("TERM", "xterm-256color", 1);
                   // Two machines on one host share /etc/machine-id: each gets an id of its own, as two machines have.
                   if (!o_.semA.empty())
                     setenv("NATTER_MACHINE_ID", n.number % 2 == 1 ? "soak-machine-a" : "soak-machine-b", 1);
                   if (n.number == 1 && o_.lowLimit > 0) LimitDescriptors(o_.lowLimit);
                 }};
  return StartOnPty(start, fd);
}

void Soak::Spawn(Node& n) {
  int fd = -1;
  pid_t pid = StartNatter(n, &fd);
  if (pid < 0) {
    Note("harness", "forkpty for node " + std::to_string(n.number) + " failed: " + strerror(errno));
    n.phase = Phase::Away;
    n.next = Now() + 1000;
    return;
  }
  n.pid = pid;
  n.fd = fd;
  n.screen = ScreenText{};
  n.pending.clear();
  n.out.clear();
  n.unconfirmed.clear();
  n.typing = -1;
  ++n.life;
  ++starts_;
  n.phase = Phase::Opening;
  n.phaseSince = Now();
  n.transcript += "--- life " + std::to_string(n.life) + " starts at " + SecondsText(n.phaseSince) + "\n";
}

void Soak::Flush(Node& n) {
  while (!n.out.empty() && n.fd >= 0) {
    ssize_t w = write(n.fd, n.out.data(), n.out.size());
    if (w <= 0) return; // full for now (the next pump tries again) or gone
    n.out.erase(0, static_cast<size_t>(w));
  }
}

void Soak::Write(Node& n, const std::string& keys) {
  n.out += keys;
  Flush(n);
}

void Soak::Answer(Node& n, const std::string& keys, Phase next) {
  n.pending.clear();
  n.phase = next;
  n.phaseSince = Now();
  Write(n, keys);
}

void Soak::Drain(Node& n) {
  char buf[16384];
  for (;;) {
    ssize_t r = read(n.fd, buf, sizeof buf);
    if (r > 0) {
      OnScreen(n, std::string_view(buf, static_cast<size_t>(r)));
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
    close(n.fd); // EIO or end: the node's side of the terminal is closed
    n.fd = -1;
    return;
  }
}

void Soak::Pump(int timeoutMs) {
  std::vector<pollfd> p;
  std::vector<Node*> of;
  std::vector<Node*> newcomerOf;
  for (Node& n : nodes_) {
    if (n.newFd >= 0) {
      p.push_back(pollfd{n.newFd, POLLIN, 0});
      of.push_back(nullptr);
      newcomerOf.push_back(&n);
    }
    if (n.fd < 0) continue;
    p.push_back(pollfd{n.fd, static_cast<short>(POLLIN | (n.out.empty() ? 0 : POLLOUT)), 0});
    of.push_back(&n);
    newcomerOf.push_back(nullptr);
  }
  if (p.empty()) {
    usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return;
  }
  if (poll(p.data(), p.size(), timeoutMs) <= 0) return;
  for (size_t i = 0; i < p.size(); ++i) {
    if (newcomerOf[i]) {
      if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) DrainNewcomer(*newcomerOf[i]);
      continue;
    }
    if (p[i].revents & POLLOUT) Flush(*of[i]);
    if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) Drain(*of[i]);
  }
}

void Soak::OnScreen(Node& n, std::string_view bytes) {
  lastOutput_ = Now();
  std::vector<std::string> finished;
  n.screen.Feed(bytes, finished, n.pending);
  for (const std::string& line : finished) {
    n.transcript += SecondsText(lastOutput_) + "  " + line + "\n";
    int node = 0, seq = 0;
    RecordLine kind = ReadRecordLine(line, node, seq);
    if (kind == RecordLine::Torn) {
      ++torn_;
      Note("torn", "node " + std::to_string(n.number) + " showed \"" + line + "\" at " + SecondsText(lastOutput_));
    } else if (kind == RecordLine::Whole) {
      shown_.push_back(Shown{n.number, node, seq, lastOutput_});
      if (node == n.number) {
        auto it = lineAt_.find((static_cast<uint64_t>(node) << 40) | static_cast<uint64_t>(seq));
        if (it != lineAt_.end() && lines_[it->second].confirmed < 0) {
          lines_[it->second].confirmed = lastOutput_;
          std::erase(n.unconfirmed, it->second);
        }
      }
    }
  }
  if (n.typing >= 0 &&
      n.pending.find(SoakLineText(n.number, lines_[static_cast<size_t>(n.typing)].seq)) != std::string::npos)
    PressEnter(n, true);
  Advance(n);
  if (n.phase == Phase::AtTable && n.pending.size() > 4096) n.pending.erase(0, n.pending.size() - 1024);
}

void Soak::Seat(Node& n) {
  n.pending.clear();
  n.phase = Phase::AtTable;
  n.phaseSince = n.stayFrom = Now();
  n.next = Now() + Interval();
}

void Soak::EndStay(Node& n) {
  if (n.phase == Phase::AtTable) stays_.push_back(Stay{n.number, n.table, n.stayFrom, Now()});
}

// Answers the prompt the node is waiting at once its text has come.
void Soak::Advance(Node& n) {
  auto saw = [&](const std::string& text) { return n.pending.find(text) != std::string::npos; };
  switch (n.phase) {
    case Phase::Opening:
      if (saw("Press ENTER: ")) Answer(n, "\r", Phase::Table);
      break;
    case Phase::Table:
      if (saw("To which table may we seat you?")) {
        n.table = static_cast<int>(Uniform(1, o_.tables));
        // The field offers table 1: keep it, or take it back and type another.
        if (n.table == 1)
          Answer(n, "\r", Phase::Name);
        else
          Answer(n, "\b" + std::to_string(n.table) + "\r", Phase::TablePassword);
      }
      break;
    case Phase::TablePassword:
      if (saw("To Password this room, enter a Password else leave blank:")) Answer(n, "\r", Phase::Name);
      break;
    case Phase::Name:
      if (saw("How would you like to be called here?")) Answer(n, "\r", Phase::Greeting);
      break;
    case Phase::Greeting:
      if (saw("Start typing away when your ready.")) Seat(n);
      break;
    case Phase::ChangingPassword:
      if (saw("To Password this room, enter a Password else leave blank:")) Answer(n, "\r", Phase::Joining);
      break;
    case Phase::Joining:
      // The node is at its new table once its own arrival there reaches it.
      if (saw("*** " + SoakCallerName(n.number) + " just entered Natter #" + std::to_string(n.table) + " ***")) Seat(n);
      break;
    default: break;
  }
}

// A single line is typed as a caller types it: the text, then the Enter once the screen echoed the text, and its
// time to each screen is counted from that Enter. Several lines go at once, as a paste.
void Soak::SendLines(Node& n, int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) {
    SentLine line{n.number, ++n.seq, n.table, Now()};
    lineAt_[(static_cast<uint64_t>(line.node) << 40) | static_cast<uint64_t>(line.seq)] = lines_.size();
    n.unconfirmed.push_back(lines_.size());
    lines_.push_back(line);
    keys += SoakLineText(line.node, line.seq);
    if (count > 1) keys += "\r";
  }
  if (count == 1) {
    n.typing = static_cast<long>(lines_.size() - 1);
    n.typedAt = Now();
  }
  Write(n, keys);
}

void Soak::PressEnter(Node& n, bool timed) {
  SentLine& line = lines_[static_cast<size_t>(n.typing)];
  line.sent = Now();
  line.timed = timed;
  n.typing = -1;
  Write(n, "\r");
}

void Soak::Kill(Node& n) {
  EndStay(n);
  kill(n.pid, SIGKILL);
  ++kills_;
  // A line its own screen had not shown yet may have died with it, wholly or for some of the table; one older
  // than the time a line has to arrive had gone out (its own copy is what went missing).
  n.killedAt = Now();
  for (size_t i : n.unconfirmed)
    if (lines_[i].sent > n.killedAt - 2 * o_.windowMs) lines_[i].inDoubt = true;
  n.unconfirmed.clear();
  n.typing = -1;
  n.phase = Phase::Dead;
  n.phaseSince = n.killedAt;
  n.transcript += "--- killed at " + SecondsText(n.killedAt) + "\n";
}

// A killed node must be gone from the chat soon after, once another node in the chat was there to notice.
void Soak::CheckGhost(Node& n) {
  bool watched = false;
  for (const Node& other : nodes_)
    if (other.number != n.number && other.phase == Phase::AtTable && other.stayFrom <= n.killedAt) watched = true;
  std::string table = ReadFile(TablePath());
  if (!watched) {
    ++ghostSkips_;
  } else if (table.size() < static_cast<size_t>(kTableFileSize)) {
    Note("harness", "the online table had " + std::to_string(table.size()) + " bytes at " + SecondsText(Now()));
  } else {
    ++ghostChecks_;
    size_t at = static_cast<size_t>(n.number) * kEntrySize;
    if (static_cast<uint8_t>(table[at + kStatusOffset]) == kStatusInChat) {
      ++ghosts_;
      std::string name = table.substr(at + 1, std::min<size_t>(static_cast<uint8_t>(table[at]), 34));
      Note(o_.ghosts ? "ghost" : "ghost (not judged)",
           "node " + std::to_string(n.number) + " (\"" + name + "\", table " +
               std::to_string(static_cast<uint8_t>(table[at + kTableOffset])) + ") still in the chat " +
               SecondsText(Now() - n.killedAt) + " after its kill at " + SecondsText(n.killedAt));
    }
  }
  n.phase = Phase::Away;
  n.next = Now() + Uniform(200, 1500);
}

// A node that left with /Q freed its entry; nothing may have put it back (a stale copy of the table, say).
void Soak::CheckLeftBehind(Node& n) {
  if (!n.leftCleanly) return;
  n.leftCleanly = false;
  std::string table = ReadFile(TablePath());
  size_t at = static_cast<size_t>(n.number) * kEntrySize;
  if (table.size() < static_cast<size_t>(kTableFileSize) ||
      static_cast<uint8_t>(table[at + kStatusOffset]) != kStatusInChat)
    return;
  ++leftBehind_;
  Note("left behind",
       "node " + std::to_string(n.number) + " left with /Q, yet its entry is in the chat at " + SecondsText(Now()));
}

// Now and then a node at a table is stopped, one at a time, with gaps as between kills. The node must be idle:
// its own lines all shown (so they reached every file at its table) and no keys of its caller still unwritten.
void Soak::MaybeStop(SoakMs now) {
  if (o_.stopRate <= 0) return;
  if (nextStop_ < 0) {
    SoakMs mean = static_cast<SoakMs>(60000.0 / o_.stopRate);
    nextStop_ = now + Uniform(mean / 2, mean * 3 / 2);
  }
  if (now < nextStop_) return;
  std::vector<Node*> idle;
  for (Node& n : nodes_) {
    if (n.stopped) return; // one at a time
    if (n.pid > 0 && n.phase == Phase::AtTable && n.unconfirmed.empty() && n.out.empty() && !CatchingUp(n))
      idle.push_back(&n);
  }
  if (idle.empty()) return; // tried again at the next turn
  Stop(*idle[static_cast<size_t>(Uniform(0, static_cast<SoakMs>(idle.size()) - 1))]);
  nextStop_ = -1;
}

// Whether the stopped process holds (or may hold) a lock other than its node's liveness token: caught inside a
// save of the table or a read of its message file, it would be a stuck lock for everyone else, which is another
// case (the tests of a stuck table and of a file that stays locked). The locks show in /proc/<pid>/fdinfo, each as
// "lock: <id>: OFDLCK ADVISORY WRITE -1 <dev>:<inode> <start> <end>".
bool Soak::HoldsSharedLock(const Node& n) {
  const std::string dir = "/proc/" + std::to_string(n.pid) + "/fdinfo/";
  DIR* d = opendir(dir.c_str());
  if (!d) return true;
  bool other = false, tokenSeen = false;
  const std::string token = std::to_string(kTableFileSize + n.number);
  for (dirent* e; !other && (e = readdir(d)) != nullptr;) {
    if (e->d_name[0] == '.') continue;
    std::istringstream info(ReadFile(dir + e->d_name));
    for (std::string line; std::getline(info, line);) {
      if (line.compare(0, 5, "lock:") != 0) continue;
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (w.size() < 2 || w[w.size() - 2] != token || w.back() != token)
        other = true;
      else
        tokenSeen = true;
    }
  }
  closedir(d);
  // A node in the chat always holds its token. Where even that does not show, the file system keeps its locks on
  // the file server (FUSE, NFS), so what else the node holds cannot be told either.
  return other || !tokenSeen;
}

void Soak::Stop(Node& n) {
  kill(n.pid, SIGSTOP);
  // The stop has taken effect once the process's state reads 'T'.
  bool halted = false;
  for (int i = 0; i < 200 && !halted; ++i) {
    std::string stat = ReadFile("/proc/" + std::to_string(n.pid) + "/stat");
    size_t close = stat.rfind(") ");
    halted = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    if (!halted) usleep(1000);
  }
  if (!halted || HoldsSharedLock(n)) {
    kill(n.pid, SIGCONT);
    ++stopsPutOff_;
    return;
  }
  ++stops_;
  n.stopped = true;
  n.stoppedAt = Now();
  n.transcript += "--- stopped at " + SecondsText(n.stoppedAt) + "\n";
  SpawnNewcomer(n);
}

// The BBS starts the door for the node's next caller while the old process still holds the node.
void Soak::SpawnNewcomer(Node& n) {
  int fd = -1;
  pid_t pid = StartNatter(n, &fd);
  if (pid < 0) {
    Note("harness", "forkpty for a new session on node " + std::to_string(n.number) + " failed: " + strerror(errno));
    return;
  }
  n.newPid = pid;
  n.newFd = fd;
  n.newScreen = ScreenText{};
  n.newPending.clear();
  n.transcript += "--- a new session starts on the node at " + SecondsText(Now()) + "\n";
}

void Soak::DrainNewcomer(Node& n) {
  char buf[4096];
  for (;;) {
    ssize_t r = read(n.newFd, buf, sizeof buf);
    if (r > 0) {
      lastOutput_ = Now();
      std::vector<std::string> finished;
      n.newScreen.Feed(std::string_view(buf, static_cast<size_t>(r)), finished, n.newPending);
      for (const std::string& line : finished)
        n.transcript += SecondsText(lastOutput_) + "  [new session] " + line + "\n";
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
    close(n.newFd);
    n.newFd = -1;
    return;
  }
}

// The new session must have said what it waited for, waited the take-over wait, said that it cannot start,
// ended with exit code 0, and never come into the chat (its table question comes only after the join).
void Soak::NewcomerEnded(Node& n, int status) {
  if (n.newFd >= 0) DrainNewcomer(n);
  if (n.newFd >= 0) {
    close(n.newFd);
    n.newFd = -1;
  }
  n.newPid = -1;
  const SoakMs took = Now() - n.stoppedAt;
  std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status));
  n.transcript += "--- the new session ended at " + SecondsText(Now()) + " with " + how + "\n";
  auto saw = [&](const char* text) { return n.newPending.find(text) != std::string::npos; };
  std::string fault;
  if (saw("To which table may we seat you?"))
    fault = "went into the chat while the stopped process held the node";
  else if (!saw("is still in use by another session; waiting up to"))
    fault = "never told its caller what it waited for";
  else if (!saw("so Natter cannot start on it now."))
    fault = "never told its caller that it cannot start";
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fault = "ended with " + how;
  else if (took < kTakeOverWaitMs)
    fault = "gave up after " + SecondsText(took);
  if (fault.empty()) {
    ++turnedAway_;
  } else {
    ++stopFaults_;
    Note("stop", "the new session on stopped node " + std::to_string(n.number) + " " + fault);
  }
}

// The stop lasts until the new session has ended (it is killed as stuck when it outlasts its wait by far); then
// the old process runs again and gets a window's time to show what waited in its message file before its caller
// does anything else.
void Soak::TendStop(Node& n) {
  if (n.newPid > 0 && Now() - n.stoppedAt > kTakeOverWaitMs + kStuckMs) {
    ++stopFaults_;
    Note("stop", "the new session on stopped node " + std::to_string(n.number) + " had not ended after " +
                     SecondsText(Now() - n.stoppedAt));
    kill(n.newPid, SIGKILL);
    return; // reaped as it ends
  }
  if (n.newPid > 0) return;
  if (n.pid > 0) kill(n.pid, SIGCONT);
  n.stopped = false;
  n.resumedAt = Now();
  n.next = n.resumedAt + o_.windowMs;
  n.transcript +=
      "--- resumed at " + SecondsText(n.resumedAt) + " after " + SecondsText(n.resumedAt - n.stoppedAt) + "\n";
}

void Soak::CheckStuck(Node& n) {
  bool waiting = n.phase != Phase::Away && n.phase != Phase::AtTable && n.phase != Phase::Dead;
  if (!waiting || Now() - n.phaseSince < kStuckMs || n.pid < 0) return;
  ++stuck_;
  std::string tail = n.pending.size() > 300 ? n.pending.substr(n.pending.size() - 300) : n.pending;
  for (char& c : tail)
    if (static_cast<unsigned char>(c) < 32) c = '|';
  Note("stuck", "node " + std::to_string(n.number) + " " + PhaseName(n.phase) + " for " +
                    SecondsText(Now() - n.phaseSince) + "; its screen ends \"" + tail + "\"");
  Kill(n);
  --kills_;
  n.killedAt = -1; // not judged for ghosts: it was no planned kill
}

void Soak::Reap() {
  int status = 0;
  for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
    for (Node& c : nodes_)
      if (c.newPid == pid) NewcomerEnded(c, status);
    Node* n = ByPid(pid);
    if (n) Ended(*n, status);
  }
}

void Soak::Ended(Node& n, int status) {
  if (n.fd >= 0) Drain(n);
  if (n.fd >= 0) {
    close(n.fd);
    n.fd = -1;
  }
  n.pid = -1;
  std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status));
  n.transcript += "--- ended at " + SecondsText(Now()) + " with " + how + "\n";
  if (n.phase == Phase::Dead) {
    if (n.killedAt < 0) { // killed as stuck
      n.phase = Phase::Away;
      n.next = Now() + 1000;
    }
    return; // the ghost check comes in its time
  }
  bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  n.leftCleanly = n.phase == Phase::Leaving && clean;
  if (!n.leftCleanly) {
    ++badEnds_;
    Note("ended", "node " + std::to_string(n.number) + " ended with " + how + " while " + PhaseName(n.phase) + ", at " +
                      SecondsText(Now()));
    EndStay(n);
  }
  n.phase = Phase::Away;
  n.next = Now() + Uniform(1000, 4000);
}

void Soak::Act() {
  SoakMs now = Now();
  bool over = ActivityOver();
  if (!over && !windingDown_ && o_.killRate > 0) {
    if (nextKill_ < 0) { // gaps of half to one and a half times the mean, so that a short run has its kills
      SoakMs mean = static_cast<SoakMs>(60000.0 / o_.killRate);
      nextKill_ = now + Uniform(mean / 2, mean * 3 / 2);
    }
    if (now >= nextKill_) {
      std::vector<Node*> alive;
      for (Node& n : nodes_)
        if (n.pid > 0 && n.phase != Phase::Leaving && n.phase != Phase::Dead && n.phase != Phase::Away && !n.stopped &&
            !CatchingUp(n))
          alive.push_back(&n);
      if (!alive.empty()) Kill(*alive[static_cast<size_t>(Uniform(0, static_cast<SoakMs>(alive.size()) - 1))]);
      nextKill_ = -1;
    }
  }
  if (!over && !windingDown_) MaybeStop(now);
  for (Node& n : nodes_) {
    if (n.stopped) {
      TendStop(n);
      continue;
    }
    CheckStuck(n);
    if (n.phase == Phase::Dead && n.pid < 0 && n.killedAt >= 0 && now >= n.killedAt + o_.ghostWaitMs) {
      CheckGhost(n);
      continue;
    }
    if (n.typing >= 0) { // an echo that never came: the Enter goes anyway, and the line is not timed
      if (now - n.typedAt >= o_.windowMs) PressEnter(n, false);
      continue;
    }
    if (over || now < n.next) continue;
    if (n.phase == Phase::Away) {
      CheckLeftBehind(n);
      Spawn(n);
    } else if (n.phase == Phase::AtTable) {
      // The door reads a caller's keys 40 ms apart, so a caller typing faster than that would only fill the
      // terminal's queue: the next thing waits until its own screen showed its last line (or that line's time
      // to arrive is over; a line that never comes back is judged lost all the same).
      if (!n.unconfirmed.empty() && now - lines_[n.unconfirmed.back()].sent < o_.windowMs) continue;
      double r = std::uniform_real_distribution<double>(0, 1)(rng_);
      if (o_.tables > 1 && r < 0.06) {
        int to = static_cast<int>(Uniform(1, o_.tables - 1));
        if (to >= n.table) ++to;
        EndStay(n);
        n.table = to;
        ++changes_;
        Answer(n, "/R" + std::to_string(to) + "\r", to == 1 ? Phase::Joining : Phase::ChangingPassword);
      } else if (r < 0.10) {
        EndStay(n);
        ++leaves_;
        Answer(n, "/Q\r", Phase::Leaving);
      } else {
        SendLines(n, Chance(0.25) ? static_cast<int>(Uniform(2, 4)) : 1);
        n.next = now + Interval();
      }
    }
  }
  if (now >= nextProgress_) {
    int inChat = 0;
    for (const Node& n : nodes_) inChat += n.phase == Phase::AtTable;
    std::fprintf(stderr, "  %5.0f s: %d of %d nodes at a table, %zu lines sent, %lld kills\n",
                 static_cast<double>(now) / 1000.0, inChat, o_.nodes, lines_.size(), static_cast<long long>(kills_));
    nextProgress_ = now + 5000;
  }
}

// Every line has had its time to arrive and the screens have gone quiet.
bool Soak::Settled() const {
  SoakMs now = Now();
  for (const SentLine& l : lines_)
    if (!l.inDoubt && now < DeliveryDeadline(l, o_.windowMs)) return false;
  return now - lastOutput_ >= kQuietMs;
}

void Soak::ShutDown() {
  for (Node& n : nodes_) {
    if (n.newPid > 0) kill(n.newPid, SIGKILL);
    if (n.stopped && n.pid > 0) kill(n.pid, SIGCONT);
    n.stopped = false;
  }
  for (Node& n : nodes_) {
    if (n.typing >= 0) PressEnter(n, false);
    if (n.phase == Phase::AtTable) Answer(n, "/Q\r", Phase::Leaving);
  }
  SoakMs until = Now() + 30000;
  auto running = [&] { return std::any_of(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.pid > 0; }); };
  bool hungUp = false;
  while (running() && Now() < until + 10000) {
    if (Now() >= until && !hungUp) {
      for (Node& n : nodes_)
        if (n.pid > 0) {
          Note("harness", "node " + std::to_string(n.number) + " had not ended 30 s after /Q");
          if (n.fd >= 0) close(n.fd); // the caller hangs up
          n.fd = -1;
        }
      hungUp = true;
    }
    Pump(20);
    Reap();
  }
  for (Node& n : nodes_) {
    if (n.pid > 0) {
      kill(n.pid, SIGKILL);
      waitpid(n.pid, nullptr, 0);
      n.pid = -1;
    }
    if (n.newPid > 0) {
      waitpid(n.newPid, nullptr, 0);
      n.newPid = -1;
    }
  }
}

// Each machine's log holds the lines of its own senders, so the two side by side are judged as one; a shared log
// is read where the table is.
std::string Soak::LogText() const {
  if (o_.semA.empty()) return ReadFile(dir_ + "natter.log");
  if (o_.sharedLog) return ReadFile(tableDir_ + "natter.log");
  return ReadFile(dir_ + "natter-a.log") + ReadFile(dir_ + "natter-b.log");
}

void Soak::CheckErrorReports() {
  for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
    std::string name = e.path().filename().string(), lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.size() < 4 || lower.substr(lower.size() - 4) != ".err") continue;
    ++errorReports_;
    std::string text = ReadFile(e.path().string());
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 32) c = '|';
    Note("error report", name + ": " + text.substr(0, 300));
  }
}

void Soak::Note(const std::string& kind, const std::string& text) {
  if (++noted_[kind] <= 8) findings_.push_back(kind + ": " + text);
}

void Soak::KeepTranscripts() {
  fs::create_directory(dir_ + "transcripts");
  for (const Node& n : nodes_) WriteFile(dir_ + "transcripts/node" + std::to_string(n.number) + ".txt", n.transcript);
}

int Soak::Report(const Figures& f, const LogFigures& log) {
  for (const std::string& s : findings_) std::printf("  %s\n", s.c_str());
  for (const auto& [kind, count] : noted_)
    if (count > 8) std::printf("  %s: %lld more like these\n", kind.c_str(), static_cast<long long>(count - 8));
  std::printf("%5s %10s %10s %10s %6s %10s %12s %6s %6s %9s\n", "nodes", "lines sent", "deliveries", "delivered",
              "lost", "duplicated", "out of order", "torn", "kills", "ghosts");
  std::string ghosts = std::to_string(ghosts_) + (o_.ghosts ? "" : " (off)");
  std::printf("%5d %10lld %10lld %10lld %6lld %10lld %12lld %6lld %6lld %9s\n", o_.nodes,
              static_cast<long long>(f.linesSent), static_cast<long long>(f.expected),
              static_cast<long long>(f.delivered), static_cast<long long>(f.lost), static_cast<long long>(f.duplicated),
              static_cast<long long>(f.outOfOrder), static_cast<long long>(f.torn), static_cast<long long>(kills_),
              ghosts.c_str());
  std::printf(
      "lines in doubt (sender killed before its own screen showed them): %lld; deliveries beyond those owed "
      "(to callers joining, leaving or changing tables): %lld\n",
      static_cast<long long>(f.inDoubt), static_cast<long long>(f.extra));
  std::printf(
      "starts %lld, leaves %lld, table changes %lld, ghost checks %lld (%lld skipped: nobody else in the "
      "chat), stuck %lld, unexpected ends %lld, entries left behind %lld, error reports %lld\n",
      static_cast<long long>(starts_), static_cast<long long>(leaves_), static_cast<long long>(changes_),
      static_cast<long long>(ghostChecks_), static_cast<long long>(ghostSkips_), static_cast<long long>(stuck_),
      static_cast<long long>(badEnds_), static_cast<long long>(leftBehind_), static_cast<long long>(errorReports_));
  std::printf(
      "activity log: %lld lines owed, %lld logged, %lld lost, %lld duplicated, %lld out of order, %lld not "
      "whole\n",
      static_cast<long long>(log.expected), static_cast<long long>(log.logged), static_cast<long long>(log.lost),
      static_cast<long long>(log.duplicated), static_cast<long long>(log.outOfOrder),
      static_cast<long long>(log.broken));
  std::vector<int> machineOf(static_cast<size_t>(o_.nodes) + 1, 0);
  for (int n = 1; n <= o_.nodes; ++n) machineOf[static_cast<size_t>(n)] = MachineOf(n);
  LatencyFigures latency = JudgeLatency(lines_, shown_, machineOf);
  auto spread = [](const char* what, const Spread& s) {
    if (s.count == 0) return;
    std::printf(
        "line latency %s, from the Enter to each receiver's screen: median %lld ms, p99 %lld ms, slowest %lld "
        "ms (%lld deliveries)\n",
        what, static_cast<long long>(s.median), static_cast<long long>(s.p99), static_cast<long long>(s.max),
        static_cast<long long>(s.count));
  };
  spread("on the same machine", latency.sameMachine);
  spread("across machines", latency.acrossMachines);
  CpuTicks ticks = ReadCpuTicks();
  std::string load = ReadFile("/proc/loadavg");
  load = load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
  double all = static_cast<double>(ticks.total - ticksAtStart_.total);
  std::printf(
      "load average at the end (1, 5, 15 minutes): %s; steal during the run: %.1f %% of the processors' "
      "time\n",
      load.c_str(), all > 0 ? 100.0 * static_cast<double>(ticks.steal - ticksAtStart_.steal) / all : 0.0);
  std::printf(
      "stops %lld (%lld put off: the node held a shared file's lock, or its locks do not show), new sessions "
      "on a stopped node turned "
      "away %lld, stop faults %lld\n",
      static_cast<long long>(stops_), static_cast<long long>(stopsPutOff_), static_cast<long long>(turnedAway_),
      static_cast<long long>(stopFaults_));
  bool fault = stopFaults_ || f.lost || f.duplicated || f.outOfOrder || f.torn || (o_.ghosts && ghosts_) || log.lost ||
               log.duplicated || log.outOfOrder || log.broken || stuck_ || badEnds_ || leftBehind_ || errorReports_;
  if (noted_.count("harness")) fault = true;
  return fault ? 1 : 0;
}

int Soak::Run() {
  MakeDoorDir();
  std::printf(
      "natter soak: %d nodes, %d tables, %s, kill rate %g a minute, stop rate %g a minute, seed %llu, door "
      "directory %s\n",
      o_.nodes, o_.tables,
      o_.lines > 0 ? (std::to_string(o_.lines) + " lines").c_str() : (std::to_string(o_.seconds) + " s").c_str(),
      o_.killRate, o_.stopRate, static_cast<unsigned long long>(o_.seed), dir_.c_str());
  if (o_.lowLimit > 0) std::printf("node 1 runs under a limit of %d open descriptors\n", o_.lowLimit);
  if (!o_.semA.empty())
    std::printf("two machines: odd nodes on %s, even nodes on %s; the online table read from %s\n", o_.semA.c_str(),
                o_.semB.c_str(), tableDir_.c_str());
  std::fflush(stdout);
  ticksAtStart_ = ReadCpuTicks();
  nodes_.resize(static_cast<size_t>(o_.nodes));
  for (int i = 0; i < o_.nodes; ++i) nodes_[static_cast<size_t>(i)].number = i + 1;
  for (Node& n : nodes_) {
    if (o_.staggerMs > 0 && n.number > 1) {
      n.phase = Phase::Away;
      n.next = Now() + static_cast<SoakMs>(n.number - 1) * o_.staggerMs;
    } else {
      Spawn(n);
    }
  }
  while (!ActivityOver()) {
    Pump(10);
    Reap();
    Act();
  }
  // No new lines, kills or leaves: nodes on their way finish it, then everything in flight arrives.
  windingDown_ = true;
  SoakMs cap = Now() + kSettleCapMs;
  auto busy = [&] {
    return std::any_of(nodes_.begin(), nodes_.end(), [](const Node& n) {
      return (n.phase != Phase::Away && n.phase != Phase::AtTable) || n.stopped;
    });
  };
  while ((busy() || !Settled()) && Now() < cap) {
    Pump(10);
    Reap();
    Act();
  }
  if (Now() >= cap) Note("harness", "the nodes did not settle within " + SecondsText(kSettleCapMs));
  for (Node& n : nodes_) EndStay(n);
  Figures figures = JudgeDeliveries(lines_, stays_, shown_, torn_, o_.windowMs, findings_);
  ShutDown();
  for (Node& n : nodes_) CheckLeftBehind(n);
  LogFigures log = JudgeLog(LogText(), lines_, findings_);
  CheckErrorReports();
  int rc = Report(figures, log);
  if (rc != 0 || o_.keep) {
    KeepTranscripts();
    std::printf("kept: %s (transcripts/node<n>.txt, %s)\n", dir_.c_str(),
                o_.semA.empty() ? "natter.log, sem/"
                : o_.sharedLog  ? "the log in the semaphore directory"
                                : "natter-a.log, natter-b.log");
  } else {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  return rc;
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!ParseOptions(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (o.lines > 0 && !o.secondsGiven) o.seconds = 3600; // by lines, with an hour as the bound
  if (!o.seedGiven) o.seed = static_cast<uint64_t>(Clock::now().time_since_epoch().count()) % 1000000007u;
  o.natter = fs::absolute(o.natter).string();
  for (std::string* dir : {&o.semA, &o.semB, &o.tableView}) {
    if (dir->empty()) continue;
    *dir = fs::absolute(*dir).string();
    std::error_code ec;
    if (!fs::is_directory(*dir, ec)) {
      std::fprintf(stderr, "natter_soak: no directory at %s\n", dir->c_str());
      return 2;
    }
  }
  if (access(o.natter.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "natter_soak: no program at %s\n", o.natter.c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Soak soak(o);
  return soak.Run();
}
