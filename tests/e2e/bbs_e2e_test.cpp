// Natter under today's Linux BBS packages: clients whose Enter is CR NUL or CR LF, DOOR32.SYS with the caller on
// an inherited socket (a socket pair, and a TCP socket handed over by socat) or on a socket the door connects to
// (/C), callers with UTF-8 terminals, the midnight cap, and start-up failures as the sysop and the caller meet them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/pty_session.h"
#include "pc/console.h"

namespace {

const std::string kTwoNodes = "SEMAPHORE sem\r\nTOTNODES 2\r\n";
// What a telnet client sends on connecting: WILL TERMINAL-TYPE, WILL NAWS, DO ECHO, DO SUPPRESS-GO-AHEAD, and its
// window size in a subnegotiation.
const std::string kClientNegotiation = std::string("\xff\xfb\x18\xff\xfb\x1f\xff\xfd\x01\xff\xfd\x03") +
                                       std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9);
const std::string kTelnetEnter("\r\0", 2);

// DOOR32.SYS as a BBS package writes it: comm type, handle, rate, BBS name, user record, real name, alias,
// security level, minutes left, emulation, node.
std::string Door32(int comm, int handle, const std::string& name, int node, int rate = 115200, int minutes = 60) {
  std::string alias = name.substr(0, name.find(' '));
  return std::to_string(comm) + "\r\n" + std::to_string(handle) + "\r\n" + std::to_string(rate) +
         "\r\nTest BBS\r\n7\r\n" + name + "\r\n" + alias + "\r\n10\r\n" + std::to_string(minutes) + "\r\n1\r\n" +
         std::to_string(node) + "\r\n";
}

// A socket pair: the caller's end, closed in every program the test starts, and the door's end, which the next
// program started inherits as its telnet line.
struct LinePair {
  int caller = -1, door = -1;
};

LinePair MakeLinePair() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  fcntl(fds[1], F_SETFD, 0);
  return {fds[0], fds[1]};
}

// The chat name in node n's entry of the online table: the length byte, then the characters.
std::string TableName(const DoorDir& door, int node) {
  std::string table = door.Read("sem/Natter.onl");
  if (table.size() != 15360u) return "<no table>";
  size_t at = static_cast<size_t>(60 * node);
  return table.substr(at + 1, static_cast<uint8_t>(table[at]));
}

bool HoldsControl(const std::string& s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) < 32 || c == 127) return true;
  return false;
}

// The TZ setting under which the local clock reads h:m:s now.
std::string TimeZoneAtLocal(int h, int m, int s) {
  long utc = static_cast<long>(std::time(nullptr) % 86400);
  long offset = utc - (3600L * h + 60L * m + s); // local = UTC - offset
  char sign = offset >= 0 ? '+' : '-';
  long a = offset >= 0 ? offset : -offset;
  char buf[32];
  std::snprintf(buf, sizeof buf, "TZ=NAT%c%02ld:%02ld:%02ld", sign, a / 3600, a / 60 % 60, a % 60);
  return buf;
}

int FreeTcpPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  getsockname(s, reinterpret_cast<sockaddr*>(&at), &len);
  close(s);
  return ntohs(at.sin_port);
}

// A TCP socket on 127.0.0.1 at a port of its own, listening or (refusing every connection) only bound.
struct LoopbackSocket {
  int fd = -1;
  int port = 0;
  explicit LoopbackSocket(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    if (listening) {
      EXPECT_EQ(listen(fd, 4), 0);
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    port = ntohs(at.sin_port);
  }
  ~LoopbackSocket() { close(fd); }
  // The next connection taken within the time, -1 when none came.
  int AcceptWithin(int timeoutMs) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return -1;
    return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  }
};

int ConnectWithin(int port, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return s;
    close(s);
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A telnet caller takes the offered table and name, says a line that carries telnet commands and a byte 255,
// gets Bob's answer, and hangs up: the door on the other end must free the entry.
void ChatOverTelnet(SocketCaller& ted, PtySession& bob, const DoorDir& door, const std::string& name) {
  ted.Send(kClientNegotiation);
  ASSERT_TRUE(ted.WaitFor("To which table may we seat you?")) << ted.Screen();
  ted.Send(kTelnetEnter);
  ASSERT_TRUE(ted.WaitFor("How would you like to be called here?")) << ted.Screen();
  ted.Send("\xff\xfd\x03" + kTelnetEnter);
  ASSERT_TRUE(ted.WaitFor("Start typing away when your ready.")) << ted.Screen();
  EXPECT_TRUE(bob.WaitFor("*** " + name + " just entered Natter #1 ***")) << bob.Screen();

  ted.Send("Hel\xff\xfb\x18lo" + std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9) + " Bob\xff\xf1 \xff\xff!" +
           kTelnetEnter);
  ASSERT_TRUE(bob.WaitFor(name + "**>Hello Bob")) << bob.Screen();
  EXPECT_EQ(bob.Row(RowWith(bob, name + "**>")), name + "**>Hello Bob \u00a0!")
      << "the negotiation is gone, the doubled 255 arrives as one (a no-break space)";
  ASSERT_TRUE(ted.WaitFor(name + "**>Hello Bob")) << "the sender sees its own line\n" << ted.Screen();
  EXPECT_NE(ted.Raw().find("Bob \xff\xff!"), std::string::npos) << "the echo of 255 goes out doubled";

  bob.Send("Hi there\r");
  EXPECT_TRUE(ted.WaitFor("Bob Jones**>Hi there")) << ted.Screen();
  EXPECT_EQ(TableName(door, 1), name);

  ted.HangUp();
  EXPECT_TRUE(bob.WaitFor("*** " + name + " just left Natter #1 ***")) << bob.Screen();
  EXPECT_EQ(door.ReadOnce("sem/Natter.onl", 60, std::string(60, '\0')), std::string(60, '\0'))
      << "the hang-up frees the entry";
}

struct EnterForm {
  const char* name;
  std::string bytes;
};

void PrintTo(const EnterForm& f, std::ostream* os) { *os << f.name; }

class EnterFormEndToEnd : public ::testing::TestWithParam<EnterForm> {};

TEST_P(EnterFormEndToEnd, OtherCallersLinesArriveWithoutAKeyAndTheNameHoldsNoControl) {
  const std::string enter = GetParam().bytes;
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOORSYS\r\n" + kTwoNodes);
  door.Write("Natter2.CTL", kTwoNodes);
  door.Write("DOOR.SYS", DoorSysFor(1, "Carla Caller"));
  PtySession bob, carla;
  EnterLocal(bob, door, 2, "Bob Jones");
  ASSERT_TRUE(carla.Start(door.path, {"1"}));
  ASSERT_TRUE(carla.WaitFor("To which table may we seat you?")) << carla.Screen();
  carla.Send(enter);
  ASSERT_TRUE(carla.WaitFor("How would you like to be called here?")) << carla.Screen();
  carla.Send(enter);
  ASSERT_TRUE(carla.WaitFor("Start typing away when your ready.")) << carla.Screen();
  EXPECT_EQ(TableName(door, 1), "Carla Caller");
  EXPECT_FALSE(HoldsControl(TableName(door, 1)));

  for (const char* line : {"Hello Bob", "Still here"}) {
    carla.Send(line + enter);
    ASSERT_TRUE(bob.WaitFor(std::string("Carla Caller**>") + line)) << bob.Screen();
    bob.Send(std::string("Echo: ") + line + "\r");
    // Within a second, and with no key pressed in between: the byte after the CR must not hold the door.
    EXPECT_TRUE(carla.WaitFor(std::string("Bob Jones**>Echo: ") + line, 1000)) << carla.Screen();
  }
  carla.HangUp();
  EXPECT_EQ(carla.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(BbsEndToEnd, EnterFormEndToEnd,
                         ::testing::Values(EnterForm{"CrNul", std::string("\r\0", 2)}, EnterForm{"CrLf", "\r\n"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BbsEndToEnd, Door32TelnetCallerOnASocketPair) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOOR32\r\n" + kTwoNodes);
  door.Write("Natter2.CTL", kTwoNodes);
  PtySession bob, sysop;
  EnterLocal(bob, door, 2, "Bob Jones");
  LinePair line = MakeLinePair();
  door.Write("DOOR32.SYS", Door32(2, line.door, "Ted Telnet", 1));
  ASSERT_TRUE(sysop.Start(door.path, {"1"}));
  close(line.door);
  SocketCaller ted(line.caller);
  ChatOverTelnet(ted, bob, door, "Ted Telnet");
  EXPECT_EQ(sysop.WaitExit(), 0);
  EXPECT_EQ(sysop.Raw().find("Hello"), std::string::npos) << "standard output is not the caller's line";
}

TEST(BbsEndToEnd, Door32TelnetCallerOnASocketFromSocat) {
  ASSERT_EQ(std::system("command -v socat >/dev/null 2>&1"), 0) << "this test needs socat: apt-get install socat";
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOOR32\r\n" + kTwoNodes);
  door.Write("Natter2.CTL", kTwoNodes);
  door.Write("DOOR32.SYS", Door32(2, 3, "Sam Socat", 1));
  PtySession bob, bbs;
  EnterLocal(bob, door, 2, "Bob Jones");
  // socat plays the BBS: it takes the TCP connection and starts the door with the socket as descriptor 3.
  int port = FreeTcpPort();
  ASSERT_TRUE(bbs.StartProgram(door.path, "socat",
                               {"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                std::string("EXEC:") + NATTER_BINARY + " 1,nofork,fdin=3,fdout=3"}));
  int fd = ConnectWithin(port, 5000);
  ASSERT_GE(fd, 0) << bbs.Screen();
  SocketCaller sam(fd);
  ChatOverTelnet(sam, bob, door, "Sam Socat");
  EXPECT_EQ(bbs.WaitExit(), 0);
}

// A BBS that listens for its door (ENiGMA's socket doors) writes DOOR32.SYS with no handle and a fixed number of
// minutes; with /C the door connects to it, and that connection is the caller's telnet line, whichever drop file
// names the caller.
TEST(BbsEndToEnd, TheDoorConnectsToTheBbsSocketAndThatIsTheCallersLine) {
  struct Case {
    const char* what;
    std::string bbsType, dropFile, dropText;
  };
  for (const Case& c :
       {Case{"DOOR32.SYS with no handle", "DOOR32", "DOOR32.SYS", Door32(2, -1, "Ted Telnet", 1, 115200, 546)},
        Case{"DOOR.SYS", "DOORSYS", "DOOR.SYS", DoorSysFor(1, "Ted Telnet")}}) {
    SCOPED_TRACE(c.what);
    DoorDir door;
    door.Write("Natter1.CTL",
               "BBSTYPE " + c.bbsType + "\r\nMAXTIME 60\r\nLOG natter.log\r\nLOGLEVEL 9\r\n" + kTwoNodes);
    door.Write("Natter2.CTL", kTwoNodes);
    door.Write(c.dropFile, c.dropText);
    PtySession bob, bbs;
    EnterLocal(bob, door, 2, "Bob Jones");
    LoopbackSocket listener(true);
    ASSERT_TRUE(bbs.Start(door.path, {"1", "/C127.0.0.1:" + std::to_string(listener.port)}));
    const int fd = listener.AcceptWithin(5000);
    ASSERT_GE(fd, 0) << bbs.Raw();
    SocketCaller ted(fd);
    ChatOverTelnet(ted, bob, door, "Ted Telnet"); // ends with the caller closing the connection
    EXPECT_EQ(bbs.WaitExit(), 0);
    EXPECT_EQ(bbs.Raw().find("Hello"), std::string::npos) << "standard output is not the caller's line";
    const std::string log = door.Read("natter.log");
    EXPECT_NE(log.find("    ####User dropped carrier!"), std::string::npos) << "the end of the connection\n" << log;
    EXPECT_EQ(log.find("could not start"), std::string::npos) << log;
    bob.Send("/q\r");
    EXPECT_EQ(bob.WaitExit(), 0);
  }
}

// An address that is no host:port, or a BBS that does not take the connection, stops the door at the start, in
// words, in the log too, and is not taken for a caller who dropped carrier.
TEST(BbsEndToEnd, ABbsSocketThatCannotBeReachedStopsTheDoorAtTheStart) {
  LoopbackSocket refusing(false);
  const std::string at = "127.0.0.1:" + std::to_string(refusing.port);
  struct Case {
    std::string word, error;
  };
  for (const Case& c : {Case{"/C" + at, "ERROR: Could not connect to the BBS at " + at + ": Connection refused."},
                        Case{"/Cbbs", "ERROR: /Cbbs is not host:port (ie: /C127.0.0.1:2000)."},
                        Case{"/C", "ERROR: /C is not host:port (ie: /C127.0.0.1:2000)."},
                        Case{"/C127.0.0.1:0", "ERROR: /C127.0.0.1:0 is not host:port (ie: /C127.0.0.1:2000)."}}) {
    SCOPED_TRACE(c.word);
    DoorDir door;
    door.Write("Natter1.CTL", "BBSTYPE DOOR32\r\nLOG natter.log\r\nLOGLEVEL 9\r\n" + kTwoNodes);
    door.Write("DOOR32.SYS", Door32(2, -1, "Ted Telnet", 1, 115200, 546));
    PtySession bbs;
    ASSERT_TRUE(bbs.Start(door.path, {"1", c.word}));
    EXPECT_EQ(bbs.WaitExit(), 0);
    EXPECT_NE(bbs.Raw().find(c.error), std::string::npos) << bbs.Raw();
    const std::string log = door.Read("natter.log");
    EXPECT_NE(log.find("    ####Node 1 could not start: " + c.error), std::string::npos) << log;
    EXPECT_EQ(log.find("dropped carrier"), std::string::npos) << log;
  }
}

TEST(BbsEndToEnd, ATelnetSubnegotiationThatNeverEndsLetsTheCallerLeaveAfterIt) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOOR32\r\n" + kTwoNodes);
  door.Write("Natter2.CTL", kTwoNodes);
  PtySession bob, sysop;
  EnterLocal(bob, door, 2, "Bob Jones");
  LinePair line = MakeLinePair();
  door.Write("DOOR32.SYS", Door32(2, line.door, "Ted Telnet", 1));
  ASSERT_TRUE(sysop.Start(door.path, {"1"}));
  close(line.door);
  SocketCaller ted(line.caller);
  ted.Send(kClientNegotiation);
  ASSERT_TRUE(ted.WaitFor("To which table may we seat you?")) << ted.Screen();
  ted.Send(kTelnetEnter);
  ASSERT_TRUE(ted.WaitFor("How would you like to be called here?")) << ted.Screen();
  ted.Send(kTelnetEnter);
  ASSERT_TRUE(ted.WaitFor("Start typing away when your ready.")) << ted.Screen();
  // A broken client starts its terminal type and never ends it, then goes on sending its caller's keys.
  ted.Send("\xff\xfa\x18\x00xterm");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ted.Send(std::string(600, 'z') + kTelnetEnter);
  ASSERT_TRUE(bob.WaitFor("Ted Telnet**>zzz")) << "the line is read again\n" << bob.Screen();
  ted.Send("/Q" + kTelnetEnter);
  EXPECT_TRUE(bob.WaitFor("*** Ted Telnet just left Natter #1 ***")) << bob.Screen();
  EXPECT_TRUE(ted.WaitClosed()) << ted.Screen();
  EXPECT_EQ(sysop.WaitExit(), 0);
  bob.Send("/q\r");
  EXPECT_EQ(bob.WaitExit(), 0);
}

TEST(BbsEndToEnd, Door32CommTypeZeroIsALocalSession) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOOR32\r\nSEMAPHORE sem\r\nTOTNODES 1\r\n");
  door.Write("door32.sys", Door32(0, 0, "Sy Sop", 1, 0));
  PtySession node;
  ASSERT_TRUE(node.Start(door.path, {"1"}));
  ASSERT_TRUE(node.WaitFor("To which table may we seat you?")) << node.Screen();
  EXPECT_TRUE(node.WaitFor("Node1 \u2502 Local")) << "the status bar of the sysop's own screen\n" << node.Screen();
  EXPECT_EQ(RowWith(node, "Node1 \u2502 Local"), 25);
  node.Send("\r");
  ASSERT_TRUE(node.WaitFor("How would you like to be called here?")) << node.Screen();
  node.Send("\r");
  ASSERT_TRUE(node.WaitFor("Start typing away when your ready.")) << node.Screen();
  EXPECT_EQ(TableName(door, 1), "Sy Sop");
  EXPECT_EQ(door.Read("sem/Natter.onl")[60 + 38], 1) << "a local caller";
  node.Send("/q\r");
  EXPECT_EQ(node.WaitExit(), 0);
}

TEST(BbsEndToEnd, Utf8CallerSeesTheOpeningScreenAsTheCp437ScreenShowsIt) {
  DoorDir door;
  // The example's screen, and a line of the control codes that art shows as glyphs.
  std::filesystem::copy_file(std::string(NATTER_EXAMPLE_DIR) + "/Nattero.ANS", door.path + "Nattero.ANS");
  std::ofstream(door.path + "Nattero.ANS", std::ios::app | std::ios::binary)
      << "\x1b[1;32m\x01\x02\x03\x04\x05\x06 \x0b\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19 \x1c\x1d\x1e\x1f\x7f\r\n";
  door.Write("Natter1.CTL", "BBSTYPE DOORSYS\r\nUTF8\r\n" + kTwoNodes);
  door.Write("Natter2.CTL", kTwoNodes);
  door.Write("DOOR.SYS", DoorSysFor(1, "Una Utf"));
  PtySession sysop, una;
  ASSERT_TRUE(sysop.Start(door.path, {"2", "/L"}));
  ASSERT_TRUE(sysop.WaitFor("Please enter your name below")) << sysop.Screen();
  sysop.Send("Lou Local\r");
  ASSERT_TRUE(sysop.WaitFor("Oakhollow Presents:")) << sysop.Screen();
  ASSERT_TRUE(una.Start(door.path, {"1"}));
  ASSERT_TRUE(una.WaitFor("Oakhollow Presents:")) << una.Screen();
  // The caller's emulator takes the form feed before the screen for a line feed, where the PC screen clears:
  // the caller's rows may stand one lower.
  int title = RowWith(sysop, "Oakhollow Presents:");
  int lower = RowWith(una, "Oakhollow Presents:") - title;
  ASSERT_TRUE(lower == 0 || lower == 1) << una.Screen() << sysop.Screen();
  int beyondAscii = 0;
  for (int row = 1; row <= title; ++row) {
    for (int col = 1; col <= 80; ++col) {
      ScreenCell want = sysop.Cell(row, col), got = una.Cell(row + lower, col);
      EXPECT_EQ(got.ch, want.ch) << "row " << row << " column " << col << "\n" << una.Screen() << sysop.Screen();
      if (want.ch == U' ') continue; // a blank the caller's screen never had written keeps its default colours
      // The terminal's own colours (-1) are the PC's light grey on black.
      EXPECT_EQ(got.fg < 0 ? kLightGrey : got.fg, want.fg) << "row " << row << " column " << col;
      EXPECT_EQ(got.bg < 0 ? kBlack : got.bg, want.bg) << "row " << row << " column " << col;
      if (want.ch >= 0x80) ++beyondAscii;
    }
  }
  EXPECT_GT(beyondAscii, 100) << "the art's box lines and blocks were compared";
  EXPECT_NE(una.Screen().find("\u263a\u263b\u2665\u2666\u2663\u2660 \u2642\u263c\u25ba\u25c4"), std::string::npos)
      << una.Screen();
  EXPECT_EQ(una.Raw().find('\xdb'), std::string::npos) << "no code page 437 byte reaches a UTF-8 caller";
}

TEST(BbsEndToEnd, Utf8CallersTypingReachesOthersAsCp437) {
  DoorDir door;
  const std::string keys = kTwoNodes + "LOG chat.log\r\nLOGLEVEL 1\r\n";
  door.Write("Natter1.CTL", "BBSTYPE DOORSYS\r\nBBSPATH node1\r\n" + keys);
  door.Write("Natter2.CTL", "BBSTYPE DOORSYS\r\nBBSPATH node2\r\n" + keys);
  std::filesystem::create_directory(door.path + "node1");
  std::filesystem::create_directory(door.path + "node2");
  door.Write("node1/DOOR.SYS", DoorSysFor(1, "Una Utf"));
  door.Write("node2/DOOR.SYS", DoorSysFor(2, "Carl Cp"));
  PtySession una, carl;
  ASSERT_TRUE(carl.Start(door.path, {"2"}));
  ASSERT_TRUE(una.Start(door.path, {"1", "/U"}));
  for (PtySession* caller : {&carl, &una}) {
    ASSERT_TRUE(caller->WaitFor("To which table may we seat you?")) << caller->Screen();
    caller->Send("\r");
    ASSERT_TRUE(caller->WaitFor("How would you like to be called here?")) << caller->Screen();
    caller->Send("\r");
    ASSERT_TRUE(caller->WaitFor("Start typing away when your ready.")) << caller->Screen();
  }
  una.Send("caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x80 \xe2\x82\xac\r");
  EXPECT_TRUE(una.WaitFor("Una Utf**>caf\u00e9 \u2500\u2500 ?")) << una.Screen();
  ASSERT_TRUE(carl.WaitFor("Una Utf**>caf")) << carl.Screen();
  EXPECT_NE(carl.Raw().find("caf\x82 \xc4\xc4 ?"), std::string::npos) << "the code page 437 caller gets its bytes";
  EXPECT_NE(door.Read("chat.log").find("caf\x82 \xc4\xc4 ?"), std::string::npos) << door.Read("chat.log");
  una.HangUp();
  carl.HangUp();
  EXPECT_EQ(una.WaitExit(), 0);
  EXPECT_EQ(carl.WaitExit(), 0);
}

TEST(BbsEndToEnd, TheMidnightCapEndsASessionAt2359) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOORSYS\r\n" + kTwoNodes);
  door.Write("DOOR.SYS", DoorSysFor(1, "Carla Caller", 60));
  PtySession carla;
  carla.environment = {TimeZoneAtLocal(23, 59, 30)};
  ASSERT_TRUE(carla.Start(door.path, {"1"}));
  EXPECT_TRUE(carla.WaitFor("(*** Time limit exceeded ***)")) << carla.Screen();
  EXPECT_TRUE(carla.WaitFor("Sorry, your out of time to play Natter")) << carla.Screen();
  EXPECT_EQ(carla.WaitExit(), 0);
}

TEST(BbsEndToEnd, WithoutTheMidnightCapASessionRunsThroughMidnight) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE DOORSYS\r\nMIDNIGHTCAP OFF\r\n" + kTwoNodes);
  door.Write("DOOR.SYS", DoorSysFor(1, "Carla Caller", 60));
  PtySession carla;
  carla.environment = {TimeZoneAtLocal(23, 59, 57)};
  auto midnight = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  ASSERT_TRUE(carla.Start(door.path, {"1"}));
  ASSERT_TRUE(carla.WaitFor("To which table may we seat you?")) << carla.Screen();
  carla.Send("\r");
  ASSERT_TRUE(carla.WaitFor("How would you like to be called here?")) << carla.Screen();
  carla.Send("\r");
  ASSERT_TRUE(carla.WaitFor("Start typing away when your ready.")) << carla.Screen();
  std::this_thread::sleep_until(midnight);
  carla.Send("/t\r");
  EXPECT_TRUE(carla.WaitFor("It is now 12:00am and you have 60 minutes left")) << carla.Screen();
  EXPECT_EQ(carla.Screen().find("Time limit exceeded"), std::string::npos);
  carla.Send("/q\r");
  EXPECT_EQ(carla.WaitExit(), 0);
}

// The example configuration of each BBS package, copied as the recipes say, with the drop file's directory on
// the command line: the caller reaches the chat, and the session runs through midnight.
class ShippedBbsConfigEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(ShippedBbsConfigEndToEnd, ACallerChatsThroughMidnight) {
  DoorDir door;
  std::filesystem::copy_file(std::string(NATTER_EXAMPLE_DIR) + "/bbs/" + GetParam(), door.path + "Natter1.CTL");
  std::filesystem::create_directories(door.path + "node1");
  door.Write("node1/DOOR.SYS", DoorSysFor(1, "Carla Caller", 60));
  PtySession carla;
  carla.environment = {TimeZoneAtLocal(23, 59, 57)};
  auto midnight = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  ASSERT_TRUE(carla.Start(door.path, {"1", "/P" + door.path + "node1/"}));
  ASSERT_TRUE(carla.WaitFor("To which table may we seat you?")) << carla.Screen();
  carla.Send("\r");
  ASSERT_TRUE(carla.WaitFor("How would you like to be called here?")) << carla.Screen();
  carla.Send("\r");
  ASSERT_TRUE(carla.WaitFor("Start typing away when your ready.")) << carla.Screen();
  std::this_thread::sleep_until(midnight);
  carla.Send("/t\r");
  EXPECT_TRUE(carla.WaitFor("It is now 12:00am and you have 60 minutes left")) << carla.Screen();
  carla.Send("/q\r");
  EXPECT_EQ(carla.WaitExit(), 0);
  EXPECT_NE(door.Read("natter.log").find("Carla"), std::string::npos) << "the example's log";
}

INSTANTIATE_TEST_SUITE_P(EachPackage, ShippedBbsConfigEndToEnd,
                         ::testing::Values("enigma.CTL", "synchronet.CTL", "mystic.CTL", "talisman.CTL",
                                           "daydream.CTL"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           std::string name = p.param;
                           return name.substr(0, name.find('.'));
                         });

TEST(BbsEndToEnd, AMissingDropFileEndsWithTheFileErrorFarewellAndReachesTheLog) {
  DoorDir door;
  door.Write("Natter1.CTL",
             "BBSTYPE DOORSYS\r\nBBSPATH " + door.path + "node1\r\nLOG natter.log\r\nLOGLEVEL 9\r\n" + kTwoNodes);
  PtySession carla;
  ASSERT_TRUE(carla.Start(door.path, {"1"}));
  EXPECT_EQ(carla.WaitExit(), 0);
  const std::string error = "ERROR: Cannot load " + door.path + "node1/DOOR.SYS";
  EXPECT_NE(carla.Raw().find(error), std::string::npos) << "the path as the sysop wrote it\n" << carla.Raw();
  EXPECT_NE(carla.Raw().find("A File Error has Occurred in Natter"), std::string::npos) << carla.Raw();
  EXPECT_EQ(carla.Raw().find("out of time"), std::string::npos);
  EXPECT_NE(door.Read("natter.log").find("    ####Node 1 could not start: " + error), std::string::npos)
      << door.Read("natter.log");
}

TEST(BbsEndToEnd, AStartUpFailureGoesToStandardErrorOnlyWhenThatIsNotTheCallersLine) {
  DoorDir door;
  const std::string noSemaphore = "SEMAPHORE nosem\r\nTOTNODES 2\r\nLOG natter.log\r\nLOGLEVEL 9\r\n";
  const std::string error = "ERROR: SemiPhore path nosem does not exist, please check!";

  // The telnet caller is on a socket: standard error (the BBS's terminal here) is the sysop's.
  door.Write("Natter1.CTL", "BBSTYPE DOOR32\r\n" + noSemaphore);
  LinePair line = MakeLinePair();
  door.Write("DOOR32.SYS", Door32(2, line.door, "Ted Telnet", 1));
  PtySession sysop;
  ASSERT_TRUE(sysop.Start(door.path, {"1"}));
  close(line.door);
  SocketCaller ted(line.caller);
  EXPECT_TRUE(ted.WaitClosed());
  EXPECT_EQ(sysop.WaitExit(), 0);
  EXPECT_NE(sysop.Raw().find(error), std::string::npos) << sysop.Raw();
  EXPECT_NE(ted.Raw().find("A File Error has Occurred in "), std::string::npos) << ted.Raw();
  EXPECT_EQ(ted.Raw().find("ERROR"), std::string::npos) << "the sysop's text is not the caller's";

  // A caller on a pseudo-terminal that is standard error as well: it gets the farewell, the sysop the log.
  door.Write("Natter2.CTL", "BBSTYPE DOORSYS\r\n" + noSemaphore);
  door.Write("DOOR.SYS", DoorSysFor(2, "Carla Caller"));
  PtySession carla;
  ASSERT_TRUE(carla.Start(door.path, {"2"}));
  EXPECT_EQ(carla.WaitExit(), 0);
  EXPECT_NE(carla.Raw().find("A File Error has Occurred in "), std::string::npos) << carla.Raw();
  EXPECT_EQ(carla.Raw().find("ERROR"), std::string::npos) << carla.Raw();
  std::string log = door.Read("natter.log");
  EXPECT_NE(log.find("    ####Node 1 could not start: " + error), std::string::npos) << log;
  EXPECT_NE(log.find("    ####Node 2 could not start: " + error), std::string::npos) << log;
}

// A DOOR32.SYS handle that is a socket but carries no caller is refused at the start, in words, in the log too,
// and is not taken for a caller who dropped carrier.
TEST(BbsEndToEnd, Door32HandleThatIsNoConnectedStreamSocketIsRefused) {
  struct Case {
    const char* what;
    int type;
    bool listening;
  };
  for (Case c : {Case{"a UDP socket", SOCK_DGRAM, false}, Case{"a listening socket", SOCK_STREAM, true},
                 Case{"an unconnected TCP socket", SOCK_STREAM, false}}) {
    SCOPED_TRACE(c.what);
    DoorDir door;
    door.Write("Natter1.CTL", "BBSTYPE DOOR32\r\nLOG natter.log\r\nLOGLEVEL 9\r\n" + kTwoNodes);
    int fd = socket(AF_INET, c.type, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (c.listening) {
      ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
      ASSERT_EQ(listen(fd, 1), 0);
    }
    door.Write("DOOR32.SYS", Door32(2, fd, "Ted Telnet", 1));
    PtySession sysop;
    ASSERT_TRUE(sysop.Start(door.path, {"1"})); // the socket is inherited: it is not close-on-exec
    close(fd);
    EXPECT_EQ(sysop.WaitExit(), 0);
    const std::string error =
        "ERROR: The comm handle " + std::to_string(fd) + " of DOOR32.SYS is not a connected stream socket.";
    EXPECT_NE(sysop.Raw().find(error), std::string::npos) << sysop.Raw();
    const std::string log = door.Read("natter.log");
    EXPECT_NE(log.find("    ####Node 1 could not start: " + error), std::string::npos) << log;
    EXPECT_EQ(log.find("dropped carrier"), std::string::npos) << log;
    EXPECT_EQ(sysop.Raw().find("dropped carrier"), std::string::npos) << sysop.Raw();
  }
}

} // namespace
