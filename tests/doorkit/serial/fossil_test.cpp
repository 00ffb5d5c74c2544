// The FOSSIL layer and its stand-in, bound to one end of a socket pair that plays the caller.
#include "doorkit/serial/fossil.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "doorkit/serial/com.h"
#include "pc/console.h"
#include "pc/fossil.h"
#include "support/fixture.h"

namespace {

class FossilTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    FossilBind(fds[0], fds[0]);
    ComInstallDriver(0, &kFossilDriver);
    ComUseFossil();
  }
  // The driver lets go of the socket before it is closed. A test that hangs up by itself sets
  // fds[1] to -1, which keeps the descriptor from being closed twice.
  void TearDown() override {
    FossilReset();
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    DoorTest::TearDown();
  }
  // Sent bytes wait in the driver until it is called again, so the carrier query comes first to
  // push them out. The read does not block; an empty result can mean that nothing was sent or that
  // the line is closed.
  std::string ReadCaller() {
    ComCarrier(); // any call lets the driver transmit
    char buf[256];
    ssize_t n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  }
  int fds[2] = {-1, -1};
};

// PortReady takes the highest function number the driver reports, and ComLockBaud later chooses
// its method by that value.
TEST_F(FossilTest, OpenDeinitialisesThenInitialises) {
  ComOpen(1);
  EXPECT_EQ(gComState.PortReady, kFossilHighestFunction);
  EXPECT_EQ(gFossilStats.calls[kFossilDeinit], 1);
  EXPECT_EQ(gFossilStats.calls[kFossilInit], 1);
  EXPECT_EQ(ComDriverName(), "Natter FOSSIL stand-in for Linux standard input and output");
}

TEST_F(FossilTest, BytesBothWays) {
  ComOpen(1);
  for (char c : std::string("Hello\r\n")) ComSend(static_cast<uint8_t>(c));
  EXPECT_EQ(ReadCaller(), "Hello\r\n");
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(ComReceive(), 'a');
  EXPECT_EQ(ComReceive(), 'b');
  EXPECT_TRUE(ComCarrier());
}

// The receive function must not be reached when no byte is there. ComReceive asks for the status
// first and answers 0, so a caller who needs to tell this from a real NUL has to ask ComCharReady
// beforehand. Clearing the counters drops the calls made by ComOpen.
TEST_F(FossilTest, ReceiveWithNothingWaitingDoesNotWait) {
  ComOpen(1);
  gFossilStats = FossilStats{};
  EXPECT_EQ(ComReceive(), 0);
  EXPECT_EQ(gFossilStats.calls[kFossilStatus], 1);
  EXPECT_EQ(gFossilStats.calls[kFossilReceive], 0);
}

// The second query checks that the loss is remembered and not reported just once.
TEST_F(FossilTest, HangUpDropsCarrierForGood) {
  ComOpen(1);
  close(fds[1]);
  fds[1] = -1;
  EXPECT_FALSE(ComCarrier());
  EXPECT_FALSE(ComCarrier());
}

// ComSend only queues the byte, which is why the purge can still catch x. The two later bytes show
// that the purge does not block the line.
TEST_F(FossilTest, PurgeDiscardsWhatWasNotSent) {
  ComOpen(1);
  gFossilStats = FossilStats{};
  ComSend('x');
  ComPurgeOutput();
  EXPECT_EQ(ReadCaller(), "") << "x was still queued";
  ComSend('y');
  ComSend('z');
  EXPECT_EQ(ReadCaller(), "yz");
}

TEST_F(FossilTest, FlushSendsWhatIsQueuedWithoutAStatusCall) {
  ComOpen(1);
  gFossilStats = FossilStats{};
  for (char c : std::string("line\r\n")) ComSend(static_cast<uint8_t>(c));
  char buf[16];
  // The socket is read directly because ReadCaller would make a status call, which sends the queue
  // and would hide what the flush does.
  EXPECT_EQ(recv(fds[1], buf, sizeof buf, MSG_DONTWAIT), -1) << "queued until the driver is asked";
  ComFlushOutput();
  EXPECT_EQ(gFossilStats.calls[kFossilFlushOutput], 1);
  EXPECT_EQ(gFossilStats.calls[kFossilStatus], 0);
  ssize_t n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "line\r\n");
}

// Keys the program has not read yet hold back what it sends meanwhile (a paste's echo); once it has read them, the
// next call sends all of it: nothing stays behind.
TEST_F(FossilTest, AnEchoWaitsForTheKeysStillWaitingThenGoesOutWhole) {
  ComOpen(1);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  char buf[16];
  ASSERT_TRUE(ComCharReady());
  // One key is echoed while two are still waiting, so the echo of a stays queued. The loop below
  // reads b and c, and its last ComCharReady, the one that finds nothing, sends all three bytes.
  ComSend(ComReceive());
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(recv(fds[1], buf, sizeof buf, MSG_DONTWAIT), -1) << "b and c are still to be read";
  while (ComCharReady()) ComSend(ComReceive());
  ssize_t n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "abc");
}

// The highest function number selects the method: the value from ComOpen leads to the extended
// call, 27 to the standard one. The standard codes have no entry for 57600, so that rate gets the
// code of 19200. Each call prints one line, which puts the third message in row 3.
TEST_F(FossilTest, LockBaudExtendedAndStandard) {
  ComOpen(1);
  ComLockBaud(38400);
  EXPECT_EQ(gFossilStats.lastRateFunction, kFossilExtendedControl);
  EXPECT_EQ(gFossilStats.lastRateCode, 0x81);
  EXPECT_EQ(ConRowText(1), "Locking baudrate at 38400 using eXtended fossil");
  gComState.PortReady = 0x1B; // a driver that reports highest function 27
  ComLockBaud(38400);
  EXPECT_EQ(gFossilStats.lastRateFunction, kFossilSetRate);
  EXPECT_EQ(gFossilStats.lastRateCode, 0x23);
  ComLockBaud(57600);
  EXPECT_EQ(gFossilStats.lastRateCode, 0x03) << "falls back to the code of 19200";
  EXPECT_EQ(ConRowText(3), "Locking baudrate at 57600 using standard fossil");
}

TEST_F(FossilTest, ATelnetLineOverTheSocket) {
  ComSetLine(true, false);
  ComOpen(1);
  // The bytes are an offer of the window size option, a subnegotiation giving 80 by 25, then the
  // typed data. The size minus 1 leaves out the terminator the compiler adds but keeps the written
  // NUL, which belongs to the CR.
  const char typed[] = "\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0hi\xff\xff\r\0";
  ASSERT_EQ(write(fds[1], typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
  std::string got;
  while (ComCharReady()) got += static_cast<char>(ComReceive());
  EXPECT_EQ(got, "hi\xff\r") << "negotiation skipped, IAC IAC one data byte, CR NUL one Enter";
  for (char c : std::string("\xff!")) ComSend(static_cast<uint8_t>(c));
  EXPECT_EQ(ReadCaller(), "\xff\xff!");
  // Closing just the sending half gives the driver an end of stream while the socket itself stays
  // open.
  shutdown(fds[1], SHUT_WR);
  EXPECT_FALSE(ComCarrier()) << "the end of the connection drops the carrier";
}

// Three descriptors that are no socket: an open pipe, an invalid number and a closed one. The
// bound socket is marked close-on-exec as part of binding.
TEST_F(FossilTest, BindsOnlyAnOpenSocket) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(FossilBindSocket(pipeFds[0]), FossilSocket::kNotASocket);
  EXPECT_EQ(FossilBindSocket(-1), FossilSocket::kNotASocket);
  close(pipeFds[0]);
  EXPECT_EQ(FossilBindSocket(pipeFds[0]), FossilSocket::kNotASocket) << "closed";
  close(pipeFds[1]);
  EXPECT_EQ(FossilBindSocket(fds[0]), FossilSocket::kBound);
  EXPECT_TRUE(fcntl(fds[0], F_GETFD) & FD_CLOEXEC) << "programs the sysop runs do not inherit the caller's line";
}

// A socket that carries no caller is refused; a TCP connection is taken, also one its caller has already reset.
TEST_F(FossilTest, BindsOnlyAConnectedStreamSocket) {
  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0, so the system picks a free one, and getsockname reads it back for the
  // connections below.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
  ASSERT_EQ(connect(udp, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << "even a connected datagram socket";
  for (int fd : {udp, unconnected, listener}) {
    EXPECT_EQ(FossilBindSocket(fd), FossilSocket::kNotConnectedStream) << fd;
    EXPECT_FALSE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "nothing changed";
  }
  int caller = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  int line = accept(listener, nullptr, nullptr);
  ASSERT_GE(line, 0);
  // Lingering for zero seconds makes close send a reset in place of an orderly end. The short
  // sleep lets the reset arrive before the socket is bound.
  linger abort{1, 0};
  setsockopt(caller, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(caller);
  usleep(20000);
  EXPECT_EQ(FossilBindSocket(line), FossilSocket::kBound) << "a caller who hung up is a lost carrier";
  ComOpen(1);
  EXPECT_FALSE(ComCarrier());
  // The driver is released from the line before the descriptor is closed below.
  FossilReset();
  for (int fd : {udp, unconnected, listener, line}) close(fd);
}

// Standard error points first at another file and then at the line itself. Both answers are kept
// and checked after it is restored, so no failure is reported while it leads to the caller's
// socket.
TEST_F(FossilTest, KnowsWhenStandardErrorIsTheCallersLine) {
  int kept = dup(STDERR_FILENO);
  ASSERT_GE(kept, 0);
  int other = open("/dev/null", O_WRONLY);
  dup2(other, STDERR_FILENO);
  bool separate = FossilLineIsStandardError();
  dup2(fds[0], STDERR_FILENO);
  bool same = FossilLineIsStandardError();
  dup2(kept, STDERR_FILENO);
  close(kept);
  close(other);
  EXPECT_FALSE(separate);
  EXPECT_TRUE(same);
}

// A reset, as a TCP peer that aborts, drops the carrier as an orderly end does.
TEST_F(FossilTest, AResetDropsTheCarrier) {
  // A real TCP connection over loopback replaces the fixture's socket pair, because the reset is
  // forced through TCP's linger option.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
  int caller = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  int line = accept(listener, nullptr, nullptr);
  ASSERT_GE(line, 0);
  ASSERT_EQ(FossilBindSocket(line), FossilSocket::kBound);
  ComOpen(1);
  EXPECT_TRUE(ComCarrier());
  linger abort{1, 0};
  setsockopt(caller, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(caller);
  usleep(20000);
  ComSend('x'); // a write into a reset connection, too, must not end the process
  EXPECT_FALSE(ComCarrier());
  FossilReset();
  close(line);
  close(listener);
}

// 600 and 110 share the extended code 0, so the code alone does not tell them apart. In the
// standard codes the rate sits in the upper three bits above a fixed 0x03: 300 is 2 × 32 + 3 =
// 0x43, and 9600 is 7 × 32 + 3 = 0xE3.
TEST(FossilRateCodes, Tables) {
  EXPECT_EQ(FossilExtendedRateCode(1200), 4);
  EXPECT_EQ(FossilExtendedRateCode(600), 0);
  EXPECT_EQ(FossilExtendedRateCode(110), 0);
  EXPECT_EQ(FossilExtendedRateCode(115200), 0x84);
  EXPECT_EQ(FossilStandardRateCode(300), 0x43);
  EXPECT_EQ(FossilStandardRateCode(9600), 0xE3);
}

} // namespace
