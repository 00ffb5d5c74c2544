// TCP connections out: which host:port forms are read and how, and the connect with real sockets on the loopback
// (taken, refused, not answered in time, a name, an IPv6 literal).
#include "platform/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

struct AddressCase {
  const char* name;
  std::string text;
  bool good;
  std::string host = "";
  int port = 0;
  bool literal = false;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class TcpAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(TcpAddressTest, ReadsHostAndPortOrNothing) {
  const AddressCase& c = GetParam();
  TcpAddress a;
  a.host = "untouched";
  ASSERT_EQ(TcpParseAddress(c.text, &a), c.good) << c.text;
  if (!c.good) {
    EXPECT_EQ(a.host, "untouched");
    return;
  }
  EXPECT_EQ(a.host, c.host);
  EXPECT_EQ(a.port, c.port);
  EXPECT_EQ(a.literal, c.literal);
}

const AddressCase kAddresses[] = {
    {"Ipv4", "127.0.0.1:2000", true, "127.0.0.1", 2000, true},
    {"Name", "localhost:23", true, "localhost", 23, false},
    {"DottedName", "bbs.example-1.org:65535", true, "bbs.example-1.org", 65535, false},
    {"NameWithDigitsFirst", "1st.bbs:1", true, "1st.bbs", 1, false},
    {"Ipv6Loopback", "[::1]:2000", true, "::1", 2000, true},
    {"Ipv6Full", "[2001:db8:0:0:0:0:0:7]:8023", true, "2001:db8:0:0:0:0:0:7", 8023, true},
    {"Ipv6WithIpv4Tail", "[::ffff:127.0.0.1]:2000", true, "::ffff:127.0.0.1", 2000, true},
    {"PortWithLeadingZero", "127.0.0.1:02000", true, "127.0.0.1", 2000, true},
    {"Empty", "", false},
    {"ColonOnly", ":", false},
    {"NoPort", "127.0.0.1", false},
    {"EmptyPort", "127.0.0.1:", false},
    {"NoHost", ":2000", false},
    {"PortZero", "127.0.0.1:0", false},
    {"PortTooBig", "127.0.0.1:65536", false},
    {"PortOfSixDigits", "127.0.0.1:002000", false},
    {"PortSigned", "127.0.0.1:+80", false},
    {"PortNegative", "127.0.0.1:-1", false},
    {"PortHex", "127.0.0.1:0x50", false},
    {"PortName", "127.0.0.1:telnet", false},
    {"TrailingBlank", "127.0.0.1:80 ", false},
    {"LeadingBlank", " 127.0.0.1:80", false},
    {"TwoPorts", "127.0.0.1:80:81", false},
    {"ShortIpv4", "127.1:2000", false},
    {"Ipv4AsOneNumber", "2130706433:2000", false},
    {"Ipv4Hex", "0x7f.0.0.1:2000", false},
    {"Ipv4LeadingZero", "127.0.0.01:2000", false},
    {"Ipv4OutOfRange", "256.0.0.1:2000", false},
    {"Ipv4FiveParts", "1.2.3.4.5:2000", false},
    {"NameEndingInANumber", "bbs.2:2000", false},
    {"NameEndingInHex", "bbs.0x7f:2000", false},
    {"Ipv6Bare", "::1:2000", false},
    {"Ipv6NoColon", "[::1]2000", false},
    {"Ipv6NoPort", "[::1]:", false},
    {"Ipv6Unclosed", "[::1:2000", false},
    {"Ipv4InBrackets", "[127.0.0.1]:2000", false},
    {"Ipv6Zone", "[fe80::1%eth0]:2000", false},
    {"EmptyBrackets", "[]:80", false},
    {"NameInBrackets", "[localhost]:80", false},
    {"HyphenFirst", "-bbs:80", false},
    {"HyphenLast", "bbs-:80", false},
    {"EmptyLabel", "bbs..org:80", false},
    {"DotFirst", ".bbs:80", false},
    {"DotLast", "bbs.:80", false},
    {"Underscore", "my_bbs:80", false},
    {"Blank", "my bbs:80", false},
    {"Semicolon", "bbs;id:80", false},
    {"NonAscii", "b\xc3\xbcro:80", false},
    {"Nul", std::string("bbs\0x:80", 8), false},
    {"Path", "bbs:80/x", false},
    {"User", "me@bbs:80", false},
    {"Scheme", "tcp://bbs:80", false},
    {"LabelOf64", std::string(64, 'a') + ":80", false},
    {"LabelOf63", std::string(63, 'a') + ":80", true, std::string(63, 'a'), 80, false},
    {"NameOf254",
     std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(63, 'a') + "." + std::string(62, 'a') +
         ":80",
     false},
};

INSTANTIATE_TEST_SUITE_P(Forms, TcpAddressTest, ::testing::ValuesIn(kAddresses),
                         [](const auto& p) { return std::string(p.param.name); });

// A listening socket on a loopback address with an ephemeral port; backlog 0 holds one connection not yet
// accepted, and leaves the next one unanswered.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener(int family, int backlog, bool listening = true) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage at{};
    socklen_t size = 0;
    if (family == AF_INET6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&at);
      a6->sin6_family = AF_INET6;
      a6->sin6_addr = in6addr_loopback;
      size = sizeof *a6;
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&at);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof *a4;
    }
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 || (listening && listen(fd, backlog) != 0)) {
      if (fd >= 0) close(fd);
      fd = -1;
      return;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&at)->sin6_port
                                    : reinterpret_cast<sockaddr_in*>(&at)->sin_port);
  }
  ~Listener() {
    if (fd >= 0) close(fd);
  }
};

TcpAddress Parsed(const std::string& text) {
  TcpAddress a;
  EXPECT_TRUE(TcpParseAddress(text, &a)) << text;
  return a;
}

// The connection carries bytes both ways and is set up as the caller's line must be.
void ExpectLine(int fd, const Listener& l) {
  ASSERT_GE(fd, 0);
  int peer = accept(l.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(write(fd, "hi", 2), 2);
  char buf[4] = {};
  EXPECT_EQ(read(peer, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking, as an inherited line";
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "a program the door starts does not get it";
  int nodelay = 0;
  socklen_t size = sizeof nodelay;
  EXPECT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
  EXPECT_NE(nodelay, 0);
  close(peer);
  close(fd);
}

TEST(TcpConnectTest, ConnectsToALiteralAndToAName) {
  Listener v4(AF_INET, 4);
  ASSERT_GE(v4.fd, 0);
  std::string reason = "stale";
  ExpectLine(TcpConnectWithin(Parsed("127.0.0.1:" + std::to_string(v4.port)), 2000, &reason), v4);
  EXPECT_EQ(reason, "");
  ExpectLine(TcpConnectWithin(Parsed("localhost:" + std::to_string(v4.port)), 2000, &reason), v4);
  EXPECT_EQ(reason, "");

  Listener v6(AF_INET6, 4);
  if (v6.fd < 0) return; // no IPv6 loopback on this machine
  ExpectLine(TcpConnectWithin(Parsed("[::1]:" + std::to_string(v6.port)), 2000, &reason), v6);
}

TEST(TcpConnectTest, SaysWhyWhenThereIsNoConnection) {
  std::string reason;
  Listener closed(AF_INET, 0, false); // bound, so no one else takes the port, but not listening
  ASSERT_GE(closed.fd, 0);
  EXPECT_EQ(TcpConnectWithin(Parsed("127.0.0.1:" + std::to_string(closed.port)), 2000, &reason), -1);
  EXPECT_EQ(reason, "Connection refused");

  Listener full(AF_INET, 0);
  ASSERT_GE(full.fd, 0);
  const TcpAddress at = Parsed("127.0.0.1:" + std::to_string(full.port));
  int first = TcpConnectWithin(at, 2000, &reason);
  ASSERT_GE(first, 0) << reason;
  EXPECT_EQ(TcpConnectWithin(at, 300, &reason), -1) << "the queue is full: the second one gets no answer";
  EXPECT_EQ(reason, "no answer within 300 ms");
  close(first);

  EXPECT_EQ(TcpConnectWithin(Parsed("no-such-host.invalid:23"), 2000, &reason), -1);
  EXPECT_FALSE(reason.empty());
}

} // namespace
