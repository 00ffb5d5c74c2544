// A table linked to IRC, with real nodes: a caller's lines, actions and arrivals reach the table's outbox (and an
// unlinked table gets none), a record the link writes shows as any line, /W shows the link's state; and the link
// process itself against a real ngircd, with a plain IRC client on the channel.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/pty_session.h"
#include "pc/console.h"
#include "platform/files.h"

namespace {

constexpr uint64_t kAliveLock = uint64_t{1} << 59; // the link's, on its outbox
constexpr size_t kRecord = 117;

struct Record {
  std::string sender, text;
  int kind = 0, colour = 0;
};

std::vector<Record> Records(const std::string& bytes) {
  std::vector<Record> out;
  for (size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    out.push_back(Record{std::string(reinterpret_cast<const char*>(b + 1), b[0] < 34 ? b[0] : 34),
                         std::string(reinterpret_cast<const char*>(b + 38), b[37] < 79 ? b[37] : 79), b[35], b[36]});
  }
  return out;
}

std::string RecordBytes(const Record& r) {
  std::string b(kRecord, '\0');
  b[0] = static_cast<char>(r.sender.size());
  b.replace(1, r.sender.size(), r.sender);
  b[35] = static_cast<char>(r.kind);
  b[36] = static_cast<char>(r.colour);
  b[37] = static_cast<char>(r.text.size());
  b.replace(38, r.text.size(), r.text);
  return b;
}

// The outbox's records once the file holds at least count of them, within the time.
std::vector<Record> OutboxWithin(const DoorDir& door, const std::string& name, size_t count, int timeoutMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<Record> got;
  do {
    got = Records(door.Read(name));
    if (got.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return got;
}

TEST(IrcLinkEndToEnd, ALinkedTablesLinesActionsAndArrivalsGoToItsOutboxAndNoOtherTablesDo) {
  DoorDir door;
  door.WriteLocalNodes(2);
  door.Write("sem/NatterIrc1.out", ""); // table 1 is linked: its link made the outbox
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  one.Send("Hello \x1b[31mIRC\r");
  ASSERT_TRUE(two.WaitFor("Alice Smith**>Hello")) << two.Screen();
  one.Send("/A3 2\r"); // action 3 at Bob
  ASSERT_TRUE(two.WaitFor("*** Alice Smith is shaking hands with you! ***")) << two.Screen();
  two.Send("/R2\r\r"); // Bob goes to table 2, which is not linked (no password for it), and talks there
  ASSERT_TRUE(one.WaitFor("*** Bob Jones just left Natter #1 ***")) << one.Screen();
  std::vector<Record> r = OutboxWithin(door, "sem/NatterIrc1.out", 5);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].kind, 3) << "Alice's arrival, with her name";
  EXPECT_EQ(r[0].sender, "Alice Smith");
  EXPECT_EQ(r[1].text, "*** Bob Jones just entered Natter #1 ***");
  EXPECT_EQ(r[1].sender, "Bob Jones");
  EXPECT_EQ(r[2].kind, 1);
  EXPECT_EQ(r[2].sender, "Alice Smith");
  EXPECT_EQ(r[2].colour, 7);
  EXPECT_EQ(r[2].text.substr(0, 6), "Hello ") << "the line as the nodes get it";
  EXPECT_EQ(r[3].kind, 6) << "the action";
  EXPECT_EQ(r[3].sender, "Alice Smith");
  EXPECT_EQ(r[3].text, "is shaking hands with Bob Jones!") << "the sentence after the name";
  EXPECT_EQ(r[4].kind, 8) << "Bob leaves the table";
  two.Send("only at table two\r");
  ASSERT_TRUE(two.WaitFor("Bob Jones**>only at table two")) << two.Screen();
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
  r = OutboxWithin(door, "sem/NatterIrc1.out", 6);
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[5].kind, 4) << "Alice leaves the chat";
  for (const Record& x : r) EXPECT_EQ(x.text.find("only at table two"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(door.path + "sem/NatterIrc2.out")) << "an unlinked table gets no outbox";
  two.Send("/q\r");
  EXPECT_EQ(two.WaitExit(), 0);
}

TEST(IrcLinkEndToEnd, AFullOutboxLosesLinesForIrcOnlyAndTheLogCountsThem) {
  DoorDir door;
  door.Write("Natter1.CTL", "SEMAPHORE sem\r\nTOTNODES 2\r\nLOG natter.log\r\nLOGLEVEL 1\r\n");
  door.Write("Natter2.CTL", "SEMAPHORE sem\r\nTOTNODES 2\r\n");
  std::string full;
  for (int i = 0; i < 500; ++i) full += RecordBytes(Record{"Old", "waiting", 1, 3});
  door.Write("sem/NatterIrc1.out", full); // a link that stopped taking lines
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  for (const char* line : {"first", "second", "third"}) {
    one.Send(std::string(line) + "\r");
    ASSERT_TRUE(two.WaitFor(std::string("Alice Smith**>") + line)) << "the table still hears it\n" << two.Screen();
  }
  door.Write("sem/NatterIrc1.out", ""); // the link took what waited
  one.Send("fourth\r");
  ASSERT_TRUE(two.WaitFor("Alice Smith**>fourth")) << two.Screen();
  // The node writes to the outbox and the log after the other node's file, so they may follow the screen a moment.
  const std::string again = "####Node 1: the IRC link of table 1 takes lines again; 4 lines were lost for IRC";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((door.Read("sem/NatterIrc1.out").empty() || door.Read("natter.log").find(again) == std::string::npos) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<Record> r = Records(door.Read("sem/NatterIrc1.out"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text, "fourth");
  const std::string log = door.Read("natter.log");
  const std::string lost =
      "####Node 1: the IRC link of table 1 takes no more lines (its outbox is full): lines are "
      "lost for IRC";
  ASSERT_NE(log.find(lost), std::string::npos) << log;
  EXPECT_EQ(log.find(lost, log.find(lost) + 1), std::string::npos) << "once for the run of lines\n" << log;
  EXPECT_NE(log.find(again), std::string::npos) << "her own arrival and three lines\n" << log;
  one.Send("/q\r");
  two.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
  EXPECT_EQ(two.WaitExit(), 0);
}

TEST(IrcLinkEndToEnd, ALineFromIrcShowsAsAnyLineAndWhoShowsTheLink) {
  DoorDir door;
  door.WriteLocalNodes(2);
  door.Write("sem/NatterIrc1.out", "");
  PtySession one;
  EnterLocal(one, door, 1, "Alice Smith");

  // The link's status, as a running link writes it; first without the link holding its lock.
  door.Write("sem/NatterIrc1.sta",
             "server irc.example.net:6697 tls\nchannel #bbs\nstate connected 1766350000\n"
             "on 3\nnicks NatterXYZ carol dave\nlines 4 5 0\n");
  one.Send("/w\r");
  ASSERT_TRUE(one.WaitFor("IRC   #bbs on irc.example.net:6697 (TLS)")) << one.Screen();
  ASSERT_TRUE(one.WaitFor("the link is not running")) << one.Screen();
  DosFile link;
  ASSERT_EQ(FileOpenKeptNoLink(link, door.path + "sem/NatterIrc1.out"), kDosOk);
  ASSERT_EQ(FileLock(link, kAliveLock, 1, true), kDosOk);
  one.Send("/w irc\r");
  ASSERT_TRUE(one.WaitFor(", 3 on the channel")) << one.Screen();
  ASSERT_TRUE(one.WaitFor("NatterXYZ carol dave")) << "the nicks: " << one.Screen();
  // A status with a control sequence in it is none of the link's: nothing of it reaches the screen.
  door.Write("sem/NatterIrc1.sta",
             "server irc.example.net:6697 tls\nchannel #bbs\nstate connected 1766350000\n"
             "on 3\nnicks eve\x1b[2Jmallory\nlines 4 5 0\n");
  one.Send("/w\r");
  ASSERT_TRUE(one.WaitFor("this table is linked to IRC; no link state yet")) << one.Screen();
  EXPECT_EQ(one.Raw().find("mallory"), std::string::npos);
  FileClose(link);

  // A record the link writes into the node's message file: a nick, the link's colour, a text.
  door.Write("sem/Natter.1", RecordBytes(Record{"carol", "hello from IRC", 1, 6}));
  ASSERT_TRUE(one.WaitFor("carol**>hello from IRC")) << one.Screen();
  const int row = RowWith(one, "carol**>hello from IRC");
  EXPECT_EQ(one.Cell(row, 1).fg, kBrown) << "the nick in the link's colour";
  EXPECT_EQ(one.Cell(row, 9).fg, kYellow) << "the text in its bright form";
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
}

TEST(IrcLinkEndToEnd, AWrongCommandLineOrConfigurationIsSaidAndNothingIsLinked) {
  DoorDir door;
  door.Write("Bad.CTL",
             "SEMAPHORE sem\r\nIRCTABLE 2\r\nIRCSERVER irc.example.net\r\nIRCCHANNEL #c\r\nIRCNICK N\r\n"
             "IRCCOLOUR 9\r\n");
  door.Write("NoNodes.CTL", "SEMAPHORE sem\r\nIRCTABLE 2\r\nIRCSERVER h\r\nIRCCHANNEL #c\r\nIRCNICK N\r\n");
  door.Write("NoSem.CTL",
             "SEMAPHORE nowhere\r\nTOTNODES 4\r\nIRCTABLE 2\r\nIRCSERVER h\r\nIRCCHANNEL #c\r\nIRCNICK N\r\n");
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {{"--link"}, 2, "usage: natter --link <file.CTL>"},
      {{"--link", "a", "b"}, 2, "usage: natter --link <file.CTL>"},
      {{"--link", "Missing.CTL"}, 2, "natter: Missing.CTL: no such file"},
      {{"--link", "Bad.CTL"}, 2, "natter: Bad.CTL: line 6: IRCCOLOUR must be 1 to 7"},
      {{"--link", "NoNodes.CTL"}, 2, "natter: NoNodes.CTL: TOTNODES must say how many nodes the link delivers to"},
      {{"--link", "NoSem.CTL"}, 1, "natter: NoSem.CTL: the semaphore directory nowhere does not exist"},
  };
  for (const Case& c : cases) {
    PtySession link;
    ASSERT_TRUE(link.Start(door.path, c.words));
    EXPECT_EQ(link.WaitExit(), c.code) << c.says;
    EXPECT_NE(link.Raw().find(c.says), std::string::npos) << link.Raw();
  }
  EXPECT_FALSE(std::filesystem::exists(door.path + "sem/NatterIrc2.out"));
}

// An ngircd of the test's own on 127.0.0.1, on the first port of 16660..16679 that is free.
struct Ngircd {
  std::string dir;
  int port = 0;
  pid_t pid = -1;
  bool Start() {
    char tmpl[] = "/tmp/natter-ngircd-XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    for (int p = 16660; p <= 16679 && port == 0; ++p) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(p));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = p;
      close(fd);
    }
    if (port == 0) return false;
    std::ofstream(dir + "ngircd.conf") << "[Global]\nName = irc.test.local\nInfo = test\nListen = 127.0.0.1\nPorts = "
                                       << port
                                       << "\n[Limits]\nMaxNickLength = 30\n[Options]\nDNS = no\nIdent = no\nPAM = no\n";
    return Run();
  }
  // Starts the server on its port (again, after Kill) and waits until it answers.
  bool Run() {
    pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execl("/usr/sbin/ngircd", "ngircd", "-n", "-f", (dir + "ngircd.conf").c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) { // until it answers
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  void Kill(int signal = SIGTERM) {
    if (pid > 0) {
      kill(pid, signal);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~Ngircd() {
    Kill();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// A plain IRC client on a socket: lines out, lines in.
struct IrcPeer {
  int fd = -1;
  std::string in;
  bool Connect(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void Send(const std::string& line) {
    const std::string l = line + "\r\n";
    ASSERT_EQ(write(fd, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // The first line holding the text, within the time ("" when none came); PINGs are answered on the way.
  std::string WaitFor(const std::string& text, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      size_t eol;
      while ((eol = in.find("\r\n")) != std::string::npos) {
        const std::string line = in.substr(0, eol);
        in.erase(0, eol + 2);
        if (line.compare(0, 5, "PING ") == 0) Send("PONG " + line.substr(5));
        if (line.find(text) != std::string::npos) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return "";
      in.append(buffer, static_cast<size_t>(n));
    }
  }
  ~IrcPeer() {
    if (fd >= 0) close(fd);
  }
};

TEST(IrcLinkEndToEnd, TheLinkCarriesLinesBothWaysThroughARealIrcServer) {
  if (access("/usr/sbin/ngircd", X_OK) != 0) GTEST_SKIP() << "ngircd is not installed";
  Ngircd server;
  ASSERT_TRUE(server.Start()) << "ngircd did not start";
  DoorDir door;
  door.WriteLocalNodes(2);
  door.Write("Link.CTL",
             "SEMAPHORE sem\r\nTOTNODES 2\r\nLOG natter.log\r\nLOGLEVEL 1\r\n"
             "IRCTABLE 1\r\nIRCSERVER 127.0.0.1 " +
                 std::to_string(server.port) + "\r\nIRCCHANNEL #bbs\r\nIRCNICK NatterXYZ\r\nIRCTAG XYZ\r\n");
  IrcPeer carol;
  ASSERT_TRUE(carol.Connect(server.port));
  carol.Send("NICK carol");
  carol.Send("USER carol 0 * :Carol");
  ASSERT_NE(carol.WaitFor(" 001 "), "");
  carol.Send("JOIN #bbs");
  ASSERT_NE(carol.WaitFor(" 366 "), "");

  PtySession link;
  ASSERT_TRUE(link.Start(door.path, {"--link", "Link.CTL"}));
  ASSERT_NE(carol.WaitFor("JOIN"), "") << link.Raw();
  ASSERT_TRUE(std::filesystem::exists(door.path + "sem/NatterIrc1.out"));
  PtySession second;
  ASSERT_TRUE(second.Start(door.path, {"--link", "Link.CTL"}));
  EXPECT_EQ(second.WaitExit(), 1) << "a second link of the table does not start";
  EXPECT_NE(second.Raw().find("table 1 is linked by another link process already"), std::string::npos) << second.Raw();

  PtySession one;
  EnterLocal(one, door, 1, "Alice Smith");
  const std::string arrival = carol.WaitFor("PRIVMSG #bbs :");
  EXPECT_NE(arrival.find(":*** Alice Smith@XYZ just entered Natter #1 ***"), std::string::npos) << arrival;
  one.Send("Hello \x1b[1;31mIRC\r");
  const std::string line = carol.WaitFor("PRIVMSG #bbs :");
  EXPECT_EQ(line.substr(0, 11), ":NatterXYZ!") << line;
  EXPECT_NE(line.find("PRIVMSG #bbs :<Alice Smith@XYZ> Hello "), std::string::npos) << line;
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << "no ANSI on IRC";

  carol.Send(
      "PRIVMSG #bbs :hi Alice, \x03"
      "04red\x03 and \x1b[2Jplain");
  ASSERT_TRUE(one.WaitFor("carol**>hi Alice, red and [2Jplain")) << one.Screen();
  EXPECT_EQ(one.Raw().find("\x1b[2Jplain"), std::string::npos) << "no control sequence from IRC on the screen";
  carol.Send(
      "PRIVMSG #bbs :\x01"
      "ACTION waves\x01");
  ASSERT_TRUE(one.WaitFor("*** carol waves ***")) << one.Screen();

  // Callers who come and go between the channel's lines: each line reaches the table as it is at that moment.
  PtySession two;
  EnterLocal(two, door, 2, "Bob Brown");
  carol.Send("PRIVMSG #bbs :welcome Bob");
  ASSERT_TRUE(two.WaitFor("carol**>welcome Bob")) << two.Screen();
  ASSERT_TRUE(one.WaitFor("carol**>welcome Bob")) << one.Screen();
  two.Send("/q\r");
  EXPECT_EQ(two.WaitExit(), 0);
  carol.Send("PRIVMSG #bbs :bye Bob");
  ASSERT_TRUE(one.WaitFor("carol**>bye Bob")) << one.Screen();
  EXPECT_EQ(door.Read("sem/Natter.2").find("bye Bob"), std::string::npos) << "no line for a node that left";

  one.Send("/w irc\r");
  ASSERT_TRUE(one.WaitFor("IRC   #bbs on 127.0.0.1:" + std::to_string(server.port))) << one.Screen();
  ASSERT_TRUE(one.WaitFor("2 on the channel")) << one.Screen();

  // The server dies: a line typed meanwhile goes once the link is back on the channel.
  server.Kill(SIGKILL);
  one.Send("while it was down\r");
  ASSERT_TRUE(one.WaitFor("Alice Smith**>while it was down")) << one.Screen();
  ASSERT_TRUE(server.Run());
  IrcPeer dave;
  ASSERT_TRUE(dave.Connect(server.port));
  dave.Send("NICK dave");
  dave.Send("USER dave 0 * :Dave");
  dave.Send("JOIN #bbs");
  ASSERT_NE(dave.WaitFor(" 366 "), "");
  EXPECT_NE(dave.WaitFor("JOIN", 20000), "") << "the link comes back";
  const std::string late = dave.WaitFor("PRIVMSG #bbs :");
  EXPECT_NE(late.find(":<Alice Smith@XYZ> while it was down"), std::string::npos) << late;
  EXPECT_NE(door.Read("natter.log").find("IRC link of table 1: lost 127.0.0.1:"), std::string::npos);
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);

  link.Signal(SIGTERM);
  EXPECT_EQ(link.WaitExit(), 0);
  EXPECT_NE(dave.WaitFor("QUIT"), "");
  EXPECT_FALSE(std::filesystem::exists(door.path + "sem/NatterIrc1.out")) << "a stopped link unlinks the table";
  const std::string log = door.Read("natter.log");
  EXPECT_NE(log.find("IRC link of table 1: on #bbs at 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("IRC link of table 1: stopped"), std::string::npos) << log;
}

} // namespace
