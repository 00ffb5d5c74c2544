// The IRC harness on its own: the test's ngircd, its restart, a network of two servers, its TLS port, and the plain
// client the link's tests judge the channel with.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/irc_test_client.h"
#include "support/ngircd.h"

namespace {

#define SKIP_WITHOUT_NGIRCD(tls)                                             \
  do {                                                                       \
    std::string why = NgircdUnavailable(tls);                                \
    if (!why.empty()) GTEST_SKIP() << "no IRC server to test with: " << why; \
  } while (0)

TEST(IrcHarness, ParsesPrefixCommandAndTrailingParameter) {
  IrcSeen s = ParseSeen(":carol!~c@127.0.0.1 PRIVMSG #natter :hello there: you");
  EXPECT_EQ(s.nick, "carol");
  EXPECT_EQ(s.command, "PRIVMSG");
  ASSERT_EQ(s.params.size(), 2u);
  EXPECT_EQ(s.params[0], "#natter");
  EXPECT_EQ(s.params[1], "hello there: you");
  IrcSeen ping = ParseSeen("@time=x PING :irc.test");
  EXPECT_EQ(ping.command, "PING");
  EXPECT_EQ(ping.nick, "");
  ASSERT_EQ(ping.params.size(), 1u);
  EXPECT_EQ(ping.params[0], "irc.test");
}

TEST(IrcHarness, TwoClientsTalkAndTalkAgainAfterTheServerIsKilledAndRestarted) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol, dave;
  ASSERT_TRUE(carol.ConnectAs(server.Port(), "carol"));
  ASSERT_TRUE(dave.ConnectAs(server.Port(), "dave"));
  ASSERT_TRUE(carol.Join("#natter"));
  ASSERT_TRUE(dave.Join("#natter"));
  carol.Say("#natter", "one");
  carol.Act("#natter", "waves");
  std::vector<IrcSaid> said = dave.WaitSaid("#natter", 2);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].nick, "carol");
  EXPECT_EQ(said[0].text, "one");
  EXPECT_FALSE(said[0].action);
  EXPECT_EQ(said[1].text, "waves");
  EXPECT_TRUE(said[1].action);
  EXPECT_TRUE(carol.Said("#natter").empty()) << "the server does not echo a client's own line";

  server.Kill();
  EXPECT_FALSE(server.Running());
  dave.Pump(200);
  EXPECT_FALSE(dave.Connected()) << "the connection went with the server";
  ASSERT_TRUE(server.Restart()) << server.why;
  IrcTestClient erin, fred;
  ASSERT_TRUE(erin.ConnectAs(server.Port(), "erin"));
  ASSERT_TRUE(fred.ConnectAs(server.Port(), "fred"));
  ASSERT_TRUE(erin.Join("#natter"));
  ASSERT_TRUE(fred.Join("#natter"));
  fred.Say("#natter", "two");
  said = erin.WaitSaid("#natter", 1);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].text, "two");
}

TEST(IrcHarness, ATakenNickIsRefused) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient first, second;
  ASSERT_TRUE(first.ConnectAs(server.Port(), "carol"));
  EXPECT_FALSE(second.ConnectAs(server.Port(), "carol", 3000));
  EXPECT_TRUE(second.Register("carol2"));
}

TEST(IrcHarness, TwoLinkedServersPassALineEachWay) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd a("a.natter.test"), b("b.natter.test");
  ASSERT_TRUE(LinkServers(a, b)) << a.why;
  IrcTestClient carol, dave;
  ASSERT_TRUE(carol.ConnectAs(a.Port(), "carol"));
  ASSERT_TRUE(dave.ConnectAs(b.Port(), "dave"));
  ASSERT_TRUE(carol.Join("#natter"));
  ASSERT_TRUE(dave.Join("#natter"));
  ASSERT_TRUE(carol.WaitFor("JOIN", 5000)) << "dave's join crosses the link";
  carol.Say("#natter", "from a");
  dave.Say("#natter", "from b");
  std::vector<IrcSaid> onB = dave.WaitSaid("#natter", 1), onA = carol.WaitSaid("#natter", 1);
  ASSERT_EQ(onB.size(), 1u);
  EXPECT_EQ(onB[0].text, "from a");
  ASSERT_EQ(onA.size(), 1u);
  EXPECT_EQ(onA[0].text, "from b");
}

// openssl s_client's verdict on the server's certificate, checked against caFile for the host name given.
std::string SClientVerdict(int port, const std::string& caFile, const std::string& host) {
  std::string command = "echo QUIT | openssl s_client -brief -connect 127.0.0.1:" + std::to_string(port) + " -CAfile " +
                        caFile + " -verify_hostname " + host + " -verify_return_error 2>&1";
  FILE* in = popen(command.c_str(), "r");
  if (in == nullptr) return "";
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, in)) out += buf;
  pclose(in);
  return out;
}

TEST(IrcHarness, TheTlsPortShowsACertificateThatChecksOnlyAgainstItsOwnCa) {
  SKIP_WITHOUT_NGIRCD(true);
  Ngircd server("irc.natter.test", true);
  ASSERT_TRUE(server.Start()) << server.why;
  ASSERT_GT(server.TlsPort(), 0);
  std::string good = SClientVerdict(server.TlsPort(), server.CertFile(), "localhost");
  EXPECT_NE(good.find("Verification: OK"), std::string::npos) << good;
  std::string wrongHost = SClientVerdict(server.TlsPort(), server.CertFile(), "irc.example.net");
  EXPECT_EQ(wrongHost.find("Verification: OK"), std::string::npos) << wrongHost;
  std::string otherCa = server.Dir() + "/other.pem";
  ASSERT_TRUE(MakeSelfSignedCertificate(otherCa, server.Dir() + "/other.key", {"DNS:localhost"}));
  std::string wrongCa = SClientVerdict(server.TlsPort(), otherCa, "localhost");
  EXPECT_EQ(wrongCa.find("Verification: OK"), std::string::npos) << wrongCa;
  EXPECT_NE(wrongCa.find("verify"), std::string::npos) << wrongCa;
  IrcTestClient plain;
  EXPECT_TRUE(plain.ConnectAs(server.Port(), "carol")) << "the plain port beside it";
}

} // namespace
