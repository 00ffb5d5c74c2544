// The client's conversations, fed as server lines: what it sends back and the events it gives.
#include "irc/client.h"

#include <gtest/gtest.h>

namespace {

class IrcClientTest : public ::testing::Test {
 protected:
  IrcClient c;
  IrcLinkConfig cfg;
  uint64_t now = 1000000;

  void SetUp() override {
    cfg.Host = "irc.example.net";
    cfg.Channel = "#bbs";
    cfg.Nick = "NatterXYZ";
    cfg.Tag = "XYZ";
  }

  std::vector<IrcEvent> Feed(const std::string& line) {
    IrcMessage m;
    EXPECT_TRUE(ParseIrcLine(line, &m)) << line;
    return IrcClientReceive(c, m, now);
  }

  // Every line the queue lets go now, the clock moved on as far as it takes.
  std::vector<std::string> Sent() {
    std::vector<std::string> lines;
    for (;;) {
      const uint64_t wait = IrcQueueWaitMs(c.SendQueue, now);
      if (wait == kIrcNoWait) break;
      now += wait;
      lines.push_back(*IrcQueueNext(c.SendQueue, now));
    }
    return lines;
  }

  // Logged in and in the channel, the login's lines taken.
  void Joined() {
    IrcClientStart(c, cfg, now);
    Feed(":irc.example.net 001 NatterXYZ :Welcome");
    Feed(":NatterXYZ!natter@bbs.example JOIN #bbs");
    Sent();
  }
};

std::vector<IrcEventKind> Kinds(const std::vector<IrcEvent>& events) {
  std::vector<IrcEventKind> kinds;
  for (const IrcEvent& e : events) kinds.push_back(e.Kind);
  return kinds;
}

TEST_F(IrcClientTest, RegistrationWithPasswordThenJoinWithKeyAndNames) {
  cfg.ServerPassword = "secret";
  cfg.ChannelKey = "door";
  IrcClientStart(c, cfg, now);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PASS secret\r\n", "NICK NatterXYZ\r\n",
                                              "USER natter 0 * :Natter link XYZ\r\n"}));
  EXPECT_EQ(c.Phase, IrcPhase::Registering);
  EXPECT_TRUE(Feed(":irc.example.net 001 NatterXYZ :Welcome to IRC").empty());
  EXPECT_EQ(Sent(), std::vector<std::string>{"JOIN #bbs door\r\n"});
  auto up = Feed(":NatterXYZ!natter@bbs.example JOIN :#BBS");
  ASSERT_EQ(Kinds(up), std::vector<IrcEventKind>{IrcEventKind::LinkUp});
  EXPECT_EQ(up[0].Text, "irc.example.net");
  EXPECT_EQ(c.Phase, IrcPhase::Joined);
  Feed(":irc.example.net 353 NatterXYZ = #bbs :@Op +Voiced NatterXYZ");
  Feed(":irc.example.net 353 NatterXYZ = #bbs :~&Owner plain");
  Feed(":irc.example.net 366 NatterXYZ #bbs :End of NAMES list");
  EXPECT_EQ(c.Names, (std::vector<std::string>{"Op", "Voiced", "NatterXYZ", "Owner", "plain"}));
}

TEST_F(IrcClientTest, TakenNickTriesOthersThenRetakesTheConfiguredOne) {
  IrcClientStart(c, cfg, now);
  Sent();
  Feed(":irc.example.net 433 * NatterXYZ :Nickname already in use");
  EXPECT_EQ(Sent(), std::vector<std::string>{"NICK NatterXY_\r\n"}) << "kept within nine characters";
  Feed(":irc.example.net 436 * NatterXY_ :Nickname collision");
  EXPECT_EQ(Sent(), std::vector<std::string>{"NICK NatterXY1\r\n"});
  Feed(":irc.example.net 437 * NatterXY1 :Nick temporarily unavailable");
  EXPECT_EQ(Sent(), std::vector<std::string>{"NICK NatterXY2\r\n"});
  auto welcome = Feed(":irc.example.net 001 NatterXY2 :Welcome");
  ASSERT_EQ(Kinds(welcome), std::vector<IrcEventKind>{IrcEventKind::Log});
  EXPECT_NE(welcome[0].Text.find("NatterXY2"), std::string::npos);
  Feed(":NatterXY2!natter@h JOIN #bbs");
  Sent();
  // Later it asks for its own nick again, and at once when its holder quits.
  now += kIrcRetakeNickMs;
  Feed(":irc.example.net NOTICE NatterXY2 :heard from");
  IrcClientTick(c, now);
  EXPECT_EQ(Sent(), std::vector<std::string>{"NICK NatterXYZ\r\n"});
  Feed(":irc.example.net 433 NatterXY2 NatterXYZ :Nickname already in use");
  EXPECT_TRUE(Sent().empty()) << "a refused retake is not answered with another nick";
  Feed(":NatterXYZ!old@h QUIT :gone");
  EXPECT_EQ(Sent(), std::vector<std::string>{"NICK NatterXYZ\r\n"});
  Feed(":NatterXY2!natter@h NICK :NatterXYZ");
  EXPECT_EQ(c.NickInUse, "NatterXYZ");
  EXPECT_EQ(c.Names, std::vector<std::string>{"NatterXYZ"});
  now += kIrcRetakeNickMs;
  Feed(":irc.example.net NOTICE NatterXYZ :heard from");
  IrcClientTick(c, now);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(IrcClientTest, RefusedNickAndTooManyTakenEndTheLogin) {
  IrcClientStart(c, cfg, now);
  auto down = Feed(":irc.example.net 432 * NatterXYZ :Erroneous nickname");
  ASSERT_EQ(Kinds(down), std::vector<IrcEventKind>{IrcEventKind::LinkDown});
  EXPECT_EQ(c.Phase, IrcPhase::Down);
  IrcClientStart(c, cfg, now);
  std::vector<IrcEvent> last;
  for (int i = 0; i <= kIrcNickTriesMax && c.Phase == IrcPhase::Registering; ++i)
    last = Feed(":irc.example.net 433 * x :Nickname already in use");
  EXPECT_EQ(Kinds(last), std::vector<IrcEventKind>{IrcEventKind::LinkDown});
}

TEST_F(IrcClientTest, PingIsAnsweredAheadOfWaitingChatLines) {
  Joined();
  for (int i = 0; i < 20; ++i) IrcClientSay(c, "line " + std::to_string(i), false);
  int taken = 0;
  while (IrcQueueNext(c.SendQueue, now)) ++taken;
  ASSERT_LT(taken, 20);
  Feed("PING :irc.example.net");
  now += IrcQueueWaitMs(c.SendQueue, now);
  EXPECT_EQ(*IrcQueueNext(c.SendQueue, now), "PONG irc.example.net\r\n");
  EXPECT_EQ(*IrcQueueNext(c.SendQueue, now + kIrcLinePenaltyMs),
            "PRIVMSG #bbs :line " + std::to_string(taken) + "\r\n");
}

TEST_F(IrcClientTest, KeepalivePingThenDownWhenTheServerIsSilent) {
  Joined();
  now += kIrcPingIdleMs - 1;
  IrcClientTick(c, now);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(IrcClientWaitMs(c, now), 1u);
  now += 1;
  IrcClientTick(c, now);
  EXPECT_EQ(Sent(), std::vector<std::string>{"PING irc.example.net\r\n"});
  Feed(":irc.example.net PONG irc.example.net :irc.example.net");
  EXPECT_EQ(c.PingSentMs, 0u) << "any line from the server answers it";
  now += kIrcPingIdleMs;
  IrcClientTick(c, now);
  Sent();
  now += kIrcPingTimeoutMs;
  auto down = IrcClientTick(c, now);
  ASSERT_EQ(Kinds(down), std::vector<IrcEventKind>{IrcEventKind::LinkDown});
  EXPECT_EQ(c.Phase, IrcPhase::Down);
  EXPECT_EQ(c.Failures, 1);
  EXPECT_GE(c.NextTryMs, now + 2000);
  EXPECT_LE(c.NextTryMs, now + 2500);
  IrcClientDown(c, now); // the link closing the socket after the LinkDown counts nothing more
  EXPECT_EQ(c.Failures, 1);
}

TEST_F(IrcClientTest, RegistrationTimesOut) {
  IrcClientStart(c, cfg, now);
  now += kIrcRegisterTimeoutMs;
  EXPECT_EQ(Kinds(IrcClientTick(c, now)), std::vector<IrcEventKind>{IrcEventKind::LinkDown});
}

TEST_F(IrcClientTest, ChannelEventsAndTheNickList) {
  Joined();
  Feed(":irc.example.net 353 NatterXYZ @ #bbs :NatterXYZ alice @bob");
  Feed(":irc.example.net 366 NatterXYZ #bbs :End");
  struct Step {
    std::string line;
    IrcEventKind kind;
    std::string nick, text;
  };
  const Step steps[] = {
      {":carol!c@h JOIN #bbs", IrcEventKind::Joined, "carol", ""},
      {":alice!a@h PRIVMSG #bbs :hello all", IrcEventKind::Line, "alice", "hello all"},
      {":alice!a@h PRIVMSG #BBS :\x01"
       "ACTION waves\x01",
       IrcEventKind::Action, "alice", "waves"},
      {":alice!a@h PRIVMSG #bbs :\x01"
       "ACTION shrugs",
       IrcEventKind::Action, "alice", "shrugs"},
      {":alice!a@h NOTICE #bbs :a notice", IrcEventKind::Notice, "alice", "a notice"},
      {":bob!b@h NICK robert", IrcEventKind::Renamed, "bob", "robert"},
      {":carol!c@h PART #bbs :bye now", IrcEventKind::Left, "carol", "bye now"},
      {":alice!a@h QUIT :Ping timeout", IrcEventKind::Quit, "alice", "Ping timeout"},
      {":op!o@h KICK #bbs robert :spam", IrcEventKind::Kicked, "robert", "spam"},
  };
  for (const Step& s : steps) {
    auto events = Feed(s.line);
    ASSERT_EQ(events.size(), 1u) << s.line;
    EXPECT_EQ(events[0].Kind, s.kind) << s.line;
    EXPECT_EQ(events[0].Nick, s.nick) << s.line;
    EXPECT_EQ(events[0].Text, s.text) << s.line;
  }
  EXPECT_EQ(c.Names, std::vector<std::string>{"NatterXYZ"});
  EXPECT_EQ(c.LinesReceived, 3u);
  // Nothing from elsewhere reaches the table.
  for (const char* line : {":x!x@h PRIVMSG NatterXYZ :psst", ":x!x@h PRIVMSG #other :hi", ":x!x@h JOIN #other",
                           ":stranger!s@h QUIT :gone", ":x!x@h PRIVMSG #bbs :", ":irc.example.net NOTICE * :hi"})
    EXPECT_TRUE(Feed(line).empty()) << line;
}

TEST_F(IrcClientTest, CtcpVersionAndPingAnsweredByNoticeRateLimited) {
  cfg.Version = "Natter 1.2";
  Joined();
  EXPECT_TRUE(Feed(":alice!a@h PRIVMSG #bbs :\x01VERSION\x01").empty());
  EXPECT_EQ(Sent(), std::vector<std::string>{"NOTICE alice :\x01VERSION Natter 1.2\x01\r\n"});
  Feed(":bob!b@h PRIVMSG NatterXYZ :\x01PING 12345\x01");
  EXPECT_TRUE(Sent().empty()) << "a second answer within the gap";
  now += kIrcCtcpGapMs;
  Feed(":bob!b@h PRIVMSG NatterXYZ :\x01PING 12345\x01");
  EXPECT_EQ(Sent(), std::vector<std::string>{"NOTICE bob :\x01PING 12345\x01\r\n"});
  now += kIrcCtcpGapMs;
  Feed(
      ":bob!b@h PRIVMSG NatterXYZ :\x01"
      "DCC SEND x 1 2 3\x01");
  EXPECT_TRUE(Sent().empty());
}

TEST_F(IrcClientTest, KickedThenRejoinsAndHeldLinesGo) {
  Joined();
  auto kicked = Feed(":op!o@h KICK #bbs NatterXYZ :go away");
  ASSERT_EQ(Kinds(kicked), std::vector<IrcEventKind>{IrcEventKind::Kicked});
  EXPECT_EQ(kicked[0].By, "op");
  EXPECT_EQ(c.Phase, IrcPhase::Registered);
  IrcClientSay(c, "typed while out", false);
  EXPECT_TRUE(Sent().empty()) << "a line waits for the channel";
  now += kIrcRejoinMs - 1;
  IrcClientTick(c, now);
  EXPECT_TRUE(Sent().empty());
  now += 1;
  IrcClientTick(c, now);
  EXPECT_EQ(Sent(), std::vector<std::string>{"JOIN #bbs\r\n"});
  Feed(":irc.example.net 474 NatterXYZ #bbs :Cannot join channel (+b)");
  now += kIrcJoinRetryMs;
  IrcClientTick(c, now);
  EXPECT_EQ(Sent(), std::vector<std::string>{"JOIN #bbs\r\n"});
  Feed(":NatterXYZ!n@h JOIN #bbs");
  EXPECT_EQ(Sent(), std::vector<std::string>{"PRIVMSG #bbs :typed while out\r\n"});
}

TEST_F(IrcClientTest, ErrorAndBanEndTheLinkAndCountAsFailures) {
  Joined();
  auto down = Feed("ERROR :Closing Link: bbs.example (K-lined)");
  ASSERT_EQ(Kinds(down), std::vector<IrcEventKind>{IrcEventKind::LinkDown});
  EXPECT_NE(down[0].Text.find("K-lined"), std::string::npos);
  EXPECT_EQ(c.Failures, 1);
  IrcClientDown(c, now);
  IrcClientStart(c, cfg, now);
  down = Feed(":irc.example.net 465 NatterXYZ :You are banned from this server");
  ASSERT_EQ(Kinds(down), std::vector<IrcEventKind>{IrcEventKind::LinkDown});
  EXPECT_NE(down[0].Text.find("banned"), std::string::npos);
  EXPECT_EQ(c.Failures, 2);
  EXPECT_GE(c.NextTryMs, now + 4000);
  IrcClientDown(c, now);
  IrcClientDown(c, now, "connect refused"); // a try that found no server counts
  EXPECT_EQ(c.Failures, 3);
  EXPECT_EQ(c.DownReason, "connect refused");
}

TEST_F(IrcClientTest, LinesTypedWhileDownGoOnceTheChannelIsBack) {
  Joined();
  IrcClientDown(c, now);
  IrcClientSay(c, "one", false);
  IrcClientSay(c, "two", true);
  EXPECT_TRUE(Sent().empty());
  IrcClientStart(c, cfg, now);
  EXPECT_EQ(Sent().size(), 2u) << "the login first, nothing else";
  Feed(":irc.example.net 001 NatterXYZ :Welcome");
  Feed(":NatterXYZ!n@h JOIN #bbs");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"JOIN #bbs\r\n", "PRIVMSG #bbs one\r\n",
                                              "PRIVMSG #bbs :\x01"
                                              "ACTION two\x01\r\n"}));
}

TEST_F(IrcClientTest, LinesSaidBeforeTheFirstConnectionWaitForTheChannel) {
  IrcClientSetup(c, cfg);
  IrcClientSay(c, "early bird", false);
  IrcClientDown(c, now, "connect refused");
  IrcClientStart(c, cfg, now);
  Feed(":irc.example.net 001 NatterXYZ :Welcome");
  Feed(":NatterXYZ!n@h JOIN #bbs");
  const std::vector<std::string> lines = Sent();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "PRIVMSG #bbs :early bird\r\n");
}

TEST_F(IrcClientTest, StableLinkStartsTheBackoffAnew) {
  Joined();
  c.Failures = 6;
  now += kIrcStableMs;
  IrcClientDown(c, now);
  EXPECT_EQ(c.Failures, 1);
}

TEST_F(IrcClientTest, SaslPlainThroughCap) {
  cfg.SaslAccount = "bbs";
  cfg.SaslPassword = "pw";
  IrcClientStart(c, cfg, now);
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{"CAP LS 302\r\n", "NICK NatterXYZ\r\n", "USER natter 0 * :Natter link XYZ\r\n"}));
  Feed(":irc.example.net CAP * LS * :multi-prefix away-notify");
  EXPECT_TRUE(Sent().empty()) << "more capabilities to come";
  Feed(":irc.example.net CAP * LS :sasl=PLAIN,EXTERNAL server-time");
  EXPECT_EQ(Sent(), std::vector<std::string>{"CAP REQ sasl\r\n"});
  Feed(":irc.example.net CAP * ACK :sasl");
  EXPECT_EQ(Sent(), std::vector<std::string>{"AUTHENTICATE PLAIN\r\n"});
  Feed("AUTHENTICATE +");
  EXPECT_EQ(Sent(), std::vector<std::string>{"AUTHENTICATE YmJzAGJicwBwdw==\r\n"}); // "bbs\0bbs\0pw"
  Feed(":irc.example.net 900 NatterXYZ NatterXYZ!n@h bbs :You are now logged in as bbs");
  Feed(":irc.example.net 903 NatterXYZ :SASL authentication successful");
  EXPECT_EQ(Sent(), std::vector<std::string>{"CAP END\r\n"});
  Feed(":irc.example.net 001 NatterXYZ :Welcome");
  EXPECT_EQ(Sent(), std::vector<std::string>{"JOIN #bbs\r\n"});
}

TEST_F(IrcClientTest, SaslRefusedOrNotOffered) {
  cfg.SaslAccount = "bbs";
  cfg.SaslPassword = "wrong";
  IrcClientStart(c, cfg, now);
  Feed(":irc.example.net CAP * LS :sasl");
  Feed(":irc.example.net CAP * ACK :sasl");
  Feed("AUTHENTICATE +");
  Sent();
  EXPECT_EQ(Kinds(Feed(":irc.example.net 904 NatterXYZ :SASL authentication failed")),
            std::vector<IrcEventKind>{IrcEventKind::LinkDown});
  IrcClientStart(c, cfg, now);
  Sent();
  EXPECT_EQ(Kinds(Feed(":irc.example.net CAP * LS :multi-prefix")), std::vector<IrcEventKind>{IrcEventKind::Log});
  EXPECT_EQ(Sent(), std::vector<std::string>{"CAP END\r\n"});
}

TEST_F(IrcClientTest, LongTextSplitToFitTheRelayedLine) {
  Joined();
  std::string text;
  for (int i = 0; i < 120; ++i) text += "word" + std::to_string(i) + " ";
  IrcClientSayFrom(c, "Jane Doe@XYZ", text, false);
  const std::vector<std::string> lines = Sent();
  ASSERT_GE(lines.size(), 2u);
  std::string rejoined;
  for (const std::string& line : lines) {
    // What the server relays: our longest possible prefix before the line.
    const size_t relayed = 1 + 9 + 1 + 10 + 1 + 63 + 1 + line.size();
    EXPECT_LE(relayed, kIrcLineMax) << line;
    IrcMessage m;
    ASSERT_TRUE(ParseIrcLine(line, &m));
    ASSERT_EQ(m.Params[1].substr(0, 15), "<Jane Doe@XYZ> ");
    rejoined += m.Params[1].substr(15) + " ";
  }
  EXPECT_EQ(rejoined, text + " ");
}

TEST(IrcBackoff, DoublesFromTwoSecondsToFiveMinutesWithJitter) {
  EXPECT_EQ(IrcBackoffMs(0), 0u);
  EXPECT_EQ(IrcBackoffMs(1), 2000u);
  EXPECT_EQ(IrcBackoffMs(2), 4000u);
  EXPECT_EQ(IrcBackoffMs(8), 256000u);
  EXPECT_EQ(IrcBackoffMs(9), 300000u);
  EXPECT_EQ(IrcBackoffMs(1000), 300000u);
  bool differ = false;
  for (int f = 1; f < 12; ++f) {
    const uint64_t a = IrcBackoffMs(f, 1), b = IrcBackoffMs(f, 2);
    EXPECT_GE(a, IrcBackoffMs(f));
    EXPECT_LE(a, IrcBackoffMs(f) + IrcBackoffMs(f) / 4);
    differ = differ || a != b;
  }
  EXPECT_TRUE(differ) << "two links would come back together";
}

TEST(IrcPeerLine, PeerLinesShowUnderTheirCallersName) {
  const std::vector<std::string> peers = {"NatterABC"};
  std::string speaker, text;
  EXPECT_TRUE(IrcPeerLine(peers, {IrcEventKind::Line, "natterabc", "<Jo Ann@ABC> hi there", ""}, &speaker, &text));
  EXPECT_EQ(speaker, "Jo Ann@ABC");
  EXPECT_EQ(text, "hi there");
  EXPECT_TRUE(IrcPeerLine(peers, {IrcEventKind::Action, "NatterABC", "Jo Ann@ABC waves", ""}, &speaker, &text));
  EXPECT_EQ(speaker, "Jo Ann@ABC");
  EXPECT_EQ(text, "waves");
  // Nobody else can pose as a caller, and a peer's plain line keeps its nick.
  EXPECT_FALSE(IrcPeerLine(peers, {IrcEventKind::Line, "mallory", "<Jo Ann@ABC> hi", ""}, &speaker, &text));
  EXPECT_FALSE(IrcPeerLine(peers, {IrcEventKind::Line, "NatterABC", "Jo Ann arrives", ""}, &speaker, &text));
  EXPECT_FALSE(IrcPeerLine(peers, {IrcEventKind::Joined, "NatterABC", "", ""}, &speaker, &text));
}

} // namespace
