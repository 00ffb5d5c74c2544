// The plain IRC client of the tests and benchmarks.
#include "support/irc_test_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

IrcSeen ParseSeen(const std::string& raw) {
  IrcSeen seen;
  seen.raw = raw;
  size_t at = 0;
  if (!raw.empty() && raw[0] == '@') { // IRCv3 tags
    at = raw.find(' ');
    at = at == std::string::npos ? raw.size() : at + 1;
  }
  if (at < raw.size() && raw[at] == ':') {
    size_t end = raw.find(' ', at);
    std::string prefix = raw.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    seen.nick = prefix.substr(0, prefix.find_first_of("!@"));
    at = end == std::string::npos ? raw.size() : end + 1;
  }
  bool first = true;
  while (at < raw.size()) {
    if (raw[at] == ' ') {
      ++at;
      continue;
    }
    if (!first && raw[at] == ':') {
      seen.params.push_back(raw.substr(at + 1));
      break;
    }
    size_t end = raw.find(' ', at);
    std::string word = raw.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (first)
      seen.command = word;
    else
      seen.params.push_back(word);
    first = false;
    at = end == std::string::npos ? raw.size() : end + 1;
  }
  return seen;
}

IrcTestClient::~IrcTestClient() { Close(); }

void IrcTestClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool IrcTestClient::Connect(int port, int timeoutMs) {
  Close();
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      int one = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
      fd_ = s;
      in_.clear();
      return true;
    }
    close(s);
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool IrcTestClient::Register(const std::string& nick, int timeoutMs) {
  nick_ = nick;
  Send("NICK " + nick);
  Send("USER " + nick + " 0 * :test client " + nick);
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::optional<IrcSeen> line = ReadLine(MsLeft(end));
    if (!line) return false;
    if (line->command == "001") return true;
    if (line->command == "433" || line->command == "432" || line->command == "ERROR") return false;
  }
}

bool IrcTestClient::ConnectAs(int port, const std::string& nick, int timeoutMs) {
  return Connect(port, timeoutMs) && Register(nick, timeoutMs);
}

bool IrcTestClient::Join(const std::string& channel, int timeoutMs) {
  Send("JOIN " + channel);
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::optional<IrcSeen> line = ReadLine(MsLeft(end));
    if (!line) return false;
    if (line->command == "366") return true;
    if (line->command.size() == 3 && line->command[0] >= '4' && line->command[0] <= '5') return false;
  }
}

void IrcTestClient::Send(const std::string& line) {
  std::string bytes = line + "\r\n";
  for (size_t done = 0; fd_ >= 0 && done < bytes.size();) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      return;
    }
  }
}

void IrcTestClient::Quit(const std::string& reason) {
  Send("QUIT :" + reason);
  Pump(100);
  Close();
}

bool IrcTestClient::ReadSome(int timeoutMs) {
  if (fd_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  bool got = false;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      Close();
      break;
    }
    if (n < 0) break;
    in_.append(buf, static_cast<size_t>(n));
    got = true;
  }
  for (size_t eol; (eol = in_.find('\n')) != std::string::npos; in_.erase(0, eol + 1)) {
    std::string raw = in_.substr(0, eol);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    IrcSeen seen = ParseSeen(raw);
    if (seen.command == "PING") Send("PONG :" + (seen.params.empty() ? std::string() : seen.params.back()));
    lines_.push_back(std::move(seen));
  }
  return got;
}

std::optional<IrcSeen> IrcTestClient::ReadLine(int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (next_ >= lines_.size()) {
    if (fd_ < 0) return std::nullopt;
    ReadSome(MsLeft(end));
    if (next_ < lines_.size()) break;
    if (Clock::now() >= end) return std::nullopt;
  }
  return lines_[next_++];
}

std::optional<IrcSeen> IrcTestClient::WaitFor(const std::string& text, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::optional<IrcSeen> line = ReadLine(MsLeft(end));
    if (!line) return std::nullopt;
    if (line->raw.find(text) != std::string::npos) return line;
  }
}

void IrcTestClient::Pump(int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) ReadSome(MsLeft(end));
}

std::vector<IrcSaid> IrcTestClient::Said(const std::string& channel) const {
  std::vector<IrcSaid> said;
  for (const IrcSeen& l : lines_) {
    if (l.command != "PRIVMSG" || l.params.size() < 2 || l.params[0] != channel) continue;
    IrcSaid s{l.nick, l.params[1], false};
    static const std::string kAction =
        "\x01"
        "ACTION ";
    if (s.text.rfind(kAction, 0) == 0) {
      s.action = true;
      s.text = s.text.substr(kAction.size());
      if (!s.text.empty() && s.text.back() == '\x01') s.text.pop_back();
    }
    said.push_back(std::move(s));
  }
  return said;
}

std::vector<IrcSaid> IrcTestClient::WaitSaid(const std::string& channel, size_t count, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<IrcSaid> said = Said(channel);
    if (said.size() >= count || Clock::now() >= end || fd_ < 0) return said;
    ReadSome(MsLeft(end));
  }
}
