// Fan-out benchmark: real natter nodes (callers on pseudo-terminals, as a BBS starts them) chatting at one table,
// against the same fan-out through a local IRC server (ngircd on 127.0.0.1), both clocked by the same probe; then
// what an idle node costs against a bare process that wakes every 100 ms, start-up time and resident memory.
//
// Two probes start the clock, and every line is clocked by both; the clock stops at the wake of the benchmark's
// poll() in which the last receiver's terminal or socket has shown the whole line.
//  - From the key: immediately before the benchmark's own write of the line: the Enter written to the sender's
//    pseudo-terminal (the text was typed and echoed before) for natter, the PRIVMSG written to the sender's socket
//    for ngircd.
//  - From the sender's first write of the batch: the kernel's entry into the sender's first write() or pwrite()
//    of the line, stamped by perf on the syscalls:sys_enter_write and sys_enter_pwrite64 tracepoints with
//    CLOCK_MONOTONIC (the clock of std::chrono::steady_clock here). For ngircd the sender is the client, and its
//    first write is the PRIVMSG to its socket; for natter the sender is the node process, and its first write is
//    the first one after the Enter that goes to no terminal (the activity log's line or the first message file's
//    records: the fan-out). The same tracepoints, the same clock and the same processes' overhead of being
//    traced for both. Nothing the sender does to its own files can start either clock: the window opens at the
//    benchmark's write, and emptying a file is no write.
// Then what a caller feels at the keyboard (a letter, an arrow key, Enter, a pasted line) against IRC client processes,
// and what an idle table of 2, 16, 64 and 255 nodes costs against as many bare processes.
// Usage: natter_fanout_bench <natter> [lines per size and run, 1000] [runs, 2] [sizes, 2,16,64,255: the fan-out only;
//        or keys, or idle: that part only]
//        natter_fanout_bench <natter> idle <sizes, e.g. 16,64,255> [seconds, 10]: whole idle tables only
//        natter_fanout_bench <natter> mounts <semaphore dir through mount A> <the same through mount B> [nodes, 8]
//        [lines, 300] [idle seconds, 20] [lines after a silence, 6]: nodes of two machines on a network file system
//        (bench/glusterfs_two_mounts.sh brings one up)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/real_node.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- figures ----

struct Stats {
  double min = 0, median = 0, p99 = 0, max = 0;
  size_t count = 0;
};

// Nearest-rank percentile of sorted values.
double Rank(const std::vector<double>& sorted, double fraction) {
  size_t k = static_cast<size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(k, 1, sorted.size()) - 1];
}

Stats Summarise(std::vector<double> v) {
  Stats s;
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  s.p99 = Rank(v, 0.99);
  return s;
}

// ---- files and processes ----

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The machine's processor time so far, in ticks of /proc/stat: all of it, and what the hypervisor took (steal).
struct MachineTicks {
  unsigned long long total = 0, steal = 0;
};

MachineTicks ReadMachineTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  unsigned long long v[8] = {};
  in >> cpu;
  for (unsigned long long& x : v) in >> x;
  MachineTicks t;
  for (unsigned long long x : v) t.total += x;
  t.steal = v[7];
  return t;
}

// The share of the machine's processor time the hypervisor took between two readings, in percent.
double StealPercent(const MachineTicks& a, const MachineTicks& b) {
  return b.total > a.total ? 100.0 * static_cast<double>(b.steal - a.steal) / static_cast<double>(b.total - a.total)
                           : 0;
}

// The machine's load average over the last minute.
double LoadAverage() {
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// CPU time the process has run, in nanoseconds (the first field of schedstat).
uint64_t CpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  in >> ns;
  return ns;
}

// One field of /proc/<pid>/status or /proc/<pid>/io ("VmRSS:", "syscr:"), -1 when missing.
long ProcField(pid_t pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string key;
  long value = -1;
  while (in >> key)
    if (key == field) {
      in >> value;
      break;
    }
  return value;
}

void SetCloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

void StopProcess(pid_t pid, int sig) {
  if (pid <= 0) return;
  kill(pid, sig);
  waitpid(pid, nullptr, 0);
}

// ---- the write probe: the kernel's entry into a sender's write, stamped by perf ----

struct WriteEvent {
  Clock::time_point at;
  int fd = -1;
};

struct WriteProbe {
  pid_t perf = -1;
  std::string data;
  std::map<pid_t, std::vector<WriteEvent>> events; // by process, in time order, once stopped
};

// Starts perf on the write entries of pids; a probe without perf (none, or not permitted) has perf < 0.
WriteProbe StartWriteProbe(const std::vector<pid_t>& pids, const std::string& data) {
  WriteProbe probe;
  probe.data = data;
  if (access("/usr/bin/perf", X_OK) != 0 || pids.empty()) return probe;
  std::string list;
  for (pid_t p : pids) list += (list.empty() ? "" : ",") + std::to_string(p);
  probe.perf = fork();
  if (probe.perf == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl("/usr/bin/perf", "perf", "record", "-q", "-k", "CLOCK_MONOTONIC", "-m", "16M", "-e",
          "syscalls:sys_enter_write", "-e", "syscalls:sys_enter_pwrite64", "-p", list.c_str(), "-o", data.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return probe;
}

// Stops perf and reads what it recorded; false when it recorded nothing.
bool StopWriteProbe(WriteProbe& probe) {
  if (probe.perf < 0) return false;
  kill(probe.perf, SIGINT);
  int status = 0;
  waitpid(probe.perf, &status, 0);
  probe.perf = -1;
  std::string command = "/usr/bin/perf script -i " + probe.data + " -F pid,time,trace --ns 2>/dev/null";
  FILE* in = popen(command.c_str(), "r");
  if (in == nullptr) return false;
  char line[512];
  while (std::fgets(line, sizeof line, in)) {
    // "  4711  9658.851788400: fd: 0x00000005, buf: 0x..., count: 0x00000075"
    int pid = 0;
    unsigned long long secs = 0, nanos = 0;
    const char* fd = std::strstr(line, "fd: 0x");
    if (fd == nullptr || std::sscanf(line, " %d %llu.%llu:", &pid, &secs, &nanos) != 3) continue;
    WriteEvent e;
    e.at = Clock::time_point(std::chrono::nanoseconds(secs * 1000000000ull + nanos));
    e.fd = static_cast<int>(std::strtol(fd + 6, nullptr, 16));
    probe.events[pid].push_back(e);
  }
  pclose(in);
  std::filesystem::remove(probe.data);
  for (auto& [pid, list] : probe.events)
    std::sort(list.begin(), list.end(), [](const WriteEvent& a, const WriteEvent& b) { return a.at < b.at; });
  return !probe.events.empty();
}

// The descriptors of a process that stand for no file: a terminal, /dev/null, a socket, a pipe, an inotify instance.
std::set<int> NotFileDescriptors(pid_t pid) {
  std::set<int> fds;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    bool file = target.rfind("/", 0) == 0 && target.rfind("/dev/pts/", 0) != 0 && target.rfind("/dev/tty", 0) != 0 &&
                target != "/dev/ptmx" && target != "/dev/null";
    if (!file) fds.insert(std::atoi(entry.path().filename().c_str()));
  }
  return fds;
}

// ---- the parties to a chat: a natter node's pseudo-terminal or an IRC client's socket ----

struct Peer {
  pid_t pid = -1; // the natter node; -1 for an IRC client
  int fd = -1;
  std::string seen; // output since the last Clear()
  size_t searched = 0;

  void Clear() {
    seen.clear();
    searched = 0;
  }
  // Whether the output holds text, looking only at what came since the last look.
  bool Shows(const std::string& text) {
    size_t from = searched >= text.size() ? searched - text.size() + 1 : 0;
    searched = seen.size();
    return seen.find(text, from) != std::string::npos;
  }
};

// Every peer of a measurement, read together so that no terminal or socket fills while another is measured.
struct Room {
  std::vector<Peer> peers;
  std::vector<pollfd> polls;

  size_t Add(Peer p) {
    peers.push_back(std::move(p));
    polls.push_back(pollfd{peers.back().fd, POLLIN, 0});
    return peers.size() - 1;
  }
  void Read(Peer& p) {
    char buf[16384];
    for (;;) {
      ssize_t r = read(p.fd, buf, sizeof buf);
      if (r <= 0) return;
      p.seen.append(buf, static_cast<size_t>(r));
      if (p.pid < 0) AnswerPing(p);
      if (p.seen.size() > (1u << 20)) {
        p.seen.erase(0, p.seen.size() - 4096);
        p.searched = 0;
      }
    }
  }
  // A client that does not answer the server's PING is dropped; the pings' own time falls outside the lines.
  static void AnswerPing(Peer& p) {
    size_t ping = p.seen.find("PING ");
    if (ping == std::string::npos || (ping != 0 && p.seen[ping - 1] != '\n')) return;
    size_t eol = p.seen.find("\r\n", ping);
    if (eol == std::string::npos) return;
    std::string pong = "PONG " + p.seen.substr(ping + 5, eol - ping - 5) + "\r\n";
    if (write(p.fd, pong.data(), pong.size()) < 0) {}
    p.seen.erase(ping, eol + 2 - ping);
    p.searched = 0;
  }
  // Waits for output until `until` (not at all when it has passed), reads all there is and returns the time the
  // wait ended: the moment that output counts as seen.
  Clock::time_point Pump(Clock::time_point until) {
    auto left = until - Clock::now();
    if (left < Clock::duration::zero()) left = Clock::duration::zero();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    int ready = ppoll(polls.data(), polls.size(), &ts, nullptr);
    Clock::time_point woke = Clock::now();
    if (ready > 0)
      for (size_t i = 0; i < polls.size(); ++i)
        if (polls[i].revents & (POLLIN | POLLHUP)) Read(peers[i]);
    return woke;
  }
  // Reads until `until`, whatever comes.
  void PumpUntil(Clock::time_point until) {
    while (Clock::now() < until) Pump(until);
  }
  // Reads until nothing has come for quietMs, or until the limit.
  void Settle(int quietMs, int limitMs) {
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      size_t before = 0;
      for (const Peer& p : peers) before += p.seen.size();
      Pump(std::min(end, Clock::now() + std::chrono::milliseconds(quietMs)));
      size_t after = 0;
      for (const Peer& p : peers) after += p.seen.size();
      if (after == before || Clock::now() >= end) return;
    }
  }
  // Reads until every peer in `who` shows text; false at the deadline.
  bool WaitAll(const std::vector<size_t>& who, const std::string& text, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<size_t> left = who;
    for (size_t i : who) peers[i].searched = 0;
    for (;;) {
      std::erase_if(left, [&](size_t i) { return peers[i].Shows(text); });
      if (left.empty()) return true;
      if (Clock::now() >= end) return false;
      Pump(end);
    }
  }
  // The moment every receiver shows marker, or nothing at the deadline.
  std::optional<Clock::time_point> Delivered(const std::vector<size_t>& receivers, const std::string& marker,
                                             Clock::time_point deadline) {
    std::vector<size_t> left = receivers;
    for (;;) {
      Clock::time_point woke = Pump(deadline);
      std::erase_if(left, [&](size_t i) { return peers[i].Shows(marker); });
      if (left.empty()) return woke;
      if (woke >= deadline) return std::nullopt;
    }
  }
};

// ---- natter nodes ----

std::string DoorSys(int node) { return DoorSysText(node, "Bench Node" + std::to_string(node), 120); }

// A door directory for `remote` nodes started by a BBS (DOOR.SYS), then `local` nodes started by the sysop with /L,
// all with the configuration an installation starts from.
std::string MakeDoorDir(const std::string& tag, int remote, int local = 0) {
  std::string dir = std::filesystem::temp_directory_path() / ("natter-bench-" + std::to_string(getpid()) + "-" + tag);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/sem");
  WriteFile(dir + "/here.now", "");
  for (const char* name : {"Natter.lan", "Natter.act"})
    std::filesystem::copy_file(std::string(NATTER_EXAMPLE_DIR) + "/" + name, dir + "/" + name);
  int total = remote + local;
  for (int n = 1; n <= total; ++n) {
    std::string ctl = "SEMAPHORE sem\r\nTOTNODES " + std::to_string(total) + "\r\n";
    if (n <= remote) {
      std::string sub = "node" + std::to_string(n);
      std::filesystem::create_directories(dir + "/" + sub);
      WriteFile(dir + "/" + sub + "/DOOR.SYS", DoorSys(n));
      ctl = "BBSTYPE DOORSYS\r\nBBSPATH " + sub + "\r\n" + ctl;
    }
    WriteFile(dir + "/Natter" + std::to_string(n) + ".CTL", ctl);
  }
  return dir;
}

// Starts node n in dir on a pseudo-terminal of 80 x 25: the caller's line as a BBS gives it, or with /L the
// sysop's terminal.
Peer StartNode(const std::string& binary, const std::string& dir, int n, bool local = false) {
  Peer node;
  std::vector<std::string> params{std::to_string(n)};
  if (local) params.push_back("/L");
  PtyStart start{dir, binary, params, 25, 80, [local] {
                   if (local) setenv("TERM", "xterm", 1);
                 }};
  node.pid = StartOnPty(start, &node.fd);
  return node;
}

void StopNodes(Room& room) {
  for (Peer& p : room.peers)
    if (p.pid > 0) kill(p.pid, SIGHUP);
  for (Peer& p : room.peers)
    if (p.pid > 0) {
      close(p.fd);
      waitpid(p.pid, nullptr, 0);
      p.pid = -1;
    }
}

// Seats every node in `who` at table 1 under its own name; false (having said why) when one does not get there.
bool EnterChat(Room& room, const std::vector<size_t>& who, const std::vector<size_t>& local) {
  if (!local.empty()) {
    if (!room.WaitAll(local, "Please enter your name below", 20000)) return false;
    for (size_t i : local)
      if (write(room.peers[i].fd, "Local Sysop\r", 12) != 12) return false;
  }
  for (const char* prompt : {"To which table", "called here?"}) {
    if (!room.WaitAll(who, prompt, 30000)) {
      std::fprintf(stderr, "natter: not every node showed \"%s\"\n", prompt);
      return false;
    }
    for (size_t i : who)
      if (write(room.peers[i].fd, "\r", 1) != 1) return false;
  }
  if (!room.WaitAll(who, "Start typing", 30000)) {
    std::fprintf(stderr, "natter: not every node entered the chat\n");
    return false;
  }
  room.Settle(500, 60000); // the arrivals announced on every node
  return true;
}

// ---- ngircd ----

struct IrcServer {
  pid_t pid = -1;
  int port = 0;
  std::string dir;
};

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

int Connect(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(s, F_SETFL, O_NONBLOCK);
  return s;
}

IrcServer StartIrc(const std::string& ngircd) {
  IrcServer server;
  server.dir = std::filesystem::temp_directory_path() / ("natter-irc-" + std::to_string(getpid()));
  std::filesystem::create_directories(server.dir);
  server.port = FreePort();
  WriteFile(server.dir + "/ngircd.motd", "bench\n");
  // No pings during a run; the flood control stays as shipped.
  WriteFile(server.dir + "/ngircd.conf",
            "[Global]\nName = bench.natter\nInfo = bench\nListen = 127.0.0.1\nPorts = " + std::to_string(server.port) +
                "\nMotdFile = " + server.dir +
                "/ngircd.motd\n[Limits]\nMaxConnections = 1000\nMaxConnectionsIP = 1000\n"
                "MaxJoins = 10\nPingTimeout = 600\nPongTimeout = 600\n[Options]\nDNS = no\nIdent = no\nPAM = no\n");
  server.pid = fork();
  if (server.pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string conf = server.dir + "/ngircd.conf";
    execl(ngircd.c_str(), ngircd.c_str(), "-n", "-f", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return server;
}

void StopIrc(IrcServer& server) {
  StopProcess(server.pid, SIGTERM);
  std::filesystem::remove_all(server.dir);
}

// Connects count clients and joins them to one channel; their indexes in the room, empty on failure.
std::vector<size_t> JoinIrc(Room& room, const IrcServer& server, int count) {
  std::vector<size_t> clients;
  int first = -1;
  for (int tries = 0; tries < 100 && first < 0; ++tries) {
    first = Connect(server.port);
    if (first < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int i = 0; i < count; ++i) {
    int s = i == 0 ? first : Connect(server.port);
    if (s < 0) return {};
    Peer p;
    p.fd = s;
    clients.push_back(room.Add(p));
    std::string hello = "NICK b" + std::to_string(i) + "\r\nUSER b 0 * :bench\r\nJOIN #natter\r\n";
    if (write(s, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) return {};
  }
  // 366 ends the channel's name list: the client is in.
  if (!room.WaitAll(clients, " 366 ", 20000)) return {};
  room.Settle(300, 10000); // the joins announced to everyone
  return clients;
}

// An IRC client as a caller runs one: its own process on its own terminal (a pseudo-terminal the benchmark reads as
// it reads a natter node's), with its socket to the server. It echoes the keys typed, sends the line as a PRIVMSG
// at Enter, and writes each channel message to its terminal as "<nick> text"; it says "joined" once in the
// channel and answers the server's pings. Its socket is descriptor kClientSocket, where the write probe finds it.
constexpr int kClientSocket = 100;

[[noreturn]] void IrcClientMain(int port, const std::string& nick, const std::string& channel) {
  for (int fd = 3; fd < 1024; ++fd) close(fd); // the other parties' terminals and sockets
  termios t{};
  tcgetattr(0, &t);
  cfmakeraw(&t);
  tcsetattr(0, TCSANOW, &t);
  int s = -1;
  for (int tries = 0; tries < 100 && s < 0; ++tries) {
    s = Connect(port);
    if (s < 0) usleep(50000);
  }
  if (s < 0 || dup2(s, kClientSocket) < 0) _exit(1);
  close(s);
  s = kClientSocket;
  auto put = [](int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd w{fd, POLLOUT, 0};
        poll(&w, 1, 1000);
      } else {
        _exit(0);
      }
    }
  };
  put(s, "NICK " + nick + "\r\nUSER b 0 * :bench\r\nJOIN " + channel + "\r\n");
  const std::string said = " PRIVMSG " + channel + " :";
  std::string typed, in;
  for (;;) {
    pollfd p[2] = {{0, POLLIN, 0}, {s, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    char buf[4096];
    if (p[0].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) _exit(0);
      std::string echo;
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] == '\r') {
          put(s, "PRIVMSG " + channel + " :" + typed + "\r\n");
          typed.clear();
        } else {
          typed += buf[i];
          echo += buf[i];
        }
      if (!echo.empty()) put(1, echo);
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(s, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EAGAIN)) _exit(0);
      if (n > 0) in.append(buf, static_cast<size_t>(n));
      std::string out;
      for (size_t eol; (eol = in.find("\r\n")) != std::string::npos; in.erase(0, eol + 2)) {
        std::string line = in.substr(0, eol);
        size_t at = line.find(said);
        if (line.rfind("PING ", 0) == 0)
          put(s, "PONG " + line.substr(5) + "\r\n");
        else if (line.find(" 366 ") != std::string::npos)
          out += "joined\r\n";
        else if (at != std::string::npos && line[0] == ':')
          out += "<" + line.substr(1, line.find('!') - 1) + "> " + line.substr(at + said.size()) + "\r\n";
      }
      if (!out.empty()) put(1, out);
    }
  }
}

// Starts count client processes on pseudo-terminals and waits until every one is in the channel; their indexes
// in the room, empty on failure.
std::vector<size_t> StartIrcClients(Room& room, const IrcServer& server, int count) {
  std::vector<size_t> clients;
  for (int i = 0; i < count; ++i) {
    Peer c;
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    c.pid = forkpty(&c.fd, nullptr, nullptr, &ws);
    if (c.pid == 0) IrcClientMain(server.port, "c" + std::to_string(i), "#callers");
    if (c.pid < 0) return {};
    fcntl(c.fd, F_SETFL, O_NONBLOCK);
    SetCloseOnExec(c.fd);
    clients.push_back(room.Add(c));
  }
  if (!room.WaitAll(clients, "joined", 20000)) return {};
  room.Settle(300, 10000);
  return clients;
}

// ---- the fan-out ----

// One measured line: who sent it, which of its writes the write probe takes (fd >= 0: that descriptor; otherwise
// the first to a descriptor outside `skip`), and when the key was written and the last receiver showed the line.
struct Line {
  pid_t sender = -1;
  int fd = -1;
  const std::set<int>* skip = nullptr;
  Clock::time_point key, shown;
};

// The three parties measured at each size: natter nodes; ngircd with one client process per caller, the line
// clocked to the callers' terminals as natter's is; ngircd with every client a socket of this process, the line
// clocked to the sockets (the lightest fan-out a server can be asked for: one process wakes for all receivers).
enum Party { kNatter, kIrcTerminal, kIrcSocket };
constexpr int kParties = 3;
const char* const kPartyName[kParties] = {"natter", "ngircd, terminals", "ngircd, sockets"};

struct Side {
  std::vector<Line> lines; // delivered ones
  int sent = 0;
  bool ok = false;
};

enum Probe { kFromKey, kFromWrite };
constexpr int kProbes = 2;
const char* const kProbeName[kProbes] = {"key", "write"};

struct SizeRun {
  Side side[kParties];
  Stats stats[kParties][kProbes];
  int unseen[kParties] = {}; // delivered lines whose write the probe did not see
  bool probed = false;       // the write probe ran
  long residentKb = -1;      // a node's, after the lines
  double seconds = 0;        // the measured lines took
  double steal = 0;          // percent of the machine's processor time its hypervisor took meanwhile
  double load = 0;           // the machine's load average at the end of the lines
};

// From the key: every delivered line.
std::vector<double> FromKey(const Side& side) {
  std::vector<double> v;
  for (const Line& l : side.lines) v.push_back(Ms(l.shown - l.key));
  return v;
}

// From the sender's first write of the batch: the lines whose write the probe saw between the key and the
// showing; `unseen` counts the others.
std::vector<double> FromWrite(const Side& side, const WriteProbe& probe, int* unseen) {
  std::vector<double> v;
  *unseen = 0;
  for (const Line& l : side.lines) {
    auto it = probe.events.find(l.sender);
    std::optional<Clock::time_point> first;
    if (it != probe.events.end()) {
      auto from = std::lower_bound(it->second.begin(), it->second.end(), l.key,
                                   [](const WriteEvent& e, Clock::time_point t) { return e.at < t; });
      for (; from != it->second.end() && from->at <= l.shown; ++from)
        if (l.fd >= 0 ? from->fd == l.fd : l.skip->count(from->fd) == 0) {
          first = from->at;
          break;
        }
    }
    if (first)
      v.push_back(Ms(l.shown - *first));
    else
      ++*unseen;
  }
  return v;
}

// A line is one letter, typed and echoed outside the measurement (the keys have their own part, below). The letters
// are none that the parties' own output (names, nicks, prompt, colour sequences) holds, and they change from line to
// line; every buffer is emptied before a line is typed.
constexpr char kLetters[] = "QRTUVWXYZ";
// Between the last activity and each measured write, for every party: longer than what a natter node still does
// after its line arrived (the sender's own copy a millisecond later, each node's emptying of its file 3 ms after it
// showed the line), so that no party's line meets another's work.
constexpr int kGapMs = 6;
// A round of lines (one line of each party) lasts at least this long, so that ngircd gets no more than two lines
// of its parties every 80 ms: faster than that (a 35 ms round), its flood control holds the channel's lines back
// and its medians at 16 and 64 clients rose from 0.5-0.8 ms to 5-6 ms.
constexpr int kRoundMs = 80;
constexpr size_t kMaxSenders = 16;

std::string LineText(int i) { return std::string(1, kLetters[static_cast<size_t>(i) % (sizeof kLetters - 1)]); }

void ClearAll(Room& room, const std::vector<size_t>& who) {
  for (size_t i : who) room.peers[i].Clear();
}

// Types text on a caller's terminal and waits for its echo; the sender is then in its line editor.
bool Type(Room& room, size_t sender, const std::vector<size_t>& group, const std::string& text) {
  ClearAll(room, group);
  Peer& s = room.peers[sender];
  return write(s.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
         room.WaitAll({sender}, text, 5000);
}

// A caller on a terminal (a natter node, an IRC client process): the text stands typed on the sender's line; start
// the clock and press Enter. probeFd: the sender's descriptor the write probe takes, -1 for its first shared file.
std::optional<Line> TerminalLine(Room& room, size_t sender, const std::vector<size_t>& group, const std::string& text,
                                 int probeFd) {
  std::vector<size_t> receivers;
  for (size_t i : group) {
    room.peers[i].Clear();
    if (i != sender) receivers.push_back(i);
  }
  Line line;
  line.sender = room.peers[sender].pid;
  line.fd = probeFd;
  line.key = Clock::now();
  if (write(room.peers[sender].fd, "\r", 1) != 1) return std::nullopt;
  auto shown = room.Delivered(receivers, text + "\r\n", line.key + std::chrono::seconds(5));
  if (!shown) return std::nullopt;
  line.shown = *shown;
  return line;
}

// An IRC client of this process: start the clock and write the PRIVMSG.
std::optional<Line> SocketLine(Room& room, size_t sender, const std::vector<size_t>& clients, const std::string& text) {
  std::vector<size_t> receivers;
  for (size_t i : clients) {
    room.peers[i].Clear();
    if (i != sender) receivers.push_back(i);
  }
  std::string msg = "PRIVMSG #natter :" + text + "\r\n";
  Line line;
  line.sender = getpid();
  line.fd = room.peers[sender].fd;
  line.key = Clock::now();
  if (write(line.fd, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return std::nullopt;
  auto shown = room.Delivered(receivers, ":" + text + "\r\n", line.key + std::chrono::seconds(5));
  if (!shown) return std::nullopt;
  line.shown = *shown;
  return line;
}

void Gap(Room& room) { room.PumpUntil(Clock::now() + std::chrono::milliseconds(kGapMs)); }

// One measurement at one table size: count natter nodes, and as many IRC clients of each kind when ngircd is
// given, saying `lines` lines each. Up to 16 senders spread over the table take turns, the same places for every
// party. The parties take turns line by line, each measured write kGapMs after what went before: natter's Enter
// and the line on every node; the IRC client process's Enter and the line on every client's terminal; the PRIVMSG
// of this process's client and the line on every socket; then the next senders' letters are typed and echoed,
// outside every measurement. The write probe traces the senders and this process over the measured lines.
SizeRun RunSize(const std::string& natter, const std::string& ngircd, int run, int count, int lines) {
  SizeRun r;
  Room room;
  std::string dir = MakeDoorDir("fanout", count);
  std::vector<size_t> group[kParties];
  for (int n = 1; n <= count; ++n) group[kNatter].push_back(room.Add(StartNode(natter, dir, n)));
  std::fprintf(stderr, "  run %d, %d nodes: starting\n", run, count);
  r.side[kNatter].ok = EnterChat(room, group[kNatter], {});
  IrcServer server;
  if (!ngircd.empty()) {
    server = StartIrc(ngircd);
    group[kIrcSocket] = JoinIrc(room, server, count);
    r.side[kIrcSocket].ok = !group[kIrcSocket].empty();
    group[kIrcTerminal] = StartIrcClients(room, server, count);
    r.side[kIrcTerminal].ok = !group[kIrcTerminal].empty();
    if (!r.side[kIrcSocket].ok || !r.side[kIrcTerminal].ok)
      std::fprintf(stderr, "ngircd: the %d clients did not all join\n", count);
  }
  size_t senders = std::min<size_t>(kMaxSenders, static_cast<size_t>(count));
  auto place = [&](int line) { return static_cast<size_t>(line) % senders * static_cast<size_t>(count) / senders; };
  const int probeFd[kParties] = {-1, kClientSocket, 0};
  // One line of a party: the typed letter stands on a terminal sender's line already.
  auto say = [&](Party party, int i, bool measured) {
    Side& side = r.side[party];
    if (!side.ok) return;
    size_t sender = group[party][place(i)];
    std::string text = LineText(i);
    Gap(room);
    std::optional<Line> l = party == kIrcSocket ? SocketLine(room, sender, group[party], text)
                                                : TerminalLine(room, sender, group[party], text, probeFd[party]);
    if (!measured) {
      if (!l) std::fprintf(stderr, "%s: a first line did not reach every caller\n", kPartyName[party]);
      side.ok = l.has_value();
      return;
    }
    ++side.sent;
    if (l) side.lines.push_back(*l);
  };
  auto typeNext = [&](int i) {
    for (Party party : {kNatter, kIrcTerminal})
      if (r.side[party].ok && !Type(room, group[party][place(i)], group[party], LineText(i))) {
        std::fprintf(stderr, "%s: caller %zu did not echo its letter\n", kPartyName[party], place(i) + 1);
        r.side[party].ok = false;
      }
  };
  // One unmeasured line from each sender first: every party is in and every path has been taken once.
  for (int k = 0; k < static_cast<int>(senders); ++k) {
    typeNext(k);
    for (Party party : {kNatter, kIrcTerminal, kIrcSocket}) say(party, k, false);
  }
  // The senders' descriptors that are no shared file, and the write probe on the senders and this process.
  std::map<pid_t, std::set<int>> skip;
  std::vector<pid_t> traced{getpid()};
  for (size_t k = 0; k < senders; ++k)
    for (Party party : {kNatter, kIrcTerminal})
      if (r.side[party].ok) {
        pid_t pid = room.peers[group[party][place(static_cast<int>(k))]].pid;
        if (party == kNatter) skip[pid] = NotFileDescriptors(pid);
        traced.push_back(pid);
      }
  WriteProbe probe = StartWriteProbe(traced, dir + ".perf");
  if (probe.perf > 0) room.PumpUntil(Clock::now() + std::chrono::seconds(2)); // perf attached
  std::fprintf(stderr, "  run %d, %d nodes: %d lines\n", run, count, lines);
  auto begun = Clock::now();
  MachineTicks ticks = ReadMachineTicks();
  typeNext(0);
  for (int i = 0; i < lines && (r.side[kNatter].ok || r.side[kIrcTerminal].ok || r.side[kIrcSocket].ok); ++i) {
    const Clock::time_point round = Clock::now();
    for (Party party : {kNatter, kIrcTerminal, kIrcSocket}) say(party, i, true);
    if (i + 1 < lines) typeNext(i + 1);
    room.PumpUntil(round + std::chrono::milliseconds(kRoundMs));
  }
  r.seconds = Ms(Clock::now() - begun) / 1000;
  r.steal = StealPercent(ticks, ReadMachineTicks());
  r.load = LoadAverage();
  r.probed = StopWriteProbe(probe);
  for (Line& l : r.side[kNatter].lines) l.skip = &skip[l.sender];
  for (int party = 0; party < kParties; ++party) {
    r.stats[party][kFromKey] = Summarise(FromKey(r.side[party]));
    if (r.probed) r.stats[party][kFromWrite] = Summarise(FromWrite(r.side[party], probe, &r.unseen[party]));
  }
  if (count > 1) r.residentKb = ProcField(room.peers[group[kNatter][1]].pid, "status", "VmRSS:");
  StopNodes(room);
  for (size_t i : group[kIrcSocket]) close(room.peers[i].fd);
  if (server.pid > 0) StopIrc(server);
  std::filesystem::remove_all(dir);
  return r;
}

// ---- idle ----

// The yardstick: a process that does nothing but wake from poll() every 100 ms.
pid_t StartBarePoller() {
  pid_t pid = fork();
  if (pid == 0) {
    for (;;) poll(nullptr, 0, 100);
  }
  return pid;
}

struct IdleSample {
  double remote = 0, local = 0, bare = 0;       // CPU, % of one core
  double remoteIo = 0, localIo = 0, bareIo = 0; // syscr + syscw per second
};

struct Syscalls {
  double perSecond = -1;
  std::string top; // the most frequent, with their calls per second
};

// Counts the system calls of pid with strace until it is interrupted; the summary goes to `out`.
pid_t StartStrace(pid_t pid, const std::string& out) {
  pid_t tracer = fork();
  if (tracer == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string target = std::to_string(pid);
    execlp("strace", "strace", "-qq", "-c", "-f", "-o", out.c_str(), "-p", target.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return tracer;
}

// The calls per second in a summary of strace -c over `seconds`; perSecond stays -1 when there is no summary.
Syscalls ReadStraceSummary(const std::string& path, double seconds) {
  Syscalls s;
  std::istringstream in(ReadFile(path));
  std::string line;
  std::vector<std::pair<long, std::string>> calls;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // % time, seconds, usecs/call, calls, [errors,] syscall
    if (w.size() < 5 || w[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    long n = std::atol(w[3].c_str());
    if (w.back() == "total")
      s.perSecond = static_cast<double>(n) / seconds;
    else
      calls.emplace_back(n, w.back());
  }
  std::sort(calls.rbegin(), calls.rend());
  for (size_t i = 0; i < calls.size() && i < 4; ++i) {
    char rate[32];
    std::snprintf(rate, sizeof rate, " %.1f", static_cast<double>(calls[i].first) / seconds);
    s.top += (i ? ", " : "") + calls[i].second + rate;
  }
  return s;
}

struct IdleRun {
  bool ok = false;
  std::vector<IdleSample> samples;
  Syscalls remote, local, bare;
  long remoteKb = -1, localKb = -1;
};

long IoCalls(pid_t pid) { return ProcField(pid, "io", "syscr:") + ProcField(pid, "io", "syscw:"); }

// Two remote nodes and a local one in the chat, and the bare poller, side by side: the CPU each uses over the same
// seconds, `windows` times, then their system calls under strace.
IdleRun RunIdle(const std::string& natter, int windows, int windowSeconds, int straceSeconds) {
  IdleRun result;
  pid_t bare = StartBarePoller();
  Room room;
  std::string dir = MakeDoorDir("idle", 2, 1);
  size_t one = room.Add(StartNode(natter, dir, 1));
  size_t remote = room.Add(StartNode(natter, dir, 2));
  size_t local = room.Add(StartNode(natter, dir, 3, true));
  std::fprintf(stderr, "  idle: starting two remote nodes and a local one\n");
  result.ok = EnterChat(room, {one, remote, local}, {local});
  if (result.ok) {
    pid_t rp = room.peers[remote].pid, lp = room.peers[local].pid;
    room.PumpUntil(Clock::now() + std::chrono::seconds(2)); // past the entry's own work
    for (int w = 0; w < windows; ++w) {
      std::fprintf(stderr, "  idle: window %d of %d, %d s\n", w + 1, windows, windowSeconds);
      uint64_t r0 = CpuNs(rp), l0 = CpuNs(lp), b0 = CpuNs(bare);
      long ri = IoCalls(rp), li = IoCalls(lp), bi = IoCalls(bare);
      auto t0 = Clock::now();
      room.PumpUntil(t0 + std::chrono::seconds(windowSeconds));
      uint64_t r1 = CpuNs(rp), l1 = CpuNs(lp), b1 = CpuNs(bare);
      long ri1 = IoCalls(rp), li1 = IoCalls(lp), bi1 = IoCalls(bare);
      double ns = Ms(Clock::now() - t0) * 1e6, s = ns / 1e9;
      IdleSample x;
      x.remote = 100.0 * static_cast<double>(r1 - r0) / ns;
      x.local = 100.0 * static_cast<double>(l1 - l0) / ns;
      x.bare = 100.0 * static_cast<double>(b1 - b0) / ns;
      x.remoteIo = static_cast<double>(ri1 - ri) / s;
      x.localIo = static_cast<double>(li1 - li) / s;
      x.bareIo = static_cast<double>(bi1 - bi) / s;
      result.samples.push_back(x);
    }
    result.remoteKb = ProcField(rp, "status", "VmRSS:");
    result.localKb = ProcField(lp, "status", "VmRSS:");
    if (straceSeconds > 0) {
      std::fprintf(stderr, "  idle: system calls under strace, %d s\n", straceSeconds);
      std::string out = dir + "/strace-";
      pid_t tr = StartStrace(rp, out + "remote"), tl = StartStrace(lp, out + "local"),
            tb = StartStrace(bare, out + "bare");
      auto t0 = Clock::now();
      room.PumpUntil(t0 + std::chrono::seconds(straceSeconds));
      for (pid_t t : {tr, tl, tb}) kill(t, SIGINT);
      for (pid_t t : {tr, tl, tb}) waitpid(t, nullptr, 0);
      double s = Ms(Clock::now() - t0) / 1000;
      result.remote = ReadStraceSummary(out + "remote", s);
      result.local = ReadStraceSummary(out + "local", s);
      result.bare = ReadStraceSummary(out + "bare", s);
    }
  }
  StopNodes(room);
  StopProcess(bare, SIGKILL);
  std::filesystem::remove_all(dir);
  return result;
}

// From the start of the process to its first prompt on the caller's screen, one node at a time.
Stats StartupMs(const std::string& binary, int runs) {
  std::string dir = MakeDoorDir("start", 1);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Room one;
    auto t0 = Clock::now();
    one.Add(StartNode(binary, dir, 1));
    if (one.WaitAll({0}, "To which table", 10000)) times.push_back(Ms(Clock::now() - t0));
    StopNodes(one);
  }
  std::filesystem::remove_all(dir);
  return Summarise(times);
}

// ---- keys ----

// What a caller feels at the keyboard, clocked from the benchmark's write of the keys to the wake of its poll() in
// which the terminal shows them: a letter to its echo; an arrow key (ESC [ A in one write) and a letter, to the
// letter's echo; Enter, to the line on the other caller's terminal; a pasted 200-character line ending in Enter, to
// its whole echo and to the other caller's terminal. Two natter nodes at a table against two IRC client processes
// on their terminals (ngircd between them), the same keys for both, the parties taking turns round by round.
enum KeyTest { kLetter, kArrow, kEnter, kPasteEcho, kPasteOther, kKeyTests };
const char* const kKeyTestName[kKeyTests] = {"letter to echo", "arrow + letter", "Enter to other", "paste echoed",
                                             "paste on other"};
constexpr int kKeyParties = 2; // natter, ngircd with client processes
// A round of the keys lasts at least this long: with a 160 ms round, ngircd's flood control now and then held an
// IRC client's line back for almost a second (p99s of 870-975 ms), and each client sends a line every round.
constexpr int kKeyRoundMs = 500;

struct KeysRun {
  bool ok[kKeyParties] = {};
  Stats stats[kKeyParties][kKeyTests];
  int missed[kKeyParties][kKeyTests] = {};
  double steal = 0, load = 0; // the machine over the rounds: steal in percent, the 1-minute load average at the end
};

// A line of about 200 characters of words, ending in a word of its own; none of it is in what the parties show
// otherwise.
std::string PasteText(int round) {
  std::string text;
  for (int w = 0; text.size() < 190; ++w) text += std::string("pasted") + static_cast<char>('a' + w % 20) + " ";
  return text + "endof" + std::to_string(1000 + round);
}

KeysRun RunKeys(const std::string& natter, const std::string& ngircd, int rounds) {
  KeysRun r;
  Room room;
  std::string dir = MakeDoorDir("keys", 2);
  std::vector<size_t> group[kKeyParties];
  for (int n = 1; n <= 2; ++n) group[0].push_back(room.Add(StartNode(natter, dir, n)));
  std::fprintf(stderr, "  keys: starting two nodes and two IRC client processes\n");
  r.ok[0] = EnterChat(room, group[0], {});
  IrcServer server;
  if (!ngircd.empty()) {
    server = StartIrc(ngircd);
    group[1] = StartIrcClients(room, server, 2);
    r.ok[1] = group[1].size() == 2;
  }
  std::vector<double> v[kKeyParties][kKeyTests];
  // Writes keys to the sender's terminal and clocks them to `marker` on the terminals of `who`.
  auto clock = [&](int party, KeyTest test, size_t sender, const std::vector<size_t>& who, const std::string& keys,
                   const std::string& marker) {
    Gap(room);
    for (size_t i : who) room.peers[i].Clear();
    Clock::time_point key = Clock::now();
    if (write(room.peers[sender].fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return false;
    auto shown = room.Delivered(who, marker, key + std::chrono::seconds(30));
    if (!shown) {
      ++r.missed[party][test];
      return false;
    }
    v[party][test].push_back(Ms(*shown - key));
    return true;
  };
  MachineTicks t0 = ReadMachineTicks();
  Clock::time_point roundStart = Clock::now();
  for (int round = 0; round < rounds; ++round)
    for (int party = 0; party < kKeyParties; ++party) {
      if (party == 0) {
        room.PumpUntil(roundStart + std::chrono::milliseconds(kKeyRoundMs));
        roundStart = Clock::now();
      }
      if (!r.ok[party]) continue;
      const size_t first = static_cast<size_t>(round % 2);
      size_t sender = group[party][first], other = group[party][1 - first];
      std::string a = LineText(round), b = LineText(round + 1);
      // Each step leaves the sender's line where the next expects it; a step that fails ends the round.
      bool ok = clock(party, kLetter, sender, {sender}, a, a) &&
                clock(party, kArrow, sender, {sender}, "\x1b[A" + b, b) &&
                clock(party, kEnter, sender, {other}, "\r", b + "\r\n");
      room.Settle(20, 2000); // the sender's own copy, the other side's prompt
      if (!ok) continue;
      // The paste and its Enter in one write, clocked to its whole echo and to the line on the other side; the other
      // caller pastes, so that no IRC client sends two lines in a round.
      std::swap(sender, other);
      std::string paste = PasteText(round);
      std::string last = paste.substr(paste.rfind(' ') + 1);
      Gap(room);
      room.peers[sender].Clear();
      room.peers[other].Clear();
      std::string keys = paste + "\r";
      Clock::time_point key = Clock::now(), deadline = key + std::chrono::seconds(30);
      std::optional<Clock::time_point> echoed, there;
      if (write(room.peers[sender].fd, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()))
        while (!(echoed && there)) {
          Clock::time_point woke = room.Pump(deadline);
          if (!echoed && room.peers[sender].Shows(last)) echoed = woke;
          if (!there && room.peers[other].Shows(last + "\r\n")) there = woke;
          if (woke >= deadline) break;
        }
      if (echoed)
        v[party][kPasteEcho].push_back(Ms(*echoed - key));
      else
        ++r.missed[party][kPasteEcho];
      if (there)
        v[party][kPasteOther].push_back(Ms(*there - key));
      else
        ++r.missed[party][kPasteOther];
      room.Settle(20, 2000);
    }
  r.steal = StealPercent(t0, ReadMachineTicks());
  r.load = LoadAverage();
  for (int party = 0; party < kKeyParties; ++party)
    for (int test = 0; test < kKeyTests; ++test) r.stats[party][test] = Summarise(v[party][test]);
  StopNodes(room);
  if (server.pid > 0) StopIrc(server);
  std::filesystem::remove_all(dir);
  return r;
}

// ---- the idle table ----

// Every node of a table of `count` remote nodes in the chat, against as many bare processes that wake every 100 ms,
// over the same seconds: the CPU of the whole table and of the bare processes together, in percent of one
// processor.
struct IdleTable {
  bool ok = false;
  double table = 0, bare = 0, steal = 0, load = 0;
};

IdleTable RunIdleTable(const std::string& natter, int count, int seconds) {
  IdleTable t;
  Room room;
  std::string dir = MakeDoorDir("idletable", count);
  std::vector<size_t> who;
  for (int n = 1; n <= count; ++n) who.push_back(room.Add(StartNode(natter, dir, n)));
  std::vector<pid_t> bare;
  for (int n = 0; n < count; ++n) bare.push_back(StartBarePoller());
  std::fprintf(stderr, "  idle table: %d nodes\n", count);
  t.ok = EnterChat(room, who, {});
  if (t.ok) {
    room.PumpUntil(Clock::now() + std::chrono::seconds(3)); // past every arrival's own work
    auto cpu = [&](const std::vector<pid_t>& pids) {
      uint64_t ns = 0;
      for (pid_t p : pids) ns += CpuNs(p);
      return ns;
    };
    std::vector<pid_t> nodes;
    for (size_t i : who) nodes.push_back(room.peers[i].pid);
    MachineTicks m0 = ReadMachineTicks();
    uint64_t n0 = cpu(nodes), b0 = cpu(bare);
    auto c0 = Clock::now();
    room.PumpUntil(c0 + std::chrono::seconds(seconds));
    double ns = Ms(Clock::now() - c0) * 1e6;
    t.table = 100.0 * static_cast<double>(cpu(nodes) - n0) / ns;
    t.bare = 100.0 * static_cast<double>(cpu(bare) - b0) / ns;
    t.steal = StealPercent(m0, ReadMachineTicks());
    t.load = LoadAverage();
  }
  StopNodes(room);
  for (pid_t p : bare) StopProcess(p, SIGKILL);
  std::filesystem::remove_all(dir);
  return t;
}

// ---- the report ----

std::string Figures(const Stats& s) {
  if (s.count == 0) return "-";
  char b[96];
  std::snprintf(b, sizeof b, "%.3f / %.3f / %.3f / %.3f", s.min, s.median, s.p99, s.max);
  return b;
}

std::string Ratio(double a, double b) {
  if (b <= 0) return "-";
  char t[32];
  std::snprintf(t, sizeof t, "%.2f", a / b);
  return t;
}

const char* Met(bool met) { return met ? "met" : "NOT met"; }

void ReportKeys(const KeysRun& k, int rounds) {
  std::printf(
      "\nkeys: from the benchmark's write of the keys to the poll() wake that finds them shown; two natter "
      "nodes at a table and two IRC client processes through ngircd, %d rounds, the parties taking turns; "
      "steal %.1f %%, load average %.2f\n",
      rounds, k.steal, k.load);
  std::printf("  %-16s %-20s %-44s %8s %8s  %s\n", "what", "party", "min / median / p99 / max ms", "median", "p99",
              "clocked / rounds");
  const char* const party[kKeyParties] = {"natter", "ngircd, terminals"};
  for (int test = 0; test < kKeyTests; ++test)
    for (int p = 0; p < kKeyParties; ++p) {
      if (!k.ok[p]) continue;
      const Stats& st = k.stats[p][test];
      const Stats& mine = k.stats[0][test];
      bool ratio = p != 0 && st.count > 0;
      std::printf("  %-16s %-20s %-44s %8s %8s  %zu/%d\n", kKeyTestName[test], party[p], Figures(st).c_str(),
                  ratio ? Ratio(mine.median, st.median).c_str() : "", ratio ? Ratio(mine.p99, st.p99).c_str() : "",
                  st.count, rounds);
    }
  const double limit[kKeyTests] = {1, 5, -1, 50, 100};
  for (int test = 0; test < kKeyTests; ++test) {
    const Stats& n = k.stats[0][test];
    const bool all = n.count == static_cast<size_t>(rounds);
    if (limit[test] > 0)
      std::printf("  target: %s, natter's median at most %.0f ms: %s\n", kKeyTestName[test], limit[test],
                  Met(all && n.median <= limit[test]));
    if (k.ok[1] && test <= kEnter) { // what a caller feels from a key, against a client doing the same
      const Stats& i = k.stats[1][test];
      std::printf("  target: %s, natter's median at most 1.5 times ngircd's with client processes: %s\n",
                  kKeyTestName[test], Met(all && i.count > 0 && n.median <= 1.5 * i.median));
    }
  }
}

void ReportIdleTables(const std::string& natter, int seconds, const std::vector<int>& counts = {2, 16, 64, 255}) {
  std::printf(
      "\nthe idle table: every node of a table in the chat, against as many bare processes that wake from "
      "poll() every 100 ms, over the same %d s; CPU in %% of one processor\n",
      seconds);
  bool perNode = true, big = false;
  for (int count : counts) {
    IdleTable t = RunIdleTable(natter, count, seconds);
    if (!t.ok) {
      std::printf("  %3d nodes: the nodes did not enter the chat\n", count);
      perNode = false;
      continue;
    }
    std::printf(
        "  %3d nodes: the table %.3f %%, the bare processes %.3f %%, per node %s times a bare process; "
        "steal %.1f %%, load average %.2f\n",
        count, t.table, t.bare, Ratio(t.table, t.bare).c_str(), t.steal, t.load);
    perNode = perNode && t.bare > 0 && t.table <= 0.3 * t.bare;
    if (count == 255) big = t.table <= 4;
  }
  if (std::find(counts.begin(), counts.end(), 255) != counts.end())
    std::printf("  target: 255 idle nodes at most 4 %% of one processor in all: %s\n", Met(big));
  std::printf("  target: per node at every size at most 0.3 times a bare process: %s\n", Met(perNode));
}

// ---- two mounts: the nodes of two machines sharing one semaphore directory over a network file system ----

// Half the nodes (the odd ones, machine A) reach the semaphore directory through one mount, the other half (the even
// ones, machine B) through another mount of the same directory, as nodes on two machines sharing a network file
// system do; everything else of the door stays on the local disk. Lines go from every node in turn, one at a time,
// after a random pause, so that a line meets a receiver at any point of its poll; each line is clocked to every
// receiver's terminal on its own, from the key and from the sender's first write, split by whether the receiver is
// on the sender's machine. Then the nodes idle, and each node's processor time is taken over the same seconds; last,
// a few lines each after a silence as long as the idling's, as the first line of a quiet table meets its nodes.
struct MountsRun {
  bool ok = false;
  int sent = 0, owed = 0;
  std::vector<double> ms[2][2][kProbes]; // [after a silence][across machines][probe], one per delivery
  int quiet = 0;                         // lines sent after a silence
  int firstMissed = 0;                   // unmeasured first lines that did not reach every node
  int unseen = 0;                        // deliveries whose sender's write the probe did not see
  bool probed = false;
  double seconds = 0, steal = 0, load = 0;
  std::vector<double> idle; // CPU per node, % of one processor
  double bare = 0, idleSteal = 0, idleLoad = 0;
};

bool OnMountA(int node) { return node % 2 == 1; }

// Pause before a line: 50 to 500 ms, so that the lines fall at every point of the receivers' polls.
constexpr int kMountsPauseMinMs = 50, kMountsPauseMaxMs = 500;
// Between the starts of two nodes.
constexpr int kMountsStartGapMs = 700;
// The idle nodes are measured this long after the last line, and each line after a silence waits as long.
constexpr int kMountsSilenceMs = 12000;

MountsRun RunMounts(const std::string& natter, const std::string& semA, const std::string& semB, int count, int lines,
                    int idleSeconds, int quietLines) {
  MountsRun r;
  Room room;
  std::string dir = MakeDoorDir("mounts", count);
  for (int n = 1; n <= count; ++n) { // the same files as MakeDoorDir's, the semaphore directory on the node's mount
    std::string ctl = "BBSTYPE DOORSYS\r\nBBSPATH node" + std::to_string(n) + "\r\nSEMAPHORE " +
                      (OnMountA(n) ? semA : semB) + "\r\nTOTNODES " + std::to_string(count) + "\r\n";
    WriteFile(dir + "/Natter" + std::to_string(n) + ".CTL", ctl);
  }
  // The nodes start one by one, as callers come: started all at once, half on each mount of a GlusterFS volume, the
  // nodes of one machine have been seen missing from the table afterwards (so no line reaches them), with every
  // version of the program measured here.
  std::vector<size_t> group;
  std::fprintf(stderr, "  mounts, %d nodes: starting\n", count);
  for (int n = 1; n <= count; ++n) {
    group.push_back(room.Add(StartNode(natter, dir, n)));
    room.PumpUntil(Clock::now() + std::chrono::milliseconds(kMountsStartGapMs));
  }
  r.ok = EnterChat(room, group, {});
  std::vector<pid_t> pids;
  for (size_t i : group) pids.push_back(room.peers[i].pid);
  std::mt19937 random(42);
  std::uniform_int_distribution<int> pause(kMountsPauseMinMs, kMountsPauseMaxMs);
  struct Sent {
    pid_t sender;
    const std::set<int>* skip;
    Clock::time_point key;
    std::vector<std::pair<int, Clock::time_point>> shown; // receiver node, when its terminal showed the line
    int from = 0;
    bool quiet = false;
  };
  std::vector<Sent> sent;
  std::map<pid_t, std::set<int>> skip;
  // One line from node `from` (1-based) after pauseMs; `measured` lines are kept.
  auto say = [&](int i, int from, bool measured, int pauseMs, bool quiet) {
    size_t sender = group[static_cast<size_t>(from - 1)];
    std::string text = LineText(i);
    if (!Type(room, sender, group, text)) return false;
    room.PumpUntil(Clock::now() + std::chrono::milliseconds(pauseMs));
    std::vector<std::string> before;
    for (size_t k : group) before.push_back(room.peers[k].seen);
    for (size_t k : group) room.peers[k].Clear();
    Sent s{room.peers[sender].pid, &skip[room.peers[sender].pid], Clock::now(), {}, from, quiet};
    if (write(room.peers[sender].fd, "\r", 1) != 1) return false;
    const std::string marker = text + "\r\n";
    // The first lines may meet the nodes still announcing their arrivals to each other: they get longer.
    const Clock::time_point deadline = s.key + std::chrono::seconds(measured ? 5 : 20);
    std::vector<int> left;
    for (int n = 1; n <= count; ++n)
      if (n != from) left.push_back(n);
    while (!left.empty()) {
      Clock::time_point woke = room.Pump(deadline);
      std::erase_if(left, [&](int n) {
        if (!room.peers[group[static_cast<size_t>(n - 1)]].Shows(marker)) return false;
        s.shown.emplace_back(n, woke);
        return true;
      });
      if (woke >= deadline) break;
    }
    for (int n : left) {
      const std::string seen = before[static_cast<size_t>(n - 1)] + room.peers[group[static_cast<size_t>(n - 1)]].seen;
      std::string tail = seen.substr(seen.size() > 600 ? seen.size() - 600 : 0);
      for (char& c : tail)
        if (c < 32 || c == 127) c = '.';
      std::fprintf(stderr, "mounts: a line from node %d did not reach node %d, whose screen ends: %s\n", from, n,
                   tail.c_str());
    }
    if (measured) {
      ++r.sent;
      r.owed += count - 1;
      sent.push_back(s);
    }
    return left.empty();
  };
  // One unmeasured line from each node, every path taken once; one that does not reach every node is reported and
  // the run goes on (on a volume just made, the first line from the first node has been seen to miss the other
  // machine's nodes).
  for (int n = 1; n <= count && r.ok; ++n)
    if (!say(n, n, false, pause(random), false)) ++r.firstMissed;
  if (!r.ok) {
    StopNodes(room);
    std::filesystem::remove_all(dir);
    return r;
  }
  for (pid_t p : pids) skip[p] = NotFileDescriptors(p);
  WriteProbe probe = StartWriteProbe(pids, dir + ".perf");
  if (probe.perf > 0) room.PumpUntil(Clock::now() + std::chrono::seconds(2)); // perf attached
  std::fprintf(stderr, "  mounts, %d nodes: %d lines\n", count, lines);
  auto begun = Clock::now();
  MachineTicks ticks = ReadMachineTicks();
  for (int i = 0; i < lines; ++i) say(i, i % count + 1, true, pause(random), false);
  r.seconds = Ms(Clock::now() - begun) / 1000;
  r.steal = StealPercent(ticks, ReadMachineTicks());
  r.load = LoadAverage();
  // Idle: every node silent at the prompt, against a bare process that wakes every 100 ms, over the same seconds.
  pid_t bare = StartBarePoller();
  room.PumpUntil(Clock::now() + std::chrono::milliseconds(kMountsSilenceMs));
  std::fprintf(stderr, "  mounts, %d nodes: idle, %d s\n", count, idleSeconds);
  std::vector<uint64_t> cpu0;
  for (pid_t p : pids) cpu0.push_back(CpuNs(p));
  uint64_t bare0 = CpuNs(bare);
  MachineTicks idleTicks = ReadMachineTicks();
  auto c0 = Clock::now();
  room.PumpUntil(c0 + std::chrono::seconds(idleSeconds));
  double ns = Ms(Clock::now() - c0) * 1e6;
  for (size_t k = 0; k < pids.size(); ++k) r.idle.push_back(100.0 * static_cast<double>(CpuNs(pids[k]) - cpu0[k]) / ns);
  r.bare = 100.0 * static_cast<double>(CpuNs(bare) - bare0) / ns;
  r.idleSteal = StealPercent(idleTicks, ReadMachineTicks());
  r.idleLoad = LoadAverage();
  StopProcess(bare, SIGKILL);
  // The lines after a silence, the first of them right after the idling.
  std::fprintf(stderr, "  mounts, %d nodes: %d lines, each after %d s of silence\n", count, quietLines,
               kMountsSilenceMs / 1000);
  for (int i = 0; i < quietLines; ++i)
    say(lines + i, (lines + i) % count + 1, true, i == 0 ? 0 : kMountsSilenceMs, true);
  r.quiet = quietLines;
  r.probed = StopWriteProbe(probe);
  for (const Sent& s : sent) {
    const int from = s.from;
    std::optional<Clock::time_point> first;
    if (r.probed) {
      auto it = probe.events.find(s.sender);
      Clock::time_point last = s.key;
      for (const auto& [n, at] : s.shown) last = std::max(last, at);
      if (it != probe.events.end())
        for (const WriteEvent& e : it->second)
          if (e.at >= s.key && e.at <= last && s.skip->count(e.fd) == 0) {
            first = e.at;
            break;
          }
    }
    for (const auto& [n, at] : s.shown) {
      const int across = OnMountA(n) != OnMountA(from) ? 1 : 0;
      r.ms[s.quiet][across][kFromKey].push_back(Ms(at - s.key));
      if (first && *first <= at)
        r.ms[s.quiet][across][kFromWrite].push_back(Ms(at - *first));
      else if (r.probed)
        ++r.unseen;
    }
  }
  StopNodes(room);
  std::filesystem::remove_all(dir);
  return r;
}

void ReportMounts(const MountsRun& r, int count) {
  std::printf(
      "two mounts: %d nodes, the odd ones with the semaphore directory on mount A, the even ones on mount B "
      "of the same directory; %d lines, one at a time from every node in turn, each after a pause of %d to "
      "%d ms, then the idle nodes %d s after the last line, then %d lines each after %d s of silence; each "
      "delivery clocked to the receiver's terminal from\n"
      "  key:   the benchmark's write of the sender's Enter\n"
      "  write: the sender's first write of the batch, the kernel's entry into it stamped by perf\n",
      count, r.sent - r.quiet, kMountsPauseMinMs, kMountsPauseMaxMs, kMountsSilenceMs / 1000, r.quiet,
      kMountsSilenceMs / 1000);
  if (!r.ok) {
    std::printf("  the nodes did not all enter the chat\n");
    return;
  }
  size_t shown = 0;
  for (const auto& quiet : r.ms)
    for (const auto& side : quiet) shown += side[kFromKey].size();
  std::printf("  lines: %.0f s, steal %.1f %%, load average %.2f; %zu of %d deliveries owed were shown\n", r.seconds,
              r.steal, r.load, shown, r.owed);
  std::printf("  %-18s %-6s %-16s %-38s  %s\n", "lines", "from", "receiver", "min / median / p99 / max ms", "clocked");
  for (int quiet = 0; quiet < 2; ++quiet)
    for (int probe = 0; probe < kProbes; ++probe) {
      const std::string which =
          quiet ? std::to_string(r.quiet) + " after silence" : std::to_string(r.sent - r.quiet) + " in turn";
      if (probe == kFromWrite && !r.probed) {
        std::printf("  %-18s %-6s the write probe did not run (perf missing or not permitted)\n", which.c_str(),
                    kProbeName[probe]);
        continue;
      }
      for (int across = 0; across < 2; ++across) {
        const Stats st = Summarise(r.ms[quiet][across][probe]);
        std::printf("  %-18s %-6s %-16s %-38s  %zu\n", which.c_str(), kProbeName[probe],
                    across ? "across machines" : "same machine", Figures(st).c_str(), st.count);
      }
    }
  if (r.probed && r.unseen > 0) std::printf("  %d deliveries' sender writes not seen by the probe\n", r.unseen);
  if (r.firstMissed > 0)
    std::printf("  %d of the %d unmeasured first lines (one from each node) did not reach every node\n", r.firstMissed,
                count);
  std::vector<double> idle = r.idle;
  std::sort(idle.begin(), idle.end());
  std::string each;
  for (double x : r.idle) each += (each.empty() ? "" : " ") + std::to_string(x).substr(0, 5);
  std::printf(
      "  idle, %zu nodes over the same seconds: CPU per node %s %% of one processor (min %.3f, max %.3f); a "
      "bare 100 ms poller %.3f %%; steal %.1f %%, load average %.2f\n",
      idle.size(), each.c_str(), idle.empty() ? 0 : idle.front(), idle.empty() ? 0 : idle.back(), r.bare, r.idleSteal,
      r.idleLoad);
  const Stats across = Summarise(r.ms[0][1][kFromWrite]);
  std::printf(
      "  target: every delivery shown, and across machines from the sender's write (the lines in turn) a "
      "median under 50 ms and a p99 under 250 ms: %s\n",
      Met(shown == static_cast<size_t>(r.owed) && r.probed && across.count > 0 && across.median < 50 &&
          across.p99 < 250));
  std::printf("  target: an idle node at most 0.3 %% of a processor: %s\n", Met(!idle.empty() && idle.back() <= 0.3));
}

} // namespace

int main(int argc, char** argv) {
  auto started = Clock::now();
  std::string natter = std::filesystem::absolute(argc > 1 ? argv[1] : "build/default/src/natter");
  int lines = argc > 2 ? std::atoi(argv[2]) : 1000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 2;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  if (argc > 4 && std::string(argv[2]) == "mounts") { // natter mounts <semA> <semB> [nodes] [lines] [idle s] [quiet]
    const int count = argc > 5 ? std::atoi(argv[5]) : 8;
    MountsRun r = RunMounts(natter, std::filesystem::absolute(argv[3]), std::filesystem::absolute(argv[4]), count,
                            argc > 6 ? std::atoi(argv[6]) : 300, argc > 7 ? std::atoi(argv[7]) : 20,
                            argc > 8 ? std::atoi(argv[8]) : 6);
    ReportMounts(r, count);
    return r.ok ? 0 : 1;
  }
  if (argc > 3 && std::string(argv[2]) == "idle") { // natter idle 16,64,255 [seconds]: whole idle tables alone
    std::vector<int> counts;
    for (const char* p = argv[3]; *p;) {
      int n = std::atoi(p);
      if (n >= 1 && n <= 255) counts.push_back(n);
      p = std::strchr(p, ',') ? std::strchr(p, ',') + 1 : p + std::strlen(p);
    }
    ReportIdleTables(natter, argc > 4 ? std::atoi(argv[4]) : 10, counts);
    return 0;
  }
  std::string ngircd = "/usr/sbin/ngircd";
  if (access(ngircd.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "ngircd not found (apt-get install ngircd): the comparison is left out\n");
    ngircd.clear();
  }
  struct Size {
    int count;
    bool irc;
  };
  std::vector<Size> sizes = {{2, true}, {16, true}, {64, true}, {255, true}}; // 255: the most one table holds
  // A fourth word: the fan-out alone at the sizes it lists, or "keys" or "idle", that part alone.
  const std::string part = argc > 4 ? argv[4] : "";
  const bool keysOnly = part == "keys", idleOnly = part == "idle";
  bool fanoutOnly = argc > 4 && !keysOnly && !idleOnly;
  if (keysOnly || idleOnly) sizes.clear();
  if (fanoutOnly) {
    sizes.clear();
    for (const char* p = argv[4]; *p;) {
      int n = std::atoi(p);
      if (n >= 2 && n <= 255) sizes.push_back({n, true});
      p = std::strchr(p, ',') ? std::strchr(p, ',') + 1 : p + std::strlen(p);
    }
  }

  if (!sizes.empty()) {
    std::printf(
        "fan-out: from the sender to the line on every other caller's terminal (natter's nodes, ngircd's "
        "client processes) or socket (ngircd's clients in this process), clocked from\n"
        "  key:   the benchmark's write of the sender's Enter (or of the PRIVMSG, for a client of this process)\n"
        "  write: the sender's first write of the batch, the kernel's entry into it stamped by perf\n");
    std::printf(
        "%d lines per size, party and run, %d runs; up to %zu senders take turns; each write %d ms after the "
        "last activity, each round at least %d ms; pace = ms per round of the three parties' lines; ratio = "
        "natter's figure / the row's\n",
        lines, runs, kMaxSenders, kGapMs, kRoundMs);
    std::printf("%5s %3s %5s %5s  %-18s %-38s  %6s %6s  %s\n", "nodes", "run", "pace", "from", "party",
                "min / median / p99 / max ms", "median", "p99", "clocked / sent");
  }
  long resident255 = -1;
  // Per size: each run's figures, by probe and party.
  struct RunFigures {
    Stats stats[kParties][kProbes];
    bool probed = false;
  };
  std::map<int, std::vector<RunFigures>> bySize;
  for (int run = 1; run <= runs; ++run)
    for (const Size& size : sizes) {
      SizeRun r = RunSize(natter, size.irc ? ngircd : "", run, size.count, lines);
      RunFigures f;
      f.probed = r.probed;
      std::copy(&r.stats[0][0], &r.stats[0][0] + kParties * kProbes, &f.stats[0][0]);
      bySize[size.count].push_back(f);
      if (size.count == 255) resident255 = r.residentKb;
      double pace = r.side[kNatter].sent > 0 ? 1000 * r.seconds / r.side[kNatter].sent : 0;
      std::printf(
          "%5d %3d        steal: the hypervisor took %.1f %% of the machine's processor time during the lines; "
          "load average %.2f\n",
          size.count, run, r.steal, r.load);
      for (int probe = 0; probe < kProbes; ++probe) {
        if (probe == kFromWrite && !r.probed) {
          std::printf("%5d %3d %5.1f %5s  the write probe did not run (perf missing or not permitted)\n", size.count,
                      run, pace, kProbeName[probe]);
          continue;
        }
        for (int party = 0; party < kParties; ++party) {
          if (party != kNatter && !size.irc) continue;
          const Stats& st = r.stats[party][probe];
          const Stats& mine = r.stats[kNatter][probe];
          std::string clocked = std::to_string(st.count) + "/" + std::to_string(r.side[party].sent);
          if (probe == kFromWrite && r.unseen[party] > 0)
            clocked += " (" + std::to_string(r.unseen[party]) + " unseen)";
          bool ratio = party != kNatter && st.count > 0;
          std::printf("%5d %3d %5.1f %5s  %-18s %-38s  %6s %6s  %s\n", size.count, run, pace, kProbeName[probe],
                      kPartyName[party], Figures(st).c_str(), ratio ? Ratio(mine.median, st.median).c_str() : "",
                      ratio ? Ratio(mine.p99, st.p99).c_str() : "", clocked.c_str());
        }
      }
    }

  if (!sizes.empty()) std::printf("\ntargets (every line delivered and clocked in every run)\n");
  for (int probe = kFromWrite; probe >= kFromKey; --probe)
    for (auto& [count, list] : bySize) {
      if (count == 255) {
        bool met = !list.empty();
        for (const RunFigures& f : list) {
          const Stats& n = f.stats[kNatter][probe];
          met = met && f.probed && n.count == static_cast<size_t>(lines) && n.median < 10 && n.p99 < 20;
        }
        std::printf("  from the %-5s 255 nodes: median under 10 ms, p99 under 20 ms: %s\n", kProbeName[probe],
                    Met(met));
        if (ngircd.empty()) continue;
      }
      for (int party : {kIrcTerminal, kIrcSocket}) {
        bool met = !list.empty();
        for (const RunFigures& f : list) {
          const Stats& n = f.stats[kNatter][probe];
          const Stats& i = f.stats[party][probe];
          met = met && f.probed && n.count == static_cast<size_t>(lines) && i.count == static_cast<size_t>(lines) &&
                n.median <= i.median && n.p99 <= i.p99;
        }
        std::printf("  from the %-5s %3d nodes: natter's median and p99 at or below those of %s: %s\n",
                    kProbeName[probe], count, kPartyName[party], Met(met));
      }
    }
  if (fanoutOnly) return 0;
  if (!idleOnly) ReportKeys(RunKeys(natter, ngircd, std::min(lines, 200)), std::min(lines, 200));
  if (!keysOnly) ReportIdleTables(natter, 10);
  if (keysOnly || idleOnly) return 0;

  IdleRun idle = RunIdle(natter, 2, 10, access("/usr/bin/strace", X_OK) == 0 ? 5 : 0);
  std::printf(
      "\nidle, over the same seconds: a remote node and a local (/L) node in the chat, and a bare process that "
      "wakes from poll() every 100 ms\n");
  if (!idle.ok) std::printf("  the idle nodes did not enter the chat\n");
  bool idleMet = idle.ok && !idle.samples.empty();
  for (size_t w = 0; w < idle.samples.size(); ++w) {
    const IdleSample& x = idle.samples[w];
    std::printf(
        "  window %zu: CPU %% of one core: remote %.5f, local %.5f, bare %.5f; ratio remote %s, local %s; "
        "syscr+syscw per s: remote %.1f, local %.1f, bare %.1f\n",
        w + 1, x.remote, x.local, x.bare, Ratio(x.remote, x.bare).c_str(), Ratio(x.local, x.bare).c_str(), x.remoteIo,
        x.localIo, x.bareIo);
    idleMet = idleMet && x.remote <= 1.3 * x.bare && x.local <= 1.3 * x.bare;
  }
  if (idle.bare.perSecond >= 0)
    std::printf("  system calls per second (strace -c -f): remote %.1f (%s), local %.1f (%s), bare %.1f (%s)\n",
                idle.remote.perSecond, idle.remote.top.c_str(), idle.local.perSecond, idle.local.top.c_str(),
                idle.bare.perSecond, idle.bare.top.c_str());
  else
    std::printf("  system calls: strace not installed or not permitted, not counted\n");
  std::printf("  target: idle CPU within 1.3 times the bare process's, remote and local, in every window: %s\n",
              Met(idleMet));

  std::printf(
      "\nresident memory: remote node %ld kB, local node %ld kB, a node among 255 %ld kB (target under 8 MB: "
      "%s)\n",
      idle.remoteKb, idle.localKb, resident255,
      Met(idle.remoteKb > 0 && idle.localKb > 0 && resident255 > 0 &&
          std::max({idle.remoteKb, idle.localKb, resident255}) < 8192));
  Stats start = StartupMs(natter, 20);
  std::printf(
      "start to the first prompt (%zu of 20 starts): min %.2f, median %.2f, p99 %.2f, max %.2f ms (target "
      "under 20 ms: %s)\n",
      start.count, start.min, start.median, start.p99, start.max, Met(start.count == 20 && start.median < 20));
  std::printf("the fan-out benchmark took %.0f s\n", Ms(Clock::now() - started) / 1000);
  return 0;
}
