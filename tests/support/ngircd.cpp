// ngircd started by a test: its configuration, its ports, its certificate, and the link of two servers.
#include "support/ngircd.h"

#include "support/irc_test_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kNgircd = "/usr/sbin/ngircd";
constexpr const char* kPortLocks = "/tmp/natter-test-irc-ports";

bool Executable(const char* path) { return access(path, X_OK) == 0; }

std::string OpensslPath() {
  for (const char* p : {"/usr/bin/openssl", "/bin/openssl"})
    if (Executable(p)) return p;
  return "";
}

// Whether a server could listen on the port now (as ngircd does, with SO_REUSEADDR).
bool PortFree(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s, 1) == 0;
  close(s);
  return ok;
}

int KernelPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

// A port is ours while this process holds the lock of its file: another test process, picking while one of our
// servers is down for a restart, leaves it alone. The locks go with the process.
bool ClaimPort(int port) {
  mkdir(kPortLocks, 01777);
  std::string file = std::string(kPortLocks) + "/" + std::to_string(port);
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !PortFree(port)) {
    close(fd);
    return false;
  }
  return true; // the descriptor stays open, holding the lock, until the process ends
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int MsLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

std::string NgircdUnavailable(bool tls) {
  if (!Executable(kNgircd)) return std::string(kNgircd) + " not found (apt-get install ngircd)";
  if (tls && OpensslPath().empty()) return "openssl not found (apt-get install openssl)";
  return "";
}

int FreeTestPort() {
  const char* range = getenv("NATTER_TEST_IRC_PORTS");
  int low = 0, high = 0;
  if (range != nullptr && std::sscanf(range, "%d-%d", &low, &high) == 2 && low > 0 && high >= low && high < 65536) {
    // Start at a random place, so that parallel processes seldom try the same ports first.
    std::mt19937 pick(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    int span = high - low + 1;
    int start = static_cast<int>(pick() % static_cast<unsigned>(span));
    for (int i = 0; i < span; ++i) {
      int port = low + (start + i) % span;
      if (ClaimPort(port)) return port;
    }
    return 0;
  }
  for (int tries = 0; tries < 50; ++tries) {
    int port = KernelPort();
    if (port > 0 && ClaimPort(port)) return port;
  }
  return 0;
}

bool MakeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                               const std::vector<std::string>& altNames) {
  std::string openssl = OpensslPath();
  if (openssl.empty()) return false;
  std::string san = "subjectAltName=";
  for (size_t i = 0; i < altNames.size(); ++i) san += (i ? "," : "") + altNames[i];
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(openssl.c_str(), "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile.c_str(),
          "-out", certFile.c_str(), "-days", "2", "-subj", "/CN=localhost", "-addext", san.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(certFile);
}

Ngircd::Ngircd(std::string name, bool tls) : name_(std::move(name)), tls_(tls) {
  char tmpl[] = "/tmp/natter-ngircd-XXXXXX";
  const char* made = mkdtemp(tmpl);
  dir_ = made ? made : "";
}

Ngircd::~Ngircd() {
  Kill();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool Ngircd::Start() {
  if (dir_.empty()) {
    why = "no temporary directory";
    return false;
  }
  if (port_ == 0) port_ = FreeTestPort();
  if (tls_ && tlsPort_ == 0) tlsPort_ = FreeTestPort();
  if (port_ == 0 || (tls_ && tlsPort_ == 0)) {
    why = "no free port";
    return false;
  }
  if (tls_ && !std::filesystem::exists(CertFile()) &&
      !MakeSelfSignedCertificate(CertFile(), KeyFile(), {"DNS:localhost", "IP:127.0.0.1"})) {
    why = "openssl req made no certificate";
    return false;
  }
  // Pings far apart (a test's link answers them anyway), no look-ups, room for many clients of one address.
  std::string conf = "[Global]\nName = " + name_ +
                     "\nInfo = natter test server\nListen = 127.0.0.1\nPorts = " + std::to_string(port_) +
                     "\nMotdPhrase = natter test\n" + (password.empty() ? "" : "Password = " + password + "\n") +
                     extraGlobal +
                     "[Limits]\nMaxConnections = 500\nMaxConnectionsIP = 500\nMaxJoins = 20\n"
                     "PingTimeout = 120\nPongTimeout = 20\nConnectRetry = 5\n"
                     "[Options]\nDNS = no\nIdent = no\nPAM = no\n";
  if (tls_)
    conf +=
        "[SSL]\nCertFile = " + CertFile() + "\nKeyFile = " + KeyFile() + "\nPorts = " + std::to_string(tlsPort_) + "\n";
  conf += extraSections;
  if (!WriteText(dir_ + "/ngircd.conf", conf)) {
    why = "cannot write " + dir_ + "/ngircd.conf";
    return false;
  }
  return Restart();
}

bool Ngircd::Restart() {
  if (pid_ > 0) return true;
  std::string conf = dir_ + "/ngircd.conf", out = dir_ + "/ngircd.out";
  pid_ = fork();
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(devnull, 0);
    dup2(log, 1);
    dup2(log, 2);
    setsid(); // a signal to the test's process group does not reach it
    execl(kNgircd, "ngircd", "-n", "-f", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) {
    why = "fork failed";
    return false;
  }
  if (Answers(20000)) return true;
  why = "ngircd did not answer on port " + std::to_string(port_) + ": " + ReadText(out);
  Kill();
  return false;
}

bool Ngircd::Answers(int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    IrcTestClient probe;
    if (probe.Connect(port_, 1000) && (password.empty() || (probe.Send("PASS " + password), true)) &&
        probe.Register("probe" + std::to_string(getpid() % 10000), 1000)) {
      std::optional<IrcSeen> welcome;
      for (const IrcSeen& l : probe.Lines())
        if (l.command == "001") welcome = l;
      probe.Quit("probe done");
      // Our own server, not one another test left on the port.
      if (welcome && welcome->raw.rfind(":" + name_ + " ", 0) == 0) return true;
    }
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void Ngircd::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void Ngircd::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  auto end = Clock::now() + std::chrono::seconds(5);
  while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
    if (Clock::now() >= end) {
      Kill();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

bool ServersLinked(const Ngircd& active, const Ngircd& passive, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  IrcTestClient probe;
  if (!probe.Connect(active.Port(), MsLeft(end))) return false;
  if (!active.password.empty()) probe.Send("PASS " + active.password);
  if (!probe.Register("link" + std::to_string(getpid() % 10000), MsLeft(end))) return false;
  for (;;) {
    probe.Send("LINKS");
    for (;;) {
      std::optional<IrcSeen> line = probe.ReadLine(std::min(MsLeft(end), 2000));
      if (!line) break;
      if (line->command == "364" && line->params.size() >= 2 && line->params[1] == passive.Name()) {
        probe.Quit("linked");
        return true;
      }
      if (line->command == "365") break;
    }
    if (Clock::now() >= end) return false;
    probe.Pump(250);
  }
}

bool LinkServers(Ngircd& active, Ngircd& passive) {
  if (active.port_ == 0) active.port_ = FreeTestPort();
  if (passive.port_ == 0) passive.port_ = FreeTestPort();
  active.extraSections += "[Server]\nName = " + passive.name_ +
                          "\nHost = 127.0.0.1\nPort = " + std::to_string(passive.port_) +
                          "\nMyPassword = natter-a\nPeerPassword = natter-p\n";
  passive.extraSections +=
      "[Server]\nName = " + active.name_ + "\nHost = 127.0.0.1\nMyPassword = natter-p\nPeerPassword = natter-a\n";
  if (!passive.Start() || !active.Start()) return false;
  if (ServersLinked(active, passive, 30000)) return true;
  active.why = passive.why = "the servers did not link: " + ReadText(active.dir_ + "/ngircd.out") + " / " +
                             ReadText(passive.dir_ + "/ngircd.out");
  return false;
}
