// The host:port form a BBS puts after /C: whatever the input, an address read is one the connect can use as it
// stands and means one thing only. Its port is 1..65535; a literal is an address as written, without lookup; a name
// is plain letters, digits, hyphens and dots that the resolver cannot read as a number; and the address written
// back in its usual form reads as the same address again.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/tcp_connect.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = FuzzBytes(data, size);
  TcpAddress a;
  if (!TcpParseAddress(text, &a)) return 0;
  FUZZ_CHECK(a.port >= 1, "port 0 accepted");
  FUZZ_CHECK(!a.host.empty() && a.host.size() <= 253, "host length");
  FUZZ_CHECK(text.size() >= a.host.size() + 2, "read more than was written");
  unsigned char bytes[sizeof(in6_addr)];
  const bool v4 = inet_pton(AF_INET, a.host.c_str(), bytes) == 1;
  const bool v6 = inet_pton(AF_INET6, a.host.c_str(), bytes) == 1;
  in_addr loose{};
  if (a.literal) {
    FUZZ_CHECK(v4 || v6, "a literal that is no address: " + a.host);
  } else {
    FUZZ_CHECK(!v4 && !v6, "an address taken for a name: " + a.host);
    FUZZ_CHECK(inet_aton(a.host.c_str(), &loose) == 0, "a name the resolver reads as a number: " + a.host);
    FUZZ_CHECK(a.host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.") ==
                   std::string::npos,
               "a name with other characters: " + a.host);
  }
  const std::string again = (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
  TcpAddress b;
  FUZZ_CHECK(TcpParseAddress(again, &b), "the address written back is refused: " + again);
  FUZZ_CHECK(b.host == a.host && b.port == a.port && b.literal == a.literal, "read back differently: " + again);
  return 0;
}
