// A TCP stream to a server by name and port, plain or over TLS (OpenSSL), that never blocks once it is connecting:
// the connect, the TLS handshake, reads and writes each go as far as they can and say what they wait for, so one
// poll loop serves every stream. The server's certificate and name are checked against the system's trust store (or
// a CA file) unless the check is turned off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct NetStreamOptions {
  std::string Host; // a name or an IP literal (IPv6 without brackets)
  uint16_t Port = 0;
  bool Tls = false;
  bool Verify = true;    // TLS: the certificate must chain to a trusted root and name Host
  std::string CaFile;    // TLS: trust this PEM file instead of the system's store
  int ConnectMs = 15000; // the connect and the handshake together, per address
};

constexpr uint8_t kStreamClosed = 0, kStreamConnecting = 1, kStreamHandshake = 2, kStreamOpen = 3;

// One stream. Tls and Ssl stand for OpenSSL's context and connection, which the header keeps to itself.
struct NetStream {
  int Fd = -1;
  uint8_t Phase = kStreamClosed;
  NetStreamOptions Options;
  void* Context = nullptr;
  void* Ssl = nullptr;
  std::vector<std::string> Addresses; // the resolved addresses (sockaddr bytes), tried in turn
  size_t NextAddress = 0;
  uint64_t StartedAt = 0;  // ClockMillis of this address's connect
  bool WantsWrite = false; // poll for writability as well as input
};

// Looks the name up (this may block for the resolver's time) and starts a non-blocking connect to its first address.
// False, with *reason, when nothing can be tried (the name is unknown, no socket, a TLS set-up that fails: a CA file
// that cannot be read).
bool StreamConnect(NetStream& s, const NetStreamOptions& options, std::string* reason);
// Carries the connect and the handshake on; call when the descriptor is ready, or its deadline passed. kStreamOpen
// when the stream is ready for data, kStreamConnecting or kStreamHandshake while it waits, kStreamClosed on failure
// (*reason: "Connection refused", "certificate verify failed: ...", "no answer within 15 seconds").
uint8_t StreamAdvance(NetStream& s, std::string* reason);
// The milliseconds until the connect or handshake of the current address times out (0: now), for the poll.
uint64_t StreamDeadlineMs(const NetStream& s);
// Appends what has arrived (up to 16 KB a call) to *in. The bytes read (0: none now); -1 when the stream has ended
// or failed (*reason says how; the stream is then closed).
long StreamRead(NetStream& s, std::string* in, std::string* reason);
// Writes as much of data as the stream takes now: the bytes written (0: none now), -1 on failure (closed, *reason).
long StreamWrite(NetStream& s, std::string_view data, std::string* reason);
// Closes it (a TLS stream says goodbye first, without waiting for the answer).
void StreamClose(NetStream& s);
