// IRC link benchmark: a line from a caller on BBS A to a caller on BBS B through their link processes and a local
// ngircd, against the same line between two plain IRC client processes on the same server; then what an idle link
// process costs.
//
// Both parties are clocked from the same event with the same probe: the clock starts immediately before the
// benchmark writes the Enter to the sender's pseudo-terminal (the text was typed and its echo seen before) and
// stops at the wake of the benchmark's poll() in which the receiver's terminal has shown the whole line. For the
// link the line goes from caller A's node to A's outbox, A's link, the server, B's link, caller B's message file
// and node; for IRC from one client process to the server and the other client process, each on a terminal of its
// own as a caller runs one. The parties take turns line by line, a round at least 2.5 s by default: the link keeps
// RFC 1459's message timer (a burst of five, then a line every 2 s), so faster rounds measure its pace, not its path.
// Usage: natter_irc_link_bench <natter> [lines per party, 200] [ms per round, 2500] [idle seconds, 60]
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/irc_test_client.h"
#include "support/ngircd.h"
#include "support/real_node.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kChannel = "#natter";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double min = 0, median = 0, p99 = 0, max = 0;
  size_t count = 0;
};

Stats Summarise(std::vector<double> v) {
  Stats s;
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  size_t k = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(v.size())));
  s.p99 = v[std::clamp<size_t>(k, 1, v.size()) - 1];
  return s;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The machine's processor time in ticks of /proc/stat: all of it and the hypervisor's share (steal).
struct MachineTicks {
  unsigned long long total = 0, steal = 0;
};

MachineTicks ReadMachineTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  unsigned long long v[8] = {};
  in >> cpu;
  MachineTicks t;
  for (unsigned long long& x : v) {
    in >> x;
    t.total += x;
  }
  t.steal = v[7];
  return t;
}

double StealPercent(const MachineTicks& a, const MachineTicks& b) {
  return b.total > a.total ? 100.0 * static_cast<double>(b.steal - a.steal) / static_cast<double>(b.total - a.total)
                           : 0.0;
}

double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// Processor time the process has had, in nanoseconds (schedstat's first field).
unsigned long long CpuNanos(pid_t pid) {
  unsigned long long ns = 0;
  std::ifstream("/proc/" + std::to_string(pid) + "/schedstat") >> ns;
  return ns;
}

// A party's terminal: a natter node, a link process or an IRC client process on a pseudo-terminal.
struct Term {
  pid_t pid = -1;
  int fd = -1;
  std::string seen;
};

// Reads every terminal together, so none fills while another is watched; returns the time its wait ended.
Clock::time_point Pump(std::vector<Term*>& terms, Clock::time_point until) {
  std::vector<pollfd> polls;
  for (Term* t : terms) polls.push_back(pollfd{t->fd, POLLIN, 0});
  auto left = std::max(until - Clock::now(), Clock::duration::zero());
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  int ready = ppoll(polls.data(), polls.size(), &ts, nullptr);
  Clock::time_point woke = Clock::now();
  if (ready > 0)
    for (size_t i = 0; i < polls.size(); ++i) {
      if (!(polls[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[16384];
      for (ssize_t n; (n = read(terms[i]->fd, buf, sizeof buf)) > 0;) {
        terms[i]->seen.append(buf, static_cast<size_t>(n));
        if (terms[i]->seen.size() > (1u << 20)) terms[i]->seen.erase(0, terms[i]->seen.size() - 65536);
      }
    }
  return woke;
}

// Reads until t shows text (looking from `from` on) or the deadline; the wake that saw it.
std::optional<Clock::time_point> WaitShown(std::vector<Term*>& terms, Term& t, const std::string& text, size_t from,
                                           int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (t.seen.find(text, std::min(from, t.seen.size())) != std::string::npos) return Clock::now();
    Clock::time_point woke = Pump(terms, end);
    if (t.seen.find(text, std::min(from, t.seen.size())) != std::string::npos) return woke;
    if (woke >= end) return std::nullopt;
  }
}

void Put(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      return;
    }
  }
}

void Stop(Term& t, int signal = SIGTERM) {
  if (t.pid <= 0) return;
  kill(t.pid, signal);
  waitpid(t.pid, nullptr, 0);
  close(t.fd);
  t.pid = -1;
}

// ---- the IRC client process: the least an IRC client does for a caller ----

// It echoes the keys typed, sends the line as a PRIVMSG at Enter and writes each channel line to its terminal as
// "<nick> text"; it writes "joined" once in the channel and answers the server's pings.
[[noreturn]] void IrcClientMain(int port, const std::string& nick) {
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  termios t{};
  tcgetattr(0, &t);
  cfmakeraw(&t);
  tcsetattr(0, TCSANOW, &t);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
  Put(s, "NICK " + nick + "\r\nUSER " + nick + " 0 * :bench\r\nJOIN " + kChannel + "\r\n");
  const std::string said = " PRIVMSG " + kChannel + " :";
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
          Put(s, "PRIVMSG " + kChannel + " :" + typed + "\r\n");
          typed.clear();
          echo += "\r\n";
        } else {
          typed += buf[i];
          echo += buf[i];
        }
      Put(1, echo);
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(s, buf, sizeof buf);
      if (n <= 0) _exit(0);
      in.append(buf, static_cast<size_t>(n));
      std::string out;
      for (size_t eol; (eol = in.find("\r\n")) != std::string::npos; in.erase(0, eol + 2)) {
        std::string line = in.substr(0, eol);
        size_t at = line.find(said);
        if (line.rfind("PING ", 0) == 0)
          Put(s, "PONG " + line.substr(5) + "\r\n");
        else if (line.find(" 366 ") != std::string::npos)
          out += "joined\r\n";
        else if (at != std::string::npos && line[0] == ':')
          out += "<" + line.substr(1, line.find('!') - 1) + "> " + line.substr(at + said.size()) + "\r\n";
      }
      if (!out.empty()) Put(1, out);
    }
  }
}

Term StartIrcClient(int port, const std::string& nick) {
  Term c;
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  c.pid = forkpty(&c.fd, nullptr, nullptr, &ws);
  if (c.pid == 0) IrcClientMain(port, nick);
  fcntl(c.fd, F_SETFD, FD_CLOEXEC);
  fcntl(c.fd, F_SETFL, O_NONBLOCK);
  return c;
}

// ---- a BBS: a door directory whose table 1 is linked, its link process and one caller ----

struct Bbs {
  std::string dir;
  Term link, caller;
};

Bbs MakeBbs(const std::string& tag, const std::string& nick, const std::string& peer, int port,
            const std::string& callerName) {
  Bbs b;
  b.dir = std::filesystem::temp_directory_path() / ("natter-irc-bench-" + std::to_string(getpid()) + "-" + tag);
  std::filesystem::remove_all(b.dir);
  std::filesystem::create_directories(b.dir + "/sem");
  std::filesystem::create_directories(b.dir + "/node1");
  WriteFile(b.dir + "/here.now", "");
  for (const char* name : {"Natter.lan", "Natter.act"})
    std::filesystem::copy_file(std::string(NATTER_EXAMPLE_DIR) + "/" + name, b.dir + "/" + name);
  WriteFile(b.dir + "/node1/DOOR.SYS", DoorSysText(1, callerName, 120));
  WriteFile(b.dir + "/Natter1.CTL", "BBSTYPE DOORSYS\r\nBBSPATH node1\r\nSEMAPHORE sem\r\nTOTNODES 2\r\n");
  WriteFile(b.dir + "/Link.CTL",
            "SEMAPHORE sem\r\nTOTNODES 2\r\nLOG link.log\r\nLOGLEVEL 9\r\nIRCTABLE 1\r\n"
            "IRCSERVER 127.0.0.1 " +
                std::to_string(port) + "\r\nIRCCHANNEL " + kChannel + "\r\nIRCNICK " + nick + "\r\nIRCTAG " + tag +
                "\r\nIRCPEERS " + peer + "\r\n");
  return b;
}

Term StartOnTerminal(const std::string& dir, const std::string& program, const std::vector<std::string>& params) {
  Term t;
  t.pid = StartOnPty(PtyStart{dir, program, params, 25, 80, nullptr}, &t.fd);
  return t;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <natter> [lines per party, 200] [ms per round, 2500] [idle seconds, 60]\n",
                 argv[0]);
    return 2;
  }
  const std::string natter = std::filesystem::absolute(argv[1]);
  const int lines = argc > 2 ? std::atoi(argv[2]) : 200;
  const int roundMs = argc > 3 ? std::atoi(argv[3]) : 2500;
  const int idleSeconds = argc > 4 ? std::atoi(argv[4]) : 60;
  if (std::string why = NgircdUnavailable(); !why.empty()) {
    std::fprintf(stderr, "%s: the IRC link cannot be measured\n", why.c_str());
    return 1;
  }
  signal(SIGPIPE, SIG_IGN);
  Ngircd server("bench.natter.test");
  if (!server.Start()) {
    std::fprintf(stderr, "ngircd: %s\n", server.why.c_str());
    return 1;
  }
  IrcTestClient watcher; // sees the links join
  if (!watcher.ConnectAs(server.Port(), "watcher") || !watcher.Join(kChannel)) return 1;

  Bbs a = MakeBbs("AAA", "NatterA", "NatterB", server.Port(), "Alice Smith");
  Bbs b = MakeBbs("BBB", "NatterB", "NatterA", server.Port(), "Bob Brown");
  for (Bbs* x : {&a, &b}) x->link = StartOnTerminal(x->dir, natter, {"--link", x->dir + "/Link.CTL"});
  std::vector<Term*> terms{&a.link, &b.link};
  int joined = 0;
  for (auto end = Clock::now() + std::chrono::seconds(30); joined < 2 && Clock::now() < end;) {
    std::optional<IrcSeen> l = watcher.ReadLine(100);
    if (l && l->command == "JOIN" && (l->nick == "NatterA" || l->nick == "NatterB")) ++joined;
    Pump(terms, Clock::now());
  }
  if (joined < 2) {
    std::fprintf(stderr, "the links did not both join the channel\n");
    return 1;
  }
  for (Bbs* x : {&a, &b}) {
    x->caller = StartOnTerminal(x->dir, natter, {"1"});
    terms.push_back(&x->caller);
  }
  for (const char* prompt : {"To which table", "called here?"})
    for (Bbs* x : {&a, &b}) {
      if (!WaitShown(terms, x->caller, prompt, 0, 20000)) {
        std::fprintf(stderr, "a caller did not reach \"%s\"\n", prompt);
        return 1;
      }
      Put(x->caller.fd, "\r");
    }
  for (Bbs* x : {&a, &b})
    if (!WaitShown(terms, x->caller, "Start typing", 0, 20000)) return 1;
  Term ircA = StartIrcClient(server.Port(), "ircA"), ircB = StartIrcClient(server.Port(), "ircB");
  terms.push_back(&ircA);
  terms.push_back(&ircB);
  for (Term* c : {&ircA, &ircB})
    if (!WaitShown(terms, *c, "joined", 0, 20000)) {
      std::fprintf(stderr, "an IRC client did not join\n");
      return 1;
    }
  // Arrivals announced and sent out before the first line.
  for (auto end = Clock::now() + std::chrono::seconds(3); Clock::now() < end;) Pump(terms, end);

  struct Party {
    const char* name;
    Term *from, *to;
    std::vector<double> ms;
    int lost = 0;
  };
  Party parties[2] = {{"caller A to caller B through the links", &a.caller, &b.caller, {}, 0},
                      {"IRC client to IRC client", &ircA, &ircB, {}, 0}};
  MachineTicks ticks0 = ReadMachineTicks();
  double load0 = LoadAverage();
  std::fprintf(stderr, "%d lines per party, a round every %d ms\n", lines, roundMs);
  for (int i = 0; i < lines; ++i) {
    Clock::time_point roundEnd = Clock::now() + std::chrono::milliseconds(roundMs);
    for (Party& p : parties) {
      char marker[32];
      std::snprintf(marker, sizeof marker, "m%05dq", i);
      std::string text = std::string(marker) + " the quick brown fox";
      size_t echoFrom = p.from->seen.size(), shownFrom = p.to->seen.size();
      Put(p.from->fd, text);
      if (!WaitShown(terms, *p.from, text, echoFrom, 5000)) {
        ++p.lost;
        continue;
      }
      for (auto settle = Clock::now() + std::chrono::milliseconds(6); Clock::now() < settle;) Pump(terms, settle);
      Clock::time_point key = Clock::now();
      Put(p.from->fd, "\r");
      std::optional<Clock::time_point> shown = WaitShown(terms, *p.to, text, shownFrom, 10000);
      if (shown)
        p.ms.push_back(Ms(*shown - key));
      else
        ++p.lost;
      for (auto settle = Clock::now() + std::chrono::milliseconds(20); Clock::now() < settle;) Pump(terms, settle);
    }
    while (Clock::now() < roundEnd) Pump(terms, roundEnd);
  }
  double steal = StealPercent(ticks0, ReadMachineTicks()), load1 = LoadAverage();
  std::printf(
      "A line from the caller's Enter to the other screen, %d lines each, the parties taking turns; "
      "load average %.2f -> %.2f, steal %.1f %%\n",
      lines, load0, load1, steal);
  std::printf("| party | lines shown | min | median | p99 | max (ms) |\n|---|---|---|---|---|---|\n");
  Stats st[2];
  for (int k = 0; k < 2; ++k) {
    st[k] = Summarise(parties[k].ms);
    std::printf("| %s | %zu of %d | %.2f | %.2f | %.2f | %.2f |\n", parties[k].name, st[k].count, lines, st[k].min,
                st[k].median, st[k].p99, st[k].max);
  }
  if (st[1].median > 0 && st[1].p99 > 0)
    std::printf("ratio link / IRC: median %.2f, p99 %.2f (target: median at most 2)\n", st[0].median / st[1].median,
                st[0].p99 / st[1].p99);

  // The links idle: no line, a caller at each table and the IRC clients in the channel.
  MachineTicks idle0 = ReadMachineTicks();
  double idleLoad0 = LoadAverage();
  unsigned long long cpuA = CpuNanos(a.link.pid), cpuB = CpuNanos(b.link.pid);
  Clock::time_point t0 = Clock::now();
  for (auto end = t0 + std::chrono::seconds(idleSeconds); Clock::now() < end;) Pump(terms, end);
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  double pctA = 100.0 * static_cast<double>(CpuNanos(a.link.pid) - cpuA) / (seconds * 1e9);
  double pctB = 100.0 * static_cast<double>(CpuNanos(b.link.pid) - cpuB) / (seconds * 1e9);
  std::printf(
      "An idle link process over %.0f s: %.4f %% and %.4f %% of one processor (target: at most 0.1 %%); "
      "load average %.2f -> %.2f, steal %.1f %%\n",
      seconds, pctA, pctB, idleLoad0, LoadAverage(), StealPercent(idle0, ReadMachineTicks()));

  for (Term* t : {&a.caller, &b.caller, &ircA, &ircB}) Stop(*t, SIGHUP);
  for (Term* t : {&a.link, &b.link}) Stop(*t);
  for (Bbs* x : {&a, &b}) std::filesystem::remove_all(x->dir);
  return parties[0].lost + parties[1].lost == 0 ? 0 : 1;
}
