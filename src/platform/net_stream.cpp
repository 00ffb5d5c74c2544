// TCP and TLS streams without blocking: getaddrinfo, a non-blocking connect per address, OpenSSL's handshake and
// its record layer driven by SSL_ERROR_WANT_READ / WANT_WRITE, and the reasons of a failure in a few words.
#include "platform/net_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"

namespace {

SSL_CTX* ContextOf(const NetStream& s) { return static_cast<SSL_CTX*>(s.Context); }
SSL* SslOf(const NetStream& s) { return static_cast<SSL*>(s.Ssl); }

bool IpLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// OpenSSL's reason for the last failure, or the fallback; a failed certificate check says which check failed.
std::string SslReason(const NetStream& s, const char* fallback) {
  if (SslOf(s) != nullptr) {
    const long verify = SSL_get_verify_result(SslOf(s));
    if (verify != X509_V_OK) return std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
  }
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return fallback;
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  // "error:0A000086:SSL routines::certificate verify failed": the words after the last colon say it.
  const char* last = std::strrchr(text, ':');
  return last != nullptr && last[1] != '\0' ? std::string(last + 1) : std::string(text);
}

void CloseSocket(NetStream& s) {
  if (s.Ssl != nullptr) SSL_free(SslOf(s));
  s.Ssl = nullptr;
  if (s.Fd >= 0) close(s.Fd);
  s.Fd = -1;
}

// A non-blocking connect to the next address; false when none is left.
bool ConnectNext(NetStream& s, std::string* reason) {
  CloseSocket(s);
  while (s.NextAddress < s.Addresses.size()) {
    const std::string& a = s.Addresses[s.NextAddress++];
    const auto* address = reinterpret_cast<const sockaddr*>(a.data());
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *reason = std::strerror(errno);
      continue;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    if (connect(fd, address, static_cast<socklen_t>(a.size())) != 0 && errno != EINPROGRESS) {
      *reason = std::strerror(errno);
      close(fd);
      continue;
    }
    s.Fd = fd;
    s.Phase = kStreamConnecting;
    s.WantsWrite = true;
    s.StartedAt = ClockMillis();
    return true;
  }
  s.Phase = kStreamClosed;
  return false;
}

// The TCP connection is up: a plain stream is open, a TLS one starts its handshake.
uint8_t Connected(NetStream& s, std::string* reason) {
  s.WantsWrite = false;
  if (!s.Options.Tls) return s.Phase = kStreamOpen;
  SSL* ssl = SSL_new(ContextOf(s));
  s.Ssl = ssl;
  const std::string& host = s.Options.Host;
  if (ssl == nullptr || SSL_set_fd(ssl, s.Fd) != 1) {
    *reason = SslReason(s, "TLS set-up failed");
    StreamClose(s);
    return kStreamClosed;
  }
  if (!IpLiteral(host)) SSL_set_tlsext_host_name(ssl, host.c_str()); // SNI is for names only
  if (s.Options.Verify) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int named = IpLiteral(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                      : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    if (named != 1) {
      *reason = "TLS set-up failed for " + host;
      StreamClose(s);
      return kStreamClosed;
    }
  }
  s.Phase = kStreamHandshake;
  return StreamAdvance(s, reason);
}

} // namespace

bool StreamConnect(NetStream& s, const NetStreamOptions& options, std::string* reason) {
  StreamClose(s);
  s.Options = options;
  s.Addresses.clear();
  s.NextAddress = 0;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | (IpLiteral(options.Host) ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options.Port);
  const int rc = getaddrinfo(options.Host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    *reason = options.Host + ": " + (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
    return false;
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next)
    s.Addresses.emplace_back(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen);
  freeaddrinfo(found);
  if (options.Tls) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    s.Context = context;
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
      *reason = SslReason(s, "TLS set-up failed");
      StreamClose(s);
      return false;
    }
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (options.Verify) {
      const int trusted = options.CaFile.empty()
                              ? SSL_CTX_set_default_verify_paths(context)
                              : SSL_CTX_load_verify_locations(context, options.CaFile.c_str(), nullptr);
      if (trusted != 1) {
        *reason = options.CaFile.empty() ? "the system's trusted certificates cannot be read"
                                         : "the CA file " + options.CaFile + " cannot be read";
        ERR_clear_error();
        StreamClose(s);
        return false;
      }
      SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    } else {
      SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }
  }
  if (!ConnectNext(s, reason)) {
    StreamClose(s);
    return false;
  }
  return true;
}

uint8_t StreamAdvance(NetStream& s, std::string* reason) {
  if (s.Phase == kStreamConnecting) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(s.Fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
      sockaddr_storage peer{};
      socklen_t peerLength = sizeof peer;
      if (getpeername(s.Fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) return Connected(s, reason);
      if (errno != ENOTCONN) error = errno;
    }
    if (error == 0 && StreamDeadlineMs(s) > 0) return s.Phase; // still on its way
    *reason = error != 0 ? std::strerror(error)
                         : "no answer within " + std::to_string(s.Options.ConnectMs / 1000) + " seconds";
    if (ConnectNext(s, reason)) return s.Phase;
    StreamClose(s);
    return kStreamClosed;
  }
  if (s.Phase == kStreamHandshake) {
    const int rc = SSL_connect(SslOf(s));
    if (rc == 1) {
      s.WantsWrite = false;
      return s.Phase = kStreamOpen;
    }
    const int why = SSL_get_error(SslOf(s), rc);
    if ((why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) && StreamDeadlineMs(s) > 0) {
      s.WantsWrite = why == SSL_ERROR_WANT_WRITE;
      return s.Phase;
    }
    *reason = why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE
                  ? "no TLS answer within " + std::to_string(s.Options.ConnectMs / 1000) + " seconds"
                  : SslReason(s, "the TLS handshake failed");
    StreamClose(s);
    return kStreamClosed;
  }
  return s.Phase;
}

uint64_t StreamDeadlineMs(const NetStream& s) {
  if (s.Phase != kStreamConnecting && s.Phase != kStreamHandshake) return UINT64_MAX;
  const uint64_t spent = ClockMillis() - s.StartedAt;
  const uint64_t limit = static_cast<uint64_t>(s.Options.ConnectMs);
  return spent >= limit ? 0 : limit - spent;
}

long StreamRead(NetStream& s, std::string* in, std::string* reason) {
  if (s.Phase != kStreamOpen) return 0;
  char buffer[16384];
  if (s.Ssl == nullptr) {
    const ssize_t n = read(s.Fd, buffer, sizeof buffer);
    if (n > 0) {
      in->append(buffer, static_cast<size_t>(n));
      return n;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    *reason = n == 0 ? "the server closed the connection" : std::strerror(errno);
    StreamClose(s);
    return -1;
  }
  const int n = SSL_read(SslOf(s), buffer, sizeof buffer);
  if (n > 0) {
    in->append(buffer, static_cast<size_t>(n));
    return n;
  }
  const int why = SSL_get_error(SslOf(s), n);
  if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return 0;
  *reason = why == SSL_ERROR_ZERO_RETURN || (why == SSL_ERROR_SYSCALL && errno == 0)
                ? "the server closed the connection"
            : why == SSL_ERROR_SYSCALL ? std::strerror(errno)
                                       : SslReason(s, "the TLS connection failed");
  StreamClose(s);
  return -1;
}

long StreamWrite(NetStream& s, std::string_view data, std::string* reason) {
  if (s.Phase != kStreamOpen || data.empty()) return 0;
  if (s.Ssl == nullptr) {
    const ssize_t n = send(s.Fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EINTR) return 0;
    *reason = std::strerror(errno);
    StreamClose(s);
    return -1;
  }
  const int n = SSL_write(SslOf(s), data.data(), static_cast<int>(data.size() > 16384 ? 16384 : data.size()));
  if (n > 0) return n;
  const int why = SSL_get_error(SslOf(s), n);
  if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) return 0;
  *reason = why == SSL_ERROR_SYSCALL && errno != 0 ? std::strerror(errno) : SslReason(s, "the TLS connection failed");
  StreamClose(s);
  return -1;
}

void StreamClose(NetStream& s) {
  if (s.Ssl != nullptr && s.Phase == kStreamOpen) SSL_shutdown(SslOf(s));
  CloseSocket(s);
  if (s.Context != nullptr) SSL_CTX_free(ContextOf(s));
  s.Context = nullptr;
  s.Phase = kStreamClosed;
  s.WantsWrite = false;
  ERR_clear_error();
}
