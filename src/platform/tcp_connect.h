// TCP connections the program makes itself: the host:port form a BBS writes on the command line, and a connect
// bounded in time, name lookup included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A host and a port as written: host is a name, an IPv4 literal or an IPv6 literal (without its brackets).
struct TcpAddress {
  std::string host;
  uint16_t port = 0;
  bool literal = false; // an IP literal: connecting looks nothing up
};

// Reads "host:port" or "[IPv6]:port" and nothing else. The host is a dotted-quad IPv4 address (four decimal
// numbers 0..255), an IPv6 address in brackets (no zone), or a name of letters, digits, hyphens and dots whose
// last label begins with a letter (so that no name can be read as a number the resolver would turn into an
// address). The port is 1..65535 in at most five decimal digits. False, and *out untouched, for anything else.
bool TcpParseAddress(std::string_view text, TcpAddress* out);

// Connects a TCP stream to the address, trying each address a name has in turn, all within timeoutMs. The
// descriptor (blocking, close-on-exec, sending small writes at once) or -1, with *reason saying why in a few words
// ("Connection refused", "no answer within 5 seconds", the resolver's message for a name it cannot find).
int TcpConnectWithin(const TcpAddress& address, int timeoutMs, std::string* reason);
