// TCP connections out: the host:port parser and a connect bounded in time. A literal is never looked up; a name
// is looked up asynchronously (getaddrinfo_a), so that a resolver that does not answer cannot hold the start-up
// past the time given, and each of its addresses is tried with a non-blocking connect until the time is up.
#include "platform/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A host name: labels of 1..63 letters, digits and inner hyphens, 253 characters at most, the last label starting
// with a letter. The last rule keeps out every form the resolver would read as a number (127.1, 0x7f.1, 2130706433).
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  bool lastStartsWithLetter = false;
  for (size_t at = 0; at <= host.size();) {
    size_t dot = host.find('.', at);
    if (dot == std::string_view::npos) dot = host.size();
    std::string_view label = host.substr(at, dot - at);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
    lastStartsWithLetter = IsLetter(label.front());
    at = dot + 1;
  }
  return lastStartsWithLetter;
}

bool IsLiteral(std::string_view host, int family) {
  if (host.empty() || host.size() >= INET6_ADDRSTRLEN) return false;
  const std::string text(host);
  unsigned char bytes[sizeof(in6_addr)];
  return inet_pton(family, text.c_str(), bytes) == 1;
}

bool ParsePort(std::string_view text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

std::string TimeText(int ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " ms";
}

int MillisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// The asynchronous lookup of a name. It lives outside the call: a lookup that could not be cancelled when the time
// ran out still writes into it. glibc runs it on a helper thread of its own that blocks every signal, so the
// process-wide signals the program relies on (SIGHUP, SIGTERM, the lock wait's timer) still land on the main thread.
struct NameLookup {
  std::string host, service;
  addrinfo hints{};
  gaicb request{};
  gaicb* list[1] = {&request};
  bool started = false;
} gNameLookup;

bool LookUpName(const TcpAddress& address, Clock::time_point deadline, int timeoutMs, addrinfo** result,
                std::string* reason) {
  NameLookup& l = gNameLookup;
  if (l.started && gai_error(&l.request) == EAI_INPROGRESS) {
    *reason = "an earlier name lookup is still running";
    return false;
  }
  if (l.started && l.request.ar_result != nullptr) freeaddrinfo(l.request.ar_result);
  l.host = address.host;
  l.service = std::to_string(address.port);
  l.hints = addrinfo{};
  l.hints.ai_socktype = SOCK_STREAM;
  l.hints.ai_flags = AI_NUMERICSERV;
  l.request = gaicb{};
  l.request.ar_name = l.host.c_str();
  l.request.ar_service = l.service.c_str();
  l.request.ar_request = &l.hints;
  if (int rc = getaddrinfo_a(GAI_NOWAIT, l.list, 1, nullptr); rc != 0) {
    *reason = gai_strerror(rc);
    return false;
  }
  l.started = true;
  for (;;) {
    int rc = gai_error(&l.request);
    if (rc == 0) {
      *result = l.request.ar_result;
      l.request.ar_result = nullptr;
      return true;
    }
    if (rc != EAI_INPROGRESS) {
      *reason = gai_strerror(rc);
      return false;
    }
    int left = MillisLeft(deadline);
    if (left == 0) {
      gai_cancel(&l.request);
      *reason = "no answer from the name lookup within " + TimeText(timeoutMs);
      return false;
    }
    timespec wait{left / 1000, static_cast<long>(left % 1000) * 1000000L};
    gai_suspend(l.list, 1, &wait); // ends on completion, on the time, or on a signal: all looked at above
  }
}

int ConnectOne(const addrinfo* ai, Clock::time_point deadline, int timeoutMs, std::string* reason) {
  int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  auto fail = [&](int error) {
    *reason = error == 0 ? "no answer within " + TimeText(timeoutMs) : std::strerror(error);
    close(fd);
    return -1;
  };
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return fail(errno);
    for (;;) {
      int left = MillisLeft(deadline);
      if (left == 0) return fail(0);
      pollfd p{fd, POLLOUT, 0};
      int rc = poll(&p, 1, left);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return fail(errno);
      if (rc > 0) break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail(errno);
    if (error != 0) return fail(error);
  }
  // The line is served as an inherited one is: blocking, each read after poll() says there is something.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A caller's key and its echo are a few bytes each: they go out at once, not when the last one is acknowledged.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

} // namespace

bool TcpParseAddress(std::string_view text, TcpAddress* out) {
  std::string_view host, port;
  bool v6 = false;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    v6 = true;
  } else {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  uint16_t number = 0;
  if (!ParsePort(port, &number)) return false;
  bool literal = true;
  if (v6) {
    if (!IsLiteral(host, AF_INET6)) return false;
  } else if (host.find_first_not_of("0123456789.") == std::string_view::npos) {
    if (!IsLiteral(host, AF_INET)) return false;
  } else if (IsHostName(host)) {
    literal = false;
  } else {
    return false;
  }
  out->host = std::string(host);
  out->port = number;
  out->literal = literal;
  return true;
}

int TcpConnectWithin(const TcpAddress& address, int timeoutMs, std::string* reason) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo* list = nullptr;
  if (address.literal) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const std::string service = std::to_string(address.port);
    if (int rc = getaddrinfo(address.host.c_str(), service.c_str(), &hints, &list); rc != 0) {
      *reason = gai_strerror(rc);
      return -1;
    }
  } else if (!LookUpName(address, deadline, timeoutMs, &list, reason)) {
    return -1;
  }
  int fd = -1;
  *reason = "the name has no address";
  for (const addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    if (ai->ai_socktype != SOCK_STREAM) continue;
    fd = ConnectOne(ai, deadline, timeoutMs, reason);
  }
  freeaddrinfo(list);
  if (fd >= 0) reason->clear();
  return fd;
}
