// Fan-out benchmark: real natter nodes (callers on pseudo-terminals, as a BBS starts them) chatting at one table,
// against the same fan-out through a local IRC server (ngircd on 127.0.0.1), both clocked by the same probe; then
// what an idle node costs against a bare process that wakes every 100 ms, start-up time and resident memory.
//
// The probe: the clock starts immediately before the benchmark's own write of the line — the Enter written to the
// sender's pseudo-terminal (the text was typed and echoed before) for natter, the PRIVMSG written to the sender's
// socket for ngircd — and stops at the wake of the benchmark's poll() in which the last receiver's terminal or
// socket has shown the whole line. Nothing the sender does to its own files can start the clock.
// Usage: natter_fanout_bench <natter> [lines per size and run, 1000] [runs, 2]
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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// ---- the parties to a chat: a natter node's pseudo-terminal or an IRC client's socket ----

struct Peer {
  pid_t pid = -1;  // the natter node; -1 for an IRC client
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
    if (write(p.fd, pong.data(), pong.size()) < 0) {
    }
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
  // The time from t0 until every receiver shows marker, or nothing at the deadline.
  std::optional<double> Delivered(const std::vector<size_t>& receivers, const std::string& marker, Clock::time_point t0,
                                  Clock::time_point deadline) {
    std::vector<size_t> left = receivers;
    for (;;) {
      Clock::time_point woke = Pump(deadline);
      std::erase_if(left, [&](size_t i) { return peers[i].Shows(marker); });
      if (left.empty()) return Ms(woke - t0);
      if (woke >= deadline) return std::nullopt;
    }
  }
};

// ---- natter nodes ----

std::string DoorSys(int node) {
  std::string l[20];
  l[0] = "COM1:";
  l[3] = std::to_string(node);
  l[4] = "38400";
  l[9] = "Bench Node" + std::to_string(node);
  l[14] = "10";
  l[18] = "120";
  l[19] = "GR";
  std::string s;
  for (const std::string& x : l) s += x + "\r\n";
  return s;
}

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
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  node.pid = forkpty(&node.fd, nullptr, nullptr, &ws);
  if (node.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (local) setenv("TERM", "xterm", 1);
    std::string number = std::to_string(n);
    if (local)
      execl(binary.c_str(), binary.c_str(), number.c_str(), "/L", static_cast<char*>(nullptr));
    else
      execl(binary.c_str(), binary.c_str(), number.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  fcntl(node.fd, F_SETFL, O_NONBLOCK);
  SetCloseOnExec(node.fd);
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

// ---- the fan-out ----

struct Side {
  std::vector<double> delays;
  int sent = 0;
};

struct SizeRun {
  Side natter, irc;
  bool natterOk = false, ircOk = false;
  long residentKb = -1; // a node's, after the lines
  double seconds = 0;   // the measured lines took
};

// A natter node takes each key of a remote caller in 40 ms (two 20 ms waits of its key input), so a line is one
// letter: typing it costs the run 40 ms a line. The letters are none that the nodes' own output (names, prompt,
// colour sequences) holds, and they change from line to line; every buffer is emptied before a line is typed.
constexpr char kLetters[] = "QRTUVWXYZ";
constexpr int kGapMs = 2; // between the last activity and each measured write, for both programs
constexpr size_t kMaxSenders = 16;

std::string LineText(int i) { return std::string(1, kLetters[static_cast<size_t>(i) % (sizeof kLetters - 1)]); }

// Types text on a natter node's terminal and waits for its echo; the node is then in its line editor.
bool Type(Room& room, size_t node, const std::vector<size_t>& nodes, const std::string& text) {
  for (size_t i : nodes) room.peers[i].Clear();
  Peer& s = room.peers[node];
  return write(s.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && room.WaitAll({node}, text, 5000);
}

// Natter: the text stands typed on the sender's line; start the clock and press Enter.
std::optional<double> NatterLine(Room& room, size_t sender, const std::vector<size_t>& nodes, const std::string& text) {
  std::vector<size_t> receivers;
  for (size_t i : nodes) {
    room.peers[i].Clear();
    if (i != sender) receivers.push_back(i);
  }
  auto t0 = Clock::now();
  if (write(room.peers[sender].fd, "\r", 1) != 1) return std::nullopt;
  return room.Delivered(receivers, text + "\r\n", t0, t0 + std::chrono::seconds(5));
}

// ngircd: start the clock and write the PRIVMSG.
std::optional<double> IrcLine(Room& room, size_t sender, const std::vector<size_t>& clients, const std::string& text) {
  std::vector<size_t> receivers;
  for (size_t i : clients) {
    room.peers[i].Clear();
    if (i != sender) receivers.push_back(i);
  }
  std::string msg = "PRIVMSG #natter :" + text + "\r\n";
  auto t0 = Clock::now();
  if (write(room.peers[sender].fd, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return std::nullopt;
  return room.Delivered(receivers, ":" + text + "\r\n", t0, t0 + std::chrono::seconds(5));
}

void Gap(Room& room) { room.PumpUntil(Clock::now() + std::chrono::milliseconds(kGapMs)); }

// One measurement at one table size: count natter nodes, and as many ngircd clients when ngircd is given, saying
// `lines` lines each. Up to 16 senders spread over the table take turns, the same places for both programs. The
// programs alternate line by line: natter's Enter, the line on every node, the next sender's letter typed and
// echoed, ngircd's PRIVMSG, the line on every client; each measured write comes kGapMs after what went before.
SizeRun RunSize(const std::string& natter, const std::string& ngircd, int run, int count, int lines) {
  SizeRun result;
  Room room;
  std::string dir = MakeDoorDir("fanout", count);
  std::vector<size_t> nodes;
  for (int n = 1; n <= count; ++n) nodes.push_back(room.Add(StartNode(natter, dir, n)));
  std::fprintf(stderr, "  run %d, %d nodes: starting\n", run, count);
  result.natterOk = EnterChat(room, nodes, {});
  IrcServer server;
  std::vector<size_t> clients;
  if (!ngircd.empty()) {
    server = StartIrc(ngircd);
    clients = JoinIrc(room, server, count);
    result.ircOk = !clients.empty();
    if (!result.ircOk) std::fprintf(stderr, "ngircd: the %d clients did not all join\n", count);
  }
  size_t senders = std::min<size_t>(kMaxSenders, static_cast<size_t>(count));
  auto place = [&](int line) { return static_cast<size_t>(line) % senders * static_cast<size_t>(count) / senders; };
  // One unmeasured line from each sender first: every party is in and every path has been taken once.
  for (size_t k = 0; k < senders; ++k) {
    size_t at = k * static_cast<size_t>(count) / senders;
    std::string text = LineText(static_cast<int>(k));
    if (result.natterOk && !(Type(room, nodes[at], nodes, text) && NatterLine(room, nodes[at], nodes, text))) {
      std::fprintf(stderr, "natter: a first line from node %zu did not reach every node\n", at + 1);
      result.natterOk = false;
    }
    if (result.ircOk && !IrcLine(room, clients[at], clients, text)) {
      std::fprintf(stderr, "ngircd: a first line did not reach every client\n");
      result.ircOk = false;
    }
    Gap(room);
  }
  std::fprintf(stderr, "  run %d, %d nodes: %d lines\n", run, count, lines);
  auto begun = Clock::now();
  if (result.natterOk && !Type(room, nodes[place(0)], nodes, LineText(0))) result.natterOk = false;
  for (int i = 0; i < lines && (result.natterOk || result.ircOk); ++i) {
    std::string text = LineText(i);
    if (result.natterOk) {
      Gap(room);
      ++result.natter.sent;
      if (auto d = NatterLine(room, nodes[place(i)], nodes, text)) result.natter.delays.push_back(*d);
      // The next sender has the line: its letter goes in now, outside both programs' measurements.
      if (i + 1 < lines && !Type(room, nodes[place(i + 1)], nodes, LineText(i + 1))) {
        std::fprintf(stderr, "natter: node %zu did not echo its letter\n", place(i + 1) + 1);
        result.natterOk = false;
      }
    }
    if (result.ircOk) {
      Gap(room);
      ++result.irc.sent;
      if (auto d = IrcLine(room, clients[place(i)], clients, text)) result.irc.delays.push_back(*d);
    }
  }
  result.seconds = Ms(Clock::now() - begun) / 1000;
  if (count > 1) result.residentKb = ProcField(room.peers[nodes[1]].pid, "status", "VmRSS:");
  StopNodes(room);
  for (size_t i : clients) close(room.peers[i].fd);
  if (server.pid > 0) StopIrc(server);
  std::filesystem::remove_all(dir);
  return result;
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
  double remote = 0, local = 0, bare = 0; // CPU, % of one core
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
      pid_t tr = StartStrace(rp, out + "remote"), tl = StartStrace(lp, out + "local"), tb = StartStrace(bare, out + "bare");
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

} // namespace

int main(int argc, char** argv) {
  auto started = Clock::now();
  std::string natter = std::filesystem::absolute(argc > 1 ? argv[1] : "build/default/src/natter");
  int lines = argc > 2 ? std::atoi(argv[2]) : 1000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 2;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  std::string ngircd = "/usr/sbin/ngircd";
  if (access(ngircd.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "ngircd not found (apt-get install ngircd): the comparison is left out\n");
    ngircd.clear();
  }
  struct Size {
    int count;
    bool irc;
  };
  const Size sizes[] = {{2, true}, {16, true}, {64, true}, {255, false}}; // 255: the most one table holds

  std::printf("fan-out: from the benchmark's write of the sender's Enter (natter) or PRIVMSG (ngircd) to the line on "
              "every other node's terminal or client's socket\n");
  std::printf("%d lines per size and run, %d runs; up to %zu senders take turns; each write %d ms after the last "
              "activity; pace = measured ms per line of each program\n",
              lines, runs, kMaxSenders, kGapMs);
  std::printf("%5s %3s %5s  %-38s  %-38s  %6s %6s  %s\n", "nodes", "run", "pace", "natter min / median / p99 / max ms",
              "ngircd min / median / p99 / max ms", "median", "p99", "delivered natter, ngircd");
  std::printf("%5s %3s %5s  %-38s  %-38s  %6s %6s\n", "", "", "ms", "", "", "ratio", "ratio");
  long resident255 = -1;
  std::map<int, std::vector<Stats>> natterBySize;
  std::map<int, std::vector<std::pair<Stats, Stats>>> pairs;
  for (int run = 1; run <= runs; ++run)
    for (const Size& size : sizes) {
      SizeRun r = RunSize(natter, size.irc ? ngircd : "", run, size.count, lines);
      Stats n = Summarise(r.natter.delays), i = Summarise(r.irc.delays);
      natterBySize[size.count].push_back(n);
      if (size.irc && r.ircOk) pairs[size.count].emplace_back(n, i);
      if (size.count == 255) resident255 = r.residentKb;
      std::string delivered = std::to_string(r.natter.delays.size()) + "/" + std::to_string(r.natter.sent);
      if (size.irc) delivered += ", " + std::to_string(r.irc.delays.size()) + "/" + std::to_string(r.irc.sent);
      double pace = r.natter.sent > 0 ? 1000 * r.seconds / r.natter.sent : 0;
      std::printf("%5d %3d %5.1f  %-38s  %-38s  %6s %6s  %s\n", size.count, run, pace, Figures(n).c_str(),
                  size.irc ? Figures(i).c_str() : "(natter alone)", Ratio(n.median, i.median).c_str(),
                  Ratio(n.p99, i.p99).c_str(), delivered.c_str());
    }

  std::printf("\ntargets\n");
  for (auto& [count, list] : pairs) {
    bool met = !list.empty();
    for (auto& [n, i] : list) met = met && n.count == static_cast<size_t>(lines) && n.median <= i.median && n.p99 <= i.p99;
    std::printf("  %3d nodes: median and p99 at or below ngircd's in every run: %s\n", count, Met(met));
  }
  {
    bool met = !natterBySize[255].empty();
    for (const Stats& s : natterBySize[255]) met = met && s.count == static_cast<size_t>(lines) && s.median < 10 && s.p99 < 20;
    std::printf("  255 nodes: every line delivered, median under 10 ms, p99 under 20 ms in every run: %s\n", Met(met));
  }

  IdleRun idle = RunIdle(natter, 2, 10, access("/usr/bin/strace", X_OK) == 0 ? 5 : 0);
  std::printf("\nidle, over the same seconds: a remote node and a local (/L) node in the chat, and a bare process that "
              "wakes from poll() every 100 ms\n");
  if (!idle.ok) std::printf("  the idle nodes did not enter the chat\n");
  bool idleMet = idle.ok && !idle.samples.empty();
  for (size_t w = 0; w < idle.samples.size(); ++w) {
    const IdleSample& x = idle.samples[w];
    std::printf("  window %zu: CPU %% of one core: remote %.5f, local %.5f, bare %.5f; ratio remote %s, local %s; "
                "syscr+syscw per s: remote %.1f, local %.1f, bare %.1f\n",
                w + 1, x.remote, x.local, x.bare, Ratio(x.remote, x.bare).c_str(), Ratio(x.local, x.bare).c_str(),
                x.remoteIo, x.localIo, x.bareIo);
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

  std::printf("\nresident memory: remote node %ld kB, local node %ld kB, a node among 255 %ld kB (target under 8 MB: "
              "%s)\n",
              idle.remoteKb, idle.localKb, resident255,
              Met(idle.remoteKb > 0 && idle.localKb > 0 && resident255 > 0 &&
                  std::max({idle.remoteKb, idle.localKb, resident255}) < 8192));
  Stats start = StartupMs(natter, 20);
  std::printf("start to the first prompt (%zu of 20 starts): min %.2f, median %.2f, p99 %.2f, max %.2f ms (target "
              "under 20 ms: %s)\n",
              start.count, start.min, start.median, start.p99, start.max, Met(start.count == 20 && start.median < 20));
  std::printf("the fan-out benchmark took %.0f s\n", Ms(Clock::now() - started) / 1000);
  return 0;
}
