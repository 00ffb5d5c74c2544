// A table linked to an IRC channel, end to end over real IRC servers: BBSes (door directories, each with its callers on pseudo-terminals
// and its link process, natter --link) and plain IRC clients in one channel of a test's own ngircd.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "e2e/pty_session.h"
#include "pc/console.h"
#include "support/irc_test_client.h"
#include "support/ngircd.h"

namespace {

const std::string kChannel = "#natter";
constexpr int kNodes = 4;
constexpr int kArriveMs = 20000; // a line through the server, past its flood control and the link's queue

#define SKIP_WITHOUT_NGIRCD(tls)                                             \
  do {                                                                       \
    std::string why = NgircdUnavailable(tls);                                \
    if (!why.empty()) GTEST_SKIP() << "no IRC server to test with: " << why; \
  } while (0)

size_t Count(const std::string& in, const std::string& text) {
  size_t n = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
  return n;
}

// Bytes as C escapes where they are not printable, for a failure's message.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, c == 0x0A ? "\n" : "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// One BBS: a door directory whose table 1 is linked to the channel, its link process and its callers, each a
// remote caller on node 1, 2, ... as the BBS starts them.
struct Bbs {
  DoorDir door;
  PtySession link;
  std::string nick, tag;
  std::vector<std::unique_ptr<PtySession>> callers;

  Bbs(std::string linkNick, std::string linkTag) : nick(std::move(linkNick)), tag(std::move(linkTag)) {}
  ~Bbs() {
    if (testing::Test::HasFailure())
      std::fprintf(stderr, "The activity log of %s's BBS:\n%s\n", nick.c_str(), Escaped(Log()).c_str());
  }

  // The link's configuration file: the server line (host port [TLS]) and any further keys.
  void Configure(const std::string& server, const std::string& more = "", int colour = 6) {
    door.Write("Link.CTL", "SEMAPHORE sem\r\nTOTNODES " + std::to_string(kNodes) +
                               "\r\nLOG natter.log\r\nLOGLEVEL 1\r\nIRCTABLE 1\r\nIRCSERVER " + server +
                               "\r\nIRCCHANNEL " + kChannel + "\r\nIRCNICK " + nick + "\r\nIRCTAG " + tag +
                               "\r\nIRCCOLOUR " + std::to_string(colour) + "\r\n" + more);
  }
  void Configure(const Ngircd& server, const std::string& more = "", int colour = 6) {
    Configure("127.0.0.1 " + std::to_string(server.Port()), more, colour);
  }
  std::string LinkConfig() const { return door.path + "Link.CTL"; }
  std::string Outbox() const { return door.path + "sem/NatterIrc1.out"; }

  // Starts the link and waits for its outbox (from then on the table's lines go to it).
  void StartLink() {
    ASSERT_TRUE(link.Start(door.path, {"--link", LinkConfig()}));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(Outbox())) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the link made no outbox\n"
                                                       << link.Screen() << door.Read("link.log");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A caller at table 1, under the drop file's name.
  PtySession& Enter(const std::string& name) {
    callers.push_back(std::make_unique<PtySession>());
    EnterRemote(*callers.back(), door, static_cast<int>(callers.size()), name, kNodes,
                "LOG natter.log\r\nLOGLEVEL 1\r\n");
    return *callers.back();
  }
  std::string Log() const { return door.Read("natter.log"); } // the link's and the nodes' activity log
};

// Reads until nick has joined the channel (as the client sees it); false at the deadline.
bool SeesJoin(IrcTestClient& client, const std::string& nick, int timeoutMs = kArriveMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (const IrcSeen& l : client.Lines())
    if (l.command == "JOIN" && l.nick == nick) return true;
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    std::optional<IrcSeen> l = client.ReadLine(left);
    if (!l) return false;
    if (l->command == "JOIN" && l->nick == nick) return true;
  }
}

// The texts of the channel messages that hold marker, in the order they arrived.
std::vector<std::string> SaidWith(IrcTestClient& client, const std::string& marker, size_t count,
                                  int timeoutMs = kArriveMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<std::string> texts;
    for (const IrcSaid& s : client.Said(kChannel))
      if (s.text.find(marker) != std::string::npos) texts.push_back(s.nick + " " + s.text);
    if (texts.size() >= count || std::chrono::steady_clock::now() >= end) return texts;
    client.Pump(50);
  }
}

// Waits until the caller's screen shows every "name**>text", then checks in what the terminal was sent (where colour
// changes stand between the name and the text) that each text arrived once and in the order given.
void ExpectShownOnceInOrder(PtySession& caller, const std::vector<std::string>& lines, const std::string& who) {
  for (const std::string& l : lines)
    ASSERT_TRUE(caller.WaitFor(l, kArriveMs)) << who << " lacks " << l << "\n" << caller.Screen();
  caller.WaitFor("\x01never", 300); // anything still on its way
  size_t last = 0;
  for (const std::string& l : lines) {
    const std::string text = l.substr(l.find("**>") + 3);
    EXPECT_EQ(Count(caller.Raw(), text), 1u) << who << ": " << l;
    size_t at = caller.Raw().find(text);
    EXPECT_GE(at, last) << who << ": " << l << " out of order";
    last = at;
  }
}

TEST(IrcNetworkEndToEnd, TwoBbsesAndAChannelClientSeeEveryLineOnceInOrderWithNamesAndColours) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol;
  ASSERT_TRUE(carol.ConnectAs(server.Port(), "carol"));
  ASSERT_TRUE(carol.Join(kChannel));

  Bbs a("NatterA", "AAA"), b("NatterB", "BBB");
  a.Configure(server, "IRCPEERS NatterB\r\n", kBrown);
  b.Configure(server, "IRCPEERS NatterA\r\n", kMagenta);
  ASSERT_NO_FATAL_FAILURE(a.StartLink());
  ASSERT_NO_FATAL_FAILURE(b.StartLink());
  ASSERT_TRUE(SeesJoin(carol, "NatterA")) << a.Log();
  ASSERT_TRUE(SeesJoin(carol, "NatterB")) << b.Log();
  PtySession& alice = a.Enter("Alice Smith");
  PtySession& amy = a.Enter("Amy Adams");
  PtySession& bob = b.Enter("Bob Brown");
  PtySession& bea = b.Enter("Bea Baker");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";

  for (const char* t : {"alice-1 hello", "alice-2 anyone", "alice-3 there"}) alice.Send(std::string(t) + "\r");
  for (const char* t : {"bob-1 hi", "bob-2 from b"}) bob.Send(std::string(t) + "\r");
  for (const char* t : {"carol-1 hey", "carol-2 from irc", "carol-3 end"}) carol.Say(kChannel, t);
  amy.Send("amy-1 me too\r");
  bea.Send("bea-1 and me\r");

  // On the channel, each caller's line once, in its order, under the caller's name and the BBS's tag.
  EXPECT_EQ(SaidWith(carol, "alice-", 3), (std::vector<std::string>{"NatterA <Alice Smith@AAA> alice-1 hello",
                                                                    "NatterA <Alice Smith@AAA> alice-2 anyone",
                                                                    "NatterA <Alice Smith@AAA> alice-3 there"}));
  EXPECT_EQ(SaidWith(carol, "bob-", 2),
            (std::vector<std::string>{"NatterB <Bob Brown@BBB> bob-1 hi", "NatterB <Bob Brown@BBB> bob-2 from b"}));
  EXPECT_EQ(SaidWith(carol, "amy-", 1), (std::vector<std::string>{"NatterA <Amy Adams@AAA> amy-1 me too"}));
  EXPECT_EQ(SaidWith(carol, "bea-", 1), (std::vector<std::string>{"NatterB <Bea Baker@BBB> bea-1 and me"}));

  ASSERT_FALSE(HasFailure()) << "lines were lost on the way to the channel (the activity logs below say where)";

  // At the tables: the other BBS's callers under Name@TAG, the channel's people under their nicks.
  const std::vector<std::string> fromCarol{"carol**>carol-1 hey", "carol**>carol-2 from irc", "carol**>carol-3 end"};
  const std::vector<std::string> fromAlice{"Alice Smith@AAA**>alice-1 hello", "Alice Smith@AAA**>alice-2 anyone",
                                           "Alice Smith@AAA**>alice-3 there"};
  const std::vector<std::string> fromBob{"Bob Brown@BBB**>bob-1 hi", "Bob Brown@BBB**>bob-2 from b"};
  for (PtySession* c : {&bob, &bea}) {
    ExpectShownOnceInOrder(*c, fromAlice, "B's caller");
    ExpectShownOnceInOrder(*c, fromCarol, "B's caller");
    ExpectShownOnceInOrder(*c, {"Amy Adams@AAA**>amy-1 me too"}, "B's caller");
  }
  ExpectShownOnceInOrder(bea, {"Bob Brown**>bob-1 hi", "Bob Brown**>bob-2 from b"}, "Bea");
  for (PtySession* c : {&alice, &amy}) {
    ExpectShownOnceInOrder(*c, fromBob, "A's caller");
    ExpectShownOnceInOrder(*c, fromCarol, "A's caller");
    ExpectShownOnceInOrder(*c, {"Bea Baker@BBB**>bea-1 and me"}, "A's caller");
  }
  ExpectShownOnceInOrder(amy, {"Alice Smith**>alice-1 hello", "Alice Smith**>alice-3 there"}, "Amy");
  // The other BBS's arrivals show as the table's own do, never as a line of its link's nick.
  for (PtySession* c : {&alice, &amy}) {
    EXPECT_NE(c->Raw().find("*** Bea Baker@BBB"), std::string::npos) << c->Screen();
    EXPECT_EQ(c->Raw().find("NatterB"), std::string::npos) << c->Screen();
  }
  for (PtySession* c : {&alice, &amy})
    EXPECT_EQ(c->Raw().find("@AAA"), std::string::npos) << "a BBS's own lines do not come back from the channel";
  for (PtySession* c : {&bob, &bea}) EXPECT_EQ(c->Raw().find("@BBB"), std::string::npos);

  // The names of IRC's side in the link's colour, the text in its bright form, as any caller's line.
  struct Case {
    PtySession* caller;
    std::string text;
    int colour;
  };
  for (const Case& c : {Case{&bob, "carol**>carol-3 end", kMagenta}, Case{&bob, "Alice Smith@AAA**>alice-3", kMagenta},
                        Case{&alice, "carol**>carol-3 end", kBrown}, Case{&alice, "Bob Brown@BBB**>bob-2", kBrown}}) {
    int row = RowWith(*c.caller, c.text);
    ASSERT_GT(row, 0) << c.text << "\n" << c.caller->Screen();
    size_t sep = c.caller->Row(row).find("**>");
    EXPECT_EQ(c.caller->Cell(row, 1).fg, c.colour) << c.text;
    EXPECT_EQ(c.caller->Cell(row, static_cast<int>(sep) + 5).fg, c.colour + 8) << c.text;
  }
}

TEST(IrcNetworkEndToEnd, ControlCodesOfEitherSideAreFilteredAndTextIsTranslated) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol;
  ASSERT_TRUE(carol.ConnectAs(server.Port(), "carol"));
  ASSERT_TRUE(carol.Join(kChannel));
  Bbs a("NatterA", "AAA");
  a.Configure(server);
  ASSERT_NO_FATAL_FAILURE(a.StartLink());
  ASSERT_TRUE(SeesJoin(carol, "NatterA")) << a.Log();
  PtySession& alice = a.Enter("Alice Smith");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";

  // From IRC: colour, bold, reverse and reset codes, a clear-screen, a bell and a cursor move, UTF-8 text.
  carol.Say(kChannel,
            "\x03"
            "04red\x03 \x02"
            "bold\x02 \x16rev\x0f \x1b[2J\x07\x1b[10;10Hmoved na\xc3\xafve \xe2\x98\x83 end-irc");
  ASSERT_TRUE(alice.WaitFor("end-irc", kArriveMs)) << alice.Screen();
  size_t from = alice.Raw().find("carol**>");
  ASSERT_NE(from, std::string::npos);
  std::string shown = alice.Raw().substr(from, alice.Raw().find("end-irc", from) - from);
  SCOPED_TRACE("sent to the caller: " + Escaped(shown));
  for (const char* bad : {"\x1b[2J", "\x07", "\x1b[10;10H", "\x03", "\x02", "\x16", "\x0f"})
    EXPECT_EQ(shown.find(bad), std::string::npos) << "control bytes reached the caller: " << shown;
  EXPECT_NE(shown.find("na\x8bve ?"), std::string::npos) << "code page 437, '?' where none fits";
  int row = RowWith(alice, "red bold rev");
  ASSERT_GT(row, 0) << "the codes dropped, their text kept\n" << alice.Screen();
  int fg = alice.Cell(row, static_cast<int>(alice.Row(row).find("red")) + 1).fg;
  EXPECT_TRUE(fg == kRed || fg == kLightRed) << "mIRC red as a PC red, not " << fg;

  // From a caller: an escape sequence, a bell and a code page 437 letter.
  alice.Send("x\x1b[31my\x07z caf\x82 end-bbs\r");
  std::vector<std::string> said = SaidWith(carol, "end-bbs", 1);
  ASSERT_EQ(said.size(), 1u);
  for (char c : said[0])
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << "a control byte reached IRC: " << said[0];
  EXPECT_NE(said[0].find("caf\xc3\xa9 end-bbs"), std::string::npos) << "UTF-8 on IRC: " << said[0];
}

TEST(IrcNetworkEndToEnd, LongLinesArriveWholeBothWays) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol;
  ASSERT_TRUE(carol.ConnectAs(server.Port(), "carol"));
  ASSERT_TRUE(carol.Join(kChannel));
  Bbs a("NatterA", "AAA");
  a.Configure(server);
  ASSERT_NO_FATAL_FAILURE(a.StartLink());
  ASSERT_TRUE(SeesJoin(carol, "NatterA")) << a.Log();
  PtySession& alice = a.Enter("Alice Smith");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";

  // 400 bytes from IRC: more than a table's line holds, so it comes as several, every word once and in order.
  std::string words;
  for (int i = 0; i < 80; ++i) words += (i ? " w" : "w") + std::string(i < 10 ? "00" : "0") + std::to_string(i);
  carol.Say(kChannel, words);
  ASSERT_TRUE(alice.WaitFor("w079", kArriveMs)) << alice.Screen();
  size_t last = 0;
  for (int i = 0; i < 80; ++i) {
    std::string w = "w" + std::string(i < 10 ? "00" : "0") + std::to_string(i);
    EXPECT_EQ(Count(alice.Raw(), w), 1u) << w;
    size_t at = alice.Raw().find(w);
    EXPECT_GT(at, last) << w;
    last = at;
  }

  // A caller's line of four screen lines reaches the channel whole, split at words if it must be.
  std::string typed;
  for (int i = 0; i < 40; ++i) typed += (i ? " t" : "t") + std::to_string(100 + i);
  alice.Send(typed + "\r");
  std::vector<std::string> said = SaidWith(carol, "t1", 1);
  carol.Pump(1000);
  std::string joined;
  for (const IrcSaid& s : carol.Said(kChannel))
    if (s.text.find("t1") != std::string::npos) joined += s.text + " ";
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(Count(joined, "t" + std::to_string(100 + i)), 1u) << "t" << 100 + i << " in " << joined;
}

TEST(IrcNetworkEndToEnd, TheServerKilledAndRestartedMidChatTheLinkComesBackAndTheQueuedLinesArrive) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol;
  ASSERT_TRUE(carol.ConnectAs(server.Port(), "carol"));
  ASSERT_TRUE(carol.Join(kChannel));
  Bbs a("NatterA", "AAA"), b("NatterB", "BBB");
  a.Configure(server, "IRCPEERS NatterB\r\n");
  b.Configure(server, "IRCPEERS NatterA\r\n");
  ASSERT_NO_FATAL_FAILURE(a.StartLink());
  ASSERT_NO_FATAL_FAILURE(b.StartLink());
  ASSERT_TRUE(SeesJoin(carol, "NatterA")) << a.Log();
  ASSERT_TRUE(SeesJoin(carol, "NatterB")) << b.Log();
  PtySession& alice = a.Enter("Alice Smith");
  PtySession& amy = a.Enter("Amy Adams");
  PtySession& bob = b.Enter("Bob Brown");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";
  alice.Send("before the fall\r");
  ASSERT_TRUE(bob.WaitFor("Alice Smith@AAA**>before the fall", kArriveMs)) << bob.Screen();

  server.Kill();
  alice.Send("down-1 anyone\r");
  alice.Send("down-2 still\r");
  bob.Send("down-3 from b\r");
  ASSERT_TRUE(amy.WaitFor("Alice Smith**>down-2 still")) << "the table goes on meanwhile\n" << amy.Screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(server.Restart()) << server.why;
  IrcTestClient dave;
  ASSERT_TRUE(dave.ConnectAs(server.Port(), "dave"));
  ASSERT_TRUE(dave.Join(kChannel));

  ASSERT_TRUE(SeesJoin(dave, "NatterA", 40000)) << a.Log();
  ASSERT_TRUE(SeesJoin(dave, "NatterB", 40000)) << b.Log();
  // Each link's lines in order; the two links' among each other as they came back.
  std::vector<std::string> fromA, fromB;
  for (const std::string& t : SaidWith(dave, "down-", 3)) (t.rfind("NatterA ", 0) == 0 ? fromA : fromB).push_back(t);
  EXPECT_EQ(fromA, (std::vector<std::string>{"NatterA <Alice Smith@AAA> down-1 anyone",
                                             "NatterA <Alice Smith@AAA> down-2 still"}));
  EXPECT_EQ(fromB, (std::vector<std::string>{"NatterB <Bob Brown@BBB> down-3 from b"}));
  dave.Pump(500);
  EXPECT_EQ(SaidWith(dave, "down-", 3, 0).size(), 3u) << "none sent twice";
  EXPECT_EQ(SaidWith(dave, "before the fall", 0, 0).size(), 0u) << "nor a line the channel had before";
  // Both back: lines flow both ways again.
  amy.Send("after the rise\r");
  EXPECT_TRUE(bob.WaitFor("Amy Adams@AAA**>after the rise", kArriveMs)) << bob.Screen();
  dave.Say(kChannel, "welcome back");
  EXPECT_TRUE(alice.WaitFor("dave**>welcome back", kArriveMs)) << alice.Screen();
  EXPECT_TRUE(bob.WaitFor("dave**>welcome back", kArriveMs)) << bob.Screen();
  for (const char* trouble : {"refused", "ERROR", "Closing", "reconnect"})
    EXPECT_EQ(alice.Raw().find(trouble), std::string::npos) << "the link's troubles are not shown to callers";
}

TEST(IrcNetworkEndToEnd, TwoLinkedServersWithOneBbsOnEach) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd hub("a.natter.test"), leaf("b.natter.test");
  ASSERT_TRUE(LinkServers(hub, leaf)) << hub.why;
  IrcTestClient carol, dave;
  ASSERT_TRUE(carol.ConnectAs(hub.Port(), "carol"));
  ASSERT_TRUE(dave.ConnectAs(leaf.Port(), "dave"));
  ASSERT_TRUE(carol.Join(kChannel));
  ASSERT_TRUE(dave.Join(kChannel));
  Bbs a("NatterA", "AAA"), b("NatterB", "BBB");
  a.Configure(hub, "IRCPEERS NatterB\r\n");
  b.Configure(leaf, "IRCPEERS NatterA\r\n");
  ASSERT_NO_FATAL_FAILURE(a.StartLink());
  ASSERT_NO_FATAL_FAILURE(b.StartLink());
  ASSERT_TRUE(SeesJoin(carol, "NatterA")) << a.Log();
  ASSERT_TRUE(SeesJoin(carol, "NatterB")) << b.Log();
  ASSERT_TRUE(SeesJoin(dave, "NatterA")) << a.Log();
  PtySession& alice = a.Enter("Alice Smith");
  PtySession& bob = b.Enter("Bob Brown");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";

  alice.Send("over the network\r");
  bob.Send("and back again\r");
  dave.Say(kChannel, "from the leaf");
  EXPECT_TRUE(bob.WaitFor("Alice Smith@AAA**>over the network", kArriveMs)) << bob.Screen();
  EXPECT_TRUE(alice.WaitFor("Bob Brown@BBB**>and back again", kArriveMs)) << alice.Screen();
  EXPECT_TRUE(alice.WaitFor("dave**>from the leaf", kArriveMs)) << alice.Screen();
  EXPECT_EQ(SaidWith(dave, "over the network", 1),
            (std::vector<std::string>{"NatterA <Alice Smith@AAA> over the network"}));
  EXPECT_EQ(SaidWith(carol, "and back again", 1), (std::vector<std::string>{"NatterB <Bob Brown@BBB> and back again"}));
}

TEST(IrcNetworkEndToEnd, OverTlsTheCertificateIsCheckedAndAWrongCaRefusedAndLogged) {
  SKIP_WITHOUT_NGIRCD(true);
  Ngircd server("irc.natter.test", true);
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol;
  ASSERT_TRUE(carol.ConnectAs(server.Port(), "carol"));
  ASSERT_TRUE(carol.Join(kChannel));
  std::string otherCa = server.Dir() + "/other.pem";
  ASSERT_TRUE(MakeSelfSignedCertificate(otherCa, server.Dir() + "/other.key", {"DNS:localhost", "IP:127.0.0.1"}));

  Bbs a("NatterA", "AAA"), b("NatterB", "BBB");
  const std::string tls = "localhost " + std::to_string(server.TlsPort()) + " TLS";
  a.Configure(tls, "IRCCAFILE " + server.CertFile() + "\r\n");
  b.Configure(tls, "IRCCAFILE " + otherCa + "\r\n");
  ASSERT_NO_FATAL_FAILURE(a.StartLink());
  ASSERT_NO_FATAL_FAILURE(b.StartLink());
  ASSERT_TRUE(SeesJoin(carol, "NatterA")) << a.Log();
  PtySession& alice = a.Enter("Alice Smith");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";
  alice.Send("sealed line\r");
  EXPECT_EQ(SaidWith(carol, "sealed line", 1), (std::vector<std::string>{"NatterA <Alice Smith@AAA> sealed line"}));
  carol.Say(kChannel, "sealed answer");
  EXPECT_TRUE(alice.WaitFor("carol**>sealed answer", kArriveMs)) << alice.Screen();

  // The certificate from another CA: B never joins, says why in its log and keeps trying.
  EXPECT_FALSE(SeesJoin(carol, "NatterB", 5000));
  std::string log = b.Log();
  std::transform(log.begin(), log.end(), log.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_TRUE(log.find("certificate") != std::string::npos || log.find("verif") != std::string::npos) << b.Log();
  EXPECT_EQ(b.link.WaitExit(200), -1) << "a refused certificate is no reason to stop";
}

TEST(IrcNetworkEndToEnd, ChannelArrivalsAndDeparturesAtTheTableUnlessQuiet) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol;
  ASSERT_TRUE(carol.ConnectAs(server.Port(), "carol"));
  ASSERT_TRUE(carol.Join(kChannel));
  Bbs a("NatterA", "AAA"), b("NatterB", "BBB");
  a.Configure(server);
  b.Configure(server, "IRCQUIET\r\n");
  ASSERT_NO_FATAL_FAILURE(a.StartLink());
  ASSERT_NO_FATAL_FAILURE(b.StartLink());
  ASSERT_TRUE(SeesJoin(carol, "NatterA")) << a.Log();
  ASSERT_TRUE(SeesJoin(carol, "NatterB")) << b.Log();
  PtySession& alice = a.Enter("Alice Smith");
  PtySession& bob = b.Enter("Bob Brown");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";

  IrcTestClient dave;
  ASSERT_TRUE(dave.ConnectAs(server.Port(), "dave"));
  ASSERT_TRUE(dave.Join(kChannel));
  EXPECT_TRUE(alice.WaitFor("dave", kArriveMs)) << "a join is announced\n" << alice.Screen();
  size_t joined = Count(alice.Raw(), "dave");
  dave.Send("PART " + kChannel + " :gone fishing");
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArriveMs);
  while (Count(alice.Raw(), "dave") == joined && std::chrono::steady_clock::now() < end) alice.WaitFor("\x01", 50);
  EXPECT_GT(Count(alice.Raw(), "dave"), joined) << "a part is announced\n" << alice.Screen();
  carol.Say(kChannel, "after the visit");
  ASSERT_TRUE(bob.WaitFor("carol**>after the visit", kArriveMs)) << bob.Screen();
  EXPECT_EQ(bob.Raw().find("dave"), std::string::npos) << "a quiet link keeps them off the table\n" << bob.Screen();
}

TEST(IrcNetworkEndToEnd, PrivateMessagesStayOnTheBbsAndChannelActionsShow) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol;
  ASSERT_TRUE(carol.ConnectAs(server.Port(), "carol"));
  ASSERT_TRUE(carol.Join(kChannel));
  Bbs a("NatterA", "AAA");
  a.Configure(server);
  ASSERT_NO_FATAL_FAILURE(a.StartLink());
  ASSERT_TRUE(SeesJoin(carol, "NatterA")) << a.Log();
  PtySession& alice = a.Enter("Alice Smith");
  PtySession& amy = a.Enter("Amy Adams");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";

  alice.Send("/P2 secret-whisper\r");
  ASSERT_TRUE(amy.WaitFor("secret-whisper")) << amy.Screen();
  alice.Send("public-after\r");
  ASSERT_EQ(SaidWith(carol, "public-after", 1).size(), 1u);
  EXPECT_EQ(SaidWith(carol, "secret-whisper", 0, 0).size(), 0u) << "a private message went to the channel";

  carol.Act(kChannel, "waves-hello");
  EXPECT_TRUE(alice.WaitFor("carol waves-hello", kArriveMs)) << alice.Screen();
}

TEST(IrcNetworkEndToEnd, ATakenNickASecondLinkAndTheEndOfTheLink) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol, squatter;
  ASSERT_TRUE(carol.ConnectAs(server.Port(), "carol"));
  ASSERT_TRUE(carol.Join(kChannel));
  ASSERT_TRUE(squatter.ConnectAs(server.Port(), "NatterA"));
  Bbs a("NatterA", "AAA");
  a.Configure(server);
  ASSERT_NO_FATAL_FAILURE(a.StartLink());

  // The nick is taken: the link comes in under another one.
  std::optional<IrcSeen> join;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArriveMs);
  while (!join && std::chrono::steady_clock::now() < end) {
    std::optional<IrcSeen> l = carol.ReadLine(200);
    if (l && l->command == "JOIN" && l->nick.rfind("NatterA", 0) == 0) join = l;
  }
  ASSERT_TRUE(join) << a.Log();
  EXPECT_NE(join->nick, "NatterA");
  PtySession& alice = a.Enter("Alice Smith");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";
  alice.Send("still linked\r");
  EXPECT_EQ(SaidWith(carol, "still linked", 1),
            (std::vector<std::string>{join->nick + " <Alice Smith@AAA> still linked"}));

  // A second link on the same file refuses to start, and the first goes on.
  PtySession second;
  ASSERT_TRUE(second.Start(a.door.path, {"--link", a.LinkConfig()}));
  EXPECT_EQ(second.WaitExit(10000), 1) << second.Screen();
  alice.Send("first goes on\r");
  EXPECT_EQ(SaidWith(carol, "first goes on", 1).size(), 1u);

  // Ended by the system, it says goodbye to the channel and ends normally.
  a.link.Signal(SIGTERM);
  EXPECT_EQ(a.link.WaitExit(10000), 0) << a.link.Screen();
  EXPECT_TRUE(carol.WaitFor("QUIT", 5000)) << "the link's QUIT";
  EXPECT_EQ(alice.Raw().find(join->nick + "**>"), std::string::npos);
}

TEST(IrcNetworkEndToEnd, WhoShowsTheLinkAndOnRequestTheChannelsNicks) {
  SKIP_WITHOUT_NGIRCD(false);
  Ngircd server;
  server.password = "hush-hush-secret"; // the link must give it to come in
  ASSERT_TRUE(server.Start()) << server.why;
  IrcTestClient carol;
  ASSERT_TRUE(carol.Connect(server.Port()));
  carol.Send("PASS hush-hush-secret");
  ASSERT_TRUE(carol.Register("carol"));
  ASSERT_TRUE(carol.Join(kChannel));
  Bbs a("NatterA", "AAA");
  a.Configure(server, "IRCPASSWORD hush-hush-secret\r\n");
  ASSERT_NO_FATAL_FAILURE(a.StartLink());
  ASSERT_TRUE(SeesJoin(carol, "NatterA")) << a.Log();
  PtySession& alice = a.Enter("Alice Smith");
  ASSERT_FALSE(HasFatalFailure()) << "a caller did not reach the table";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the link's status file written since the join

  alice.Send("/W\r");
  ASSERT_TRUE(alice.WaitFor(kChannel, 5000)) << alice.Screen();
  EXPECT_TRUE(alice.WaitFor("127.0.0.1", 1000)) << alice.Screen();
  alice.Send("/W IRC\r");
  EXPECT_TRUE(alice.WaitFor("carol", 5000)) << "the channel's nicks on request\n" << alice.Screen();
  EXPECT_EQ(alice.Raw().find("hush-hush-secret"), std::string::npos);
  EXPECT_EQ(a.Log().find("hush-hush-secret"), std::string::npos);
  EXPECT_NE(alice.Screen().find("connected since"), std::string::npos) << alice.Screen();

  // The link gone, /W says so.
  a.link.Signal(SIGTERM);
  ASSERT_EQ(a.link.WaitExit(10000), 0);
  alice.Send("/W\r");
  EXPECT_TRUE(alice.WaitFor("the link is not running", 5000)) << alice.Screen();
}

} // namespace
