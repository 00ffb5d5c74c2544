// The IRC link's streams with real sockets on the loopback: a plain stream both ways, a refused port, and TLS
// against a server of the test's own whose certificate is trusted, signed by another, or for another name.
#include "platform/net_stream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// A listening socket on a free port of a loopback address.
int Listen(uint16_t* port, const char* address = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, address, &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return -1;
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return fd;
}

// Carries the stream on until it is open or closed, within the time.
uint8_t Settle(NetStream& s, std::string* why, int timeoutMs = 5000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    const uint8_t phase = StreamAdvance(s, why);
    if (phase == kStreamOpen || phase == kStreamClosed) return phase;
    pollfd p{s.Fd, static_cast<short>(POLLIN | (s.WantsWrite ? POLLOUT : 0)), 0};
    poll(&p, 1, 5);
  }
  return s.Phase;
}

std::string ReadLine(NetStream& s, std::string* why) {
  std::string in;
  for (int i = 0; i < 1000 && in.find('\n') == std::string::npos; ++i) {
    if (StreamRead(s, &in, why) < 0) break;
    pollfd p{s.Fd, POLLIN, 0};
    poll(&p, 1, 5);
  }
  return in;
}

TEST(NetStreamTest, APlainStreamCarriesBytesBothWaysAndTellsARefusal) {
  uint16_t port = 0;
  const int server = Listen(&port);
  ASSERT_GE(server, 0);
  NetStream s;
  NetStreamOptions o;
  o.Host = "127.0.0.1";
  o.Port = port;
  std::string why;
  ASSERT_TRUE(StreamConnect(s, o, &why)) << why;
  const int peer = accept(server, nullptr, nullptr);
  ASSERT_EQ(Settle(s, &why), kStreamOpen) << why;
  ASSERT_EQ(StreamWrite(s, "NICK a\r\n", &why), 8);
  char buffer[16] = {};
  ASSERT_EQ(read(peer, buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "NICK a\r\n");
  ASSERT_EQ(write(peer, "PING x\r\n", 8), 8);
  EXPECT_EQ(ReadLine(s, &why), "PING x\r\n");
  close(peer);
  std::string in;
  for (int i = 0; i < 200 && StreamRead(s, &in, &why) >= 0; ++i) usleep(5000);
  EXPECT_EQ(s.Phase, kStreamClosed);
  EXPECT_EQ(why, "the server closed the connection");
  close(server); // nothing listens there now
  ASSERT_TRUE(StreamConnect(s, o, &why));
  EXPECT_EQ(Settle(s, &why), kStreamClosed);
  EXPECT_EQ(why, "Connection refused");
  o.Host = "no-such-host.invalid";
  EXPECT_FALSE(StreamConnect(s, o, &why));
  EXPECT_EQ(why.compare(0, 21, "no-such-host.invalid:"), 0) << why;
}

class NetStreamTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() / ("natter-tls-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    const std::string d = dir_.string();
    // The server's certificate names localhost and 127.0.0.1; another, self-signed, stands for a wrong authority.
    const std::string make = "cd " + d +
                             " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                             "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null"
                             " && openssl req -x509 -newkey rsa:2048 -nodes -keyout other-key.pem -out other.pem "
                             "-days 2 -subj /CN=other 2>/dev/null";
    made_ = std::system(make.c_str()) == 0;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "openssl could not make the test's certificates";
  }

  // Connects to a TLS server that serves one connection and says hello; the phase the stream ends up in.
  uint8_t Try(const std::string& host, const std::string& caFile, bool verify, std::string* why) {
    uint16_t port = 0;
    const int server = Listen(&port, host == "localhost" ? "127.0.0.1" : host.c_str());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, (dir_ / "cert.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, (dir_ / "key.pem").c_str(), SSL_FILETYPE_PEM);
    std::thread serve([&] {
      const int fd = accept(server, nullptr, nullptr);
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) SSL_write(ssl, "hello\r\n", 7);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      close(fd);
    });
    NetStream s;
    NetStreamOptions o;
    o.Host = host;
    o.Port = port;
    o.Tls = true;
    o.Verify = verify;
    o.CaFile = caFile.empty() ? "" : (dir_ / caFile).string();
    uint8_t phase = kStreamClosed;
    if (StreamConnect(s, o, why)) phase = Settle(s, why);
    if (phase == kStreamOpen) hello_ = ReadLine(s, why);
    StreamClose(s);
    serve.join();
    SSL_CTX_free(ctx);
    close(server);
    return phase;
  }
  static inline std::filesystem::path dir_;
  static inline bool made_ = false;
  std::string hello_;
};

TEST_F(NetStreamTlsTest, ATrustedCertificateForTheNameOpens) {
  std::string why;
  ASSERT_EQ(Try("localhost", "cert.pem", true, &why), kStreamOpen) << why;
  EXPECT_EQ(hello_, "hello\r\n");
  ASSERT_EQ(Try("127.0.0.1", "cert.pem", true, &why), kStreamOpen) << why;
}

TEST_F(NetStreamTlsTest, ACertificateOfAnotherAuthorityOrNameIsRefusedAndSaysWhy) {
  std::string why;
  EXPECT_EQ(Try("localhost", "other.pem", true, &why), kStreamClosed);
  EXPECT_EQ(why.compare(0, 26, "certificate verify failed:"), 0) << why;
  EXPECT_EQ(Try("localhost", "", true, &why), kStreamClosed) << "not in the system's store";
  EXPECT_EQ(why.compare(0, 26, "certificate verify failed:"), 0) << why;
  EXPECT_EQ(Try("127.0.0.2", "cert.pem", true, &why), kStreamClosed) << "signed, but for another address";
  EXPECT_EQ(why, "certificate verify failed: IP address mismatch") << why;
}

TEST_F(NetStreamTlsTest, WithoutTheCheckAnyCertificateOpensAndAMissingCaFileIsSaid) {
  std::string why;
  EXPECT_EQ(Try("localhost", "other.pem", false, &why), kStreamOpen) << why;
  EXPECT_EQ(hello_, "hello\r\n");
  NetStream s;
  NetStreamOptions o;
  o.Host = "127.0.0.1";
  o.Port = 1;
  o.Tls = true;
  o.CaFile = "/nonexistent/ca.pem";
  EXPECT_FALSE(StreamConnect(s, o, &why));
  EXPECT_EQ(why, "the CA file /nonexistent/ca.pem cannot be read");
}

} // namespace
