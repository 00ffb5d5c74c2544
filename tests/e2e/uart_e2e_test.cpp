// The internal UART driver through the real program: natter's COM1 is bound to one end of a null-modem cable (two
// pseudo-terminals joined by a relay process), and a terminal program (picocom) on the other end is the caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "e2e/pty_session.h"

namespace {

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Copies every byte between the two masters until it is killed. It holds both slaves open, so that neither master
// hangs up while a program has its end closed; killing it closes the masters, which hangs up both ends.
[[noreturn]] void Relay(int a, int b) {
  char buf[4096];
  for (;;) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) _exit(1);
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) WriteAll(p[1 - i].fd, buf, static_cast<size_t>(n));
    }
  }
}

// A null-modem cable: natter opens one end as its serial device, the caller's terminal program the other.
struct NullModem {
  std::string natterEnd, callerEnd;
  int natterSlave = -1; // ours, to read the line settings natter gave its device
  pid_t relay = -1;

  NullModem() {
    int ma = -1, sa = -1, mb = -1, sb = -1;
    if (openpty(&ma, &sa, nullptr, nullptr, nullptr) != 0 || openpty(&mb, &sb, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty";
      return;
    }
    for (int s : {sa, sb}) {
      termios t{};
      tcgetattr(s, &t);
      cfmakeraw(&t);
      tcsetattr(s, TCSANOW, &t);
    }
    natterEnd = ttyname(sa);
    callerEnd = ttyname(sb);
    relay = fork();
    if (relay == 0) Relay(ma, mb);
    close(ma);
    close(mb);
    close(sb);
    natterSlave = sa;
    fcntl(sa, F_SETFD, FD_CLOEXEC);
  }
  ~NullModem() {
    Cut();
    if (natterSlave >= 0) close(natterSlave);
  }
  void Cut() {
    if (relay <= 0) return;
    kill(relay, SIGKILL);
    waitpid(relay, nullptr, 0);
    relay = -1;
  }
  speed_t NatterSpeed() const {
    termios t{};
    return tcgetattr(natterSlave, &t) == 0 ? cfgetospeed(&t) : B0;
  }
};

// Node 1 configured for the internal driver on the given device, with a DOOR.SYS caller on COM1 at 38400.
void WriteInternalNode(const DoorDir& door, const std::string& device, const std::string& moreKeys = "") {
  std::filesystem::create_directory(door.path + "node1");
  door.Write("node1/DOOR.SYS", DoorSysFor(1, "Carla Caller"));
  door.Write("Natter1.CTL",
             "BBSTYPE DOORSYS\r\nBBSPATH node1\r\nSEMAPHORE sem\r\nTOTNODES 2\r\nLOG chat.log\r\n"
             "LOGLEVEL 9\r\nINTERNAL\r\nCOMDEVICE1 " +
                 device + "\r\n" + moreKeys);
}

// The caller dials in: picocom on its end of the cable, then the BBS starts natter, and the caller takes a seat.
void CallIn(PtySession& caller, PtySession& node, const DoorDir& door, const NullModem& cable,
            const std::string& moreKeys = "") {
  ASSERT_EQ(system("command -v picocom >/dev/null"), 0) << "the caller's terminal program: apt-get install picocom";
  WriteInternalNode(door, cable.natterEnd, moreKeys);
  ASSERT_TRUE(caller.StartProgram(door.path, "picocom", {"-b", "38400", "-f", "n", cable.callerEnd}));
  ASSERT_TRUE(caller.WaitFor("Terminal ready")) << caller.Screen();
  ASSERT_TRUE(node.Start(door.path, {"1"}));
  ASSERT_TRUE(caller.WaitFor("Oakhollow Presents:  Natter!  v1.2")) << caller.Screen();
  EXPECT_EQ(cable.NatterSpeed(), B38400) << "the drop file's rate programmed into the UART reaches the device";
  ASSERT_TRUE(caller.WaitFor("To which table may we seat you?")) << caller.Screen();
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor("How would you like to be called here?")) << caller.Screen();
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor("Start typing away when your ready.")) << caller.Screen();
}

TEST(UartEndToEnd, ACallerOnANullModemCableChatsAndQuits) {
  DoorDir door;
  NullModem cable;
  PtySession caller, node, sysop;
  CallIn(caller, node, door, cable);
  door.Write("Natter2.CTL", "SEMAPHORE sem\r\nTOTNODES 2\r\n");
  EnterLocal(sysop, door, 2, "Sam Sysop");
  caller.Send("Hello over the wire\r");
  EXPECT_TRUE(sysop.WaitFor("Hello over the wire")) << sysop.Screen();
  sysop.Send("Loud and clear\r");
  EXPECT_TRUE(caller.WaitFor("Loud and clear")) << caller.Screen();
  caller.Send("/Q\r");
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_TRUE(caller.WaitFor("Normal Termination of Natter")) << "the farewell goes out before the port closes\n"
                                                              << caller.Screen();
  EXPECT_TRUE(sysop.WaitFor("*** Carla Caller just left Natter #1 ***")) << sysop.Screen();
}

// COM1 set to COM2's usual address is still COM1 on COMDEVICE1; COM2's device is never touched.
TEST(UartEndToEnd, APortAtAnotherPortsAddressTalksOnItsOwnDevice) {
  DoorDir door;
  NullModem cable;
  PtySession caller, node;
  CallIn(caller, node, door, cable, "PORT1 2F8 3\r\nCOMDEVICE2 /nonexistent/ttyS8\r\n");
  caller.Send("/Q\r");
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_TRUE(caller.WaitFor("Normal Termination of Natter")) << caller.Screen();
  EXPECT_EQ(node.Raw().find("Cannot open"), std::string::npos) << node.Raw();
}

TEST(UartEndToEnd, ACutCableIsALostCarrier) {
  DoorDir door;
  NullModem cable;
  PtySession caller, node;
  CallIn(caller, node, door, cable);
  cable.Cut();
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_EQ(door.Read("chat.log"), "    ####User dropped carrier!\r\n");
  std::string table = door.Read("sem/Natter.onl");
  ASSERT_EQ(table.size(), 15360u);
  EXPECT_EQ(table.substr(60, 60), std::string(60, '\0')) << "the entry is freed";
}

TEST(UartEndToEnd, ADeviceThatCannotBeOpenedIsNamedAndTheDoorEndsAsOnALostCarrier) {
  DoorDir door;
  WriteInternalNode(door, "/nonexistent/ttyS7");
  PtySession node;
  ASSERT_TRUE(node.Start(door.path, {"1"}));
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_NE(node.Raw().find("Cannot open /nonexistent/ttyS7 for the serial port at 3F8h: No such file or directory"),
            std::string::npos)
      << node.Raw();
  EXPECT_EQ(door.Read("sem/Natter.onl").find_first_not_of('\0'), std::string::npos) << "it never took a seat";
}

} // namespace
