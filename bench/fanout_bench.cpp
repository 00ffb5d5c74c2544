// Fan-out benchmark: real natter nodes (callers on pseudo-terminals, as a BBS starts them) chatting at one
// table, against the same fan-out through a local IRC server (ngircd on 127.0.0.1). Reports the idle CPU of a
// node in the chat and, for each node count, the delay from the sender's batch being written (seen as the
// change of its own message file) until the line is shown on every other node, median and 99th percentile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median = 0, p99 = 0;
};

Stats Summarise(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  return s;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// One natter node: its process and the caller's side of its pseudo-terminal.
struct Node {
  pid_t pid = -1;
  int fd = -1;
  std::string seen; // output not yet matched
};

void Drain(Node& n) {
  char buf[8192];
  for (;;) {
    ssize_t r = read(n.fd, buf, sizeof buf);
    if (r <= 0) return;
    n.seen.append(buf, static_cast<size_t>(r));
    if (n.seen.size() > (1 << 20)) n.seen.erase(0, n.seen.size() - 4096);
  }
}

void DrainAll(std::vector<Node>& nodes, int timeoutMs) {
  std::vector<pollfd> p;
  for (Node& n : nodes) p.push_back(pollfd{n.fd, POLLIN, 0});
  if (poll(p.data(), p.size(), timeoutMs) > 0)
    for (size_t i = 0; i < nodes.size(); ++i)
      if (p[i].revents & POLLIN) Drain(nodes[i]);
}

bool WaitAll(std::vector<Node>& nodes, const std::string& text, int timeoutMs, size_t from = 0) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool all = true;
    for (size_t i = from; i < nodes.size(); ++i)
      if (nodes[i].seen.find(text) == std::string::npos) all = false;
    if (all) return true;
    if (Clock::now() > end) return false;
    DrainAll(nodes, 5);
  }
}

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

uint64_t CpuNs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  uint64_t ns = 0;
  in >> ns;
  return ns;
}

// A door directory for count nodes, each with its DOOR.SYS and configuration file.
std::string MakeDoorDir(int count) {
  std::string dir = std::filesystem::temp_directory_path() / ("natter-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/sem");
  WriteFile(dir + "/here.now", "");
  // The example door's language and actions files, as an installed door has them.
  for (const char* name : {"Natter.lan", "Natter.act"})
    std::filesystem::copy_file(std::string(NATTER_EXAMPLE_DIR) + "/" + name, dir + "/" + name);
  for (int n = 1; n <= count; ++n) {
    std::string sub = "node" + std::to_string(n);
    std::filesystem::create_directories(dir + "/" + sub);
    WriteFile(dir + "/" + sub + "/DOOR.SYS", DoorSys(n));
    WriteFile(dir + "/Natter" + std::to_string(n) + ".CTL",
              "BBSTYPE DOORSYS\r\nBBSPATH " + sub + "\r\nSEMAPHORE sem\r\nTOTNODES " + std::to_string(count) +
                  "\r\nSTATUS OFF\r\n");
  }
  return dir;
}

// Starts node n in dir as a BBS would, the caller on a pseudo-terminal.
Node StartNode(const std::string& binary, const std::string& dir, int n) {
  Node node;
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  node.pid = forkpty(&node.fd, nullptr, nullptr, &ws);
  if (node.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(binary.c_str(), binary.c_str(), std::to_string(n).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  fcntl(node.fd, F_SETFL, O_NONBLOCK);
  return node;
}

void StopNodes(std::vector<Node>& nodes) {
  for (Node& n : nodes) {
    kill(n.pid, SIGHUP);
    close(n.fd);
  }
  for (Node& n : nodes) waitpid(n.pid, nullptr, 0);
}

// Resident memory of a process in kilobytes, from /proc.
long ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long kb = -1;
  while (in >> key)
    if (key == "VmRSS:") {
      in >> kb;
      break;
    }
  return kb;
}

// From the start of the process to its first prompt on the caller's screen, one node at a time.
Stats StartupMs(const std::string& binary, int runs) {
  std::string dir = MakeDoorDir(1);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    std::vector<Node> one{StartNode(binary, dir, 1)};
    if (WaitAll(one, "To which table", 10000)) times.push_back(Ms(Clock::now() - t0));
    StopNodes(one);
  }
  std::filesystem::remove_all(dir);
  return Summarise(times);
}

struct NatterRun {
  Stats delay;
  double idleCpuPercent = -1;
  long residentKb = -1;
  int delivered = 0, expected = 0;
};

NatterRun RunNatter(const std::string& binary, int count, int lines, bool measureIdle) {
  NatterRun result;
  std::string dir = MakeDoorDir(count);
  std::vector<Node> nodes;
  for (int n = 1; n <= count; ++n) nodes.push_back(StartNode(binary, dir, n));
  std::fprintf(stderr, "  %d natter nodes: starting\n", count);
  bool ready = WaitAll(nodes, "To which table", 20000);
  for (Node& n : nodes) ready = ready && write(n.fd, "\r", 1) == 1;
  ready = ready && WaitAll(nodes, "called here?", 20000);
  for (Node& n : nodes) ready = ready && write(n.fd, "\r", 1) == 1;
  ready = ready && WaitAll(nodes, "Start typing", 20000);
  std::string last = "Bench Node" + std::to_string(count) + " just entered";
  ready = ready && WaitAll(nodes, last, 20000);
  if (!ready) {
    std::fprintf(stderr, "natter: the %d nodes did not all enter the chat; node 1 shows:\n%s\n", count,
                 nodes[0].seen.substr(nodes[0].seen.size() > 2000 ? nodes[0].seen.size() - 2000 : 0).c_str());
  } else {
    std::fprintf(stderr, "  %d natter nodes: all in the chat\n", count);
    if (measureIdle) {
      DrainAll(nodes, 500);
      pid_t idle = nodes[1].pid;
      uint64_t before = CpuNs(idle);
      auto t0 = Clock::now();
      while (Clock::now() - t0 < std::chrono::seconds(5)) DrainAll(nodes, 100);
      uint64_t used = CpuNs(idle) - before;
      result.idleCpuPercent = 100.0 * static_cast<double>(used) / (Ms(Clock::now() - t0) * 1e6);
      result.residentKb = ResidentKb(idle);
    }
    int in = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(in, (dir + "/sem/Natter.1").c_str(), IN_MODIFY);
    std::vector<double> delays;
    for (int i = 0; i < lines; ++i) {
      std::string text = "L" + std::to_string(i) + "x";
      for (Node& n : nodes) n.seen.clear();
      char evbuf[4096];
      while (read(in, evbuf, sizeof evbuf) > 0) {
      }
      std::string typed = text + "\r";
      if (write(nodes[0].fd, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) break;
      // The sender's batch lands in its own message file first among the nodes at the table.
      Clock::time_point sent{};
      auto end = Clock::now() + std::chrono::seconds(10);
      std::string marker = text + "\r\n"; // after the name and separator in the sender's colours
      while (Clock::now() < end) {
        std::vector<pollfd> p;
        p.push_back(pollfd{in, POLLIN, 0});
        for (Node& n : nodes) p.push_back(pollfd{n.fd, POLLIN, 0});
        poll(p.data(), p.size(), 5);
        // The first change after the line was typed is the append; the sender's own emptying comes later.
        if (sent == Clock::time_point{} && (p[0].revents & POLLIN)) {
          sent = Clock::now();
          while (read(in, evbuf, sizeof evbuf) > 0) {
          }
        }
        for (size_t k = 0; k < nodes.size(); ++k)
          if (p[k + 1].revents & POLLIN) Drain(nodes[k]);
        bool all = sent != Clock::time_point{};
        for (size_t k = 1; k < nodes.size() && all; ++k)
          if (nodes[k].seen.find(marker) == std::string::npos) all = false;
        if (all) {
          delays.push_back(Ms(Clock::now() - sent));
          break;
        }
      }
    }
    close(in);
    result.expected = lines;
    result.delivered = static_cast<int>(delays.size());
    result.delay = Summarise(delays);
  }
  StopNodes(nodes);
  std::filesystem::remove_all(dir);
  return result;
}

// The same fan-out through ngircd.
struct IrcRun {
  Stats delay;
  int delivered = 0;
  bool ok = false;
};

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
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
  int s = socket(AF_INET, SOCK_STREAM, 0);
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

IrcRun RunIrc(const std::string& ngircd, int count, int lines) {
  IrcRun result;
  std::string dir = std::filesystem::temp_directory_path() / ("natter-irc-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int port = FreePort();
  WriteFile(dir + "/ngircd.motd", "bench\n");
  WriteFile(dir + "/ngircd.conf", "[Global]\nName = bench.natter\nInfo = bench\nListen = 127.0.0.1\nPorts = " +
                                      std::to_string(port) + "\nMotdFile = " + dir +
                                      "/ngircd.motd\n[Limits]\nMaxConnections = 1000\nMaxConnectionsIP = 1000\n"
                                      "MaxJoins = 10\nPingTimeout = 600\nPongTimeout = 600\n[Options]\nDNS = no\n"
                                      "Ident = no\nPAM = no\n");
  pid_t server = fork();
  if (server == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(ngircd.c_str(), ngircd.c_str(), "-n", "-f", (dir + "/ngircd.conf").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<int> clients;
  for (int tries = 0; tries < 100; ++tries) {
    int s = Connect(port);
    if (s >= 0) {
      clients.push_back(s);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int i = static_cast<int>(clients.size()); i < count && !clients.empty(); ++i) clients.push_back(Connect(port));
  std::vector<std::string> seen(clients.size());
  auto pump = [&](int timeoutMs) {
    std::vector<pollfd> p;
    for (int c : clients) p.push_back(pollfd{c, POLLIN, 0});
    if (poll(p.data(), p.size(), timeoutMs) <= 0) return;
    char buf[8192];
    for (size_t i = 0; i < clients.size(); ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      for (ssize_t r; (r = read(clients[i], buf, sizeof buf)) > 0;) seen[i].append(buf, static_cast<size_t>(r));
      size_t ping = seen[i].find("PING ");
      if (ping != std::string::npos) {
        size_t eol = seen[i].find("\r\n", ping);
        if (eol != std::string::npos) {
          std::string pong = "PONG " + seen[i].substr(ping + 5, eol - ping - 5) + "\r\n";
          if (write(clients[i], pong.data(), pong.size()) < 0) {
          }
          seen[i].erase(ping, eol + 2 - ping);
        }
      }
    }
  };
  bool ok = static_cast<int>(clients.size()) == count &&
            std::all_of(clients.begin(), clients.end(), [](int c) { return c >= 0; });
  for (size_t i = 0; ok && i < clients.size(); ++i) {
    std::string hello = "NICK b" + std::to_string(i) + "\r\nUSER b 0 * :bench\r\nJOIN #natter\r\n";
    ok = write(clients[i], hello.data(), hello.size()) == static_cast<ssize_t>(hello.size());
  }
  auto end = Clock::now() + std::chrono::seconds(20);
  while (ok) {
    bool all = true;
    for (const std::string& s : seen)
      if (s.find("366 ") == std::string::npos) all = false; // end of the channel's name list: joined
    if (all) break;
    if (Clock::now() > end) ok = false;
    pump(5);
  }
  std::vector<double> delays;
  for (int i = 0; ok && i < lines; ++i) {
    for (std::string& s : seen) s.clear();
    std::string marker = ":L" + std::to_string(i) + "x\r\n";
    std::string msg = "PRIVMSG #natter " + marker;
    auto t0 = Clock::now();
    if (write(clients[0], msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) break;
    auto stop = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < stop) {
      pump(5);
      bool all = true;
      for (size_t k = 1; k < seen.size() && all; ++k)
        if (seen[k].find(marker) == std::string::npos) all = false;
      if (all) {
        delays.push_back(Ms(Clock::now() - t0));
        break;
      }
    }
    // Lines come at a typist's pace, so the server's flood control stays out of the measurement.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (int c : clients)
    if (c >= 0) close(c);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::filesystem::remove_all(dir);
  result.ok = ok;
  result.delivered = static_cast<int>(delays.size());
  result.delay = Summarise(delays);
  return result;
}

} // namespace

int main(int argc, char** argv) {
  std::string natter = std::filesystem::absolute(argc > 1 ? argv[1] : "build/default/src/natter");
  int lines = argc > 2 ? std::atoi(argv[2]) : 200;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string ngircd = "/usr/sbin/ngircd";
  signal(SIGPIPE, SIG_IGN);
  bool haveIrc = access(ngircd.c_str(), X_OK) == 0;
  if (!haveIrc) std::fprintf(stderr, "ngircd not found (apt-get install ngircd): IRC columns left empty\n");
  std::printf("lines per run: %d\n", lines);
  std::printf("%6s  %-28s  %-28s  %s\n", "nodes", "natter median / p99 (ms)", "ngircd median / p99 (ms)",
              "natter delivered");
  double idle = -1;
  long resident = -1;
  // 255 nodes, the most one table holds, against the 25 ms target; fewer lines keep that run short.
  for (int count : {2, 16, 64, 255}) {
    NatterRun n = RunNatter(natter, count, count == 255 ? std::max(1, lines / 4) : lines, count == 2);
    if (count == 2) {
      idle = n.idleCpuPercent;
      resident = n.residentKb;
    }
    IrcRun irc;
    if (haveIrc && count != 255) irc = RunIrc(ngircd, count, lines);
    char ircText[64] = "-";
    if (irc.ok) std::snprintf(ircText, sizeof ircText, "%.3f / %.3f", irc.delay.median, irc.delay.p99);
    std::printf("%6d  %-28s  %-28s  %d/%d\n", count,
                (std::to_string(n.delay.median).substr(0, 6) + " / " + std::to_string(n.delay.p99).substr(0, 6)).c_str(),
                ircText, n.delivered, n.expected);
    std::fflush(stdout);
  }
  std::printf("idle CPU of a node in the chat: %.4f%% of one core\n", idle);
  std::printf("resident memory of a node in the chat: %ld kB\n", resident);
  Stats start = StartupMs(natter, 20);
  std::printf("start to the first prompt: median %.2f ms, p99 %.2f ms (20 starts)\n", start.median, start.p99);
  return 0;
}
