// The internal UART driver on the emulated 8250s and 8259s, each UART bound to one end of a socket pair (or a
// pseudo-terminal) that plays the caller's modem; the test sets the modem lines the device shows.
#include "doorkit/serial/uart.h"

#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "doorkit/io/input.h"
#include "doorkit/serial/com.h"
#include "doorkit/setup/startup.h"
#include "pc/uart.h"
#include "platform/events.h"
#include "support/fixture.h"

namespace {

// The I/O base addresses a PC gives its four serial ports; the tests add a register offset to them
// for PortRead and PortWrite. Each test binds a device at such an address together with an IRQ,
// and that IRQ must agree with what the driver uses for the port.
constexpr uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8, kCom3 = 0x3E8, kCom4 = 0x2E8;

// A socket pair standing for one port's device: end 0 is the UART's, end 1 the caller's.
struct Line {
  // -1 marks an end that is not open. The destructor skips such ends, so a failed socketpair or an
  // earlier HangUp leaves nothing to close twice.
  int fds[2] = {-1, -1};
  Line() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) ADD_FAILURE() << "socketpair";
  }
  ~Line() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  // Closing the caller's end makes the UART's end see end of file. The slot is set to -1 at once,
  // because the descriptor number may be reused and the destructor would then close somebody
  // else's file.
  void HangUp() {
    close(fds[1]);
    fds[1] = -1;
  }
  // A short write counts as a failure. ASSERT_EQ needs a void function and leaves only Type, not
  // the calling test.
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Takes whatever has arrived without blocking: recv returns -1 when nothing is queued and 0
  // after a hang-up, and both end the loop. The bytes are consumed, so a second call shows only
  // what came since the first.
  std::string Received() const {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
  }
};

// Runs the kit's serial calls against an emulated COM1 whose caller is the far end of com1. The
// line is a member, so its descriptors exist before SetUp binds them and stay open until TearDown
// is over.
class UartDriverTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // The driver is installed first and then selected, and end 0 of the socket pair becomes the
    // device at 0x3F8 on IRQ 4. The port itself stays closed; each test opens it.
    ComInstallDriver(kComDriverInternal, &kInternalDriver);
    ComUseInternal();
    UartBind(kCom1, 4, com1.fds[0]);
  }
  static uint8_t Reg(uint16_t base, uint16_t reg) { return PortRead(base + reg); }
  // The divisor latch as the UART holds it.
  static uint16_t Divisor(uint16_t base) {
    // The latch shares its two addresses with the data and interrupt enable registers and shows
    // there only while the latch bit of the line control register is set. The old value is put
    // back afterwards, or later reads of those addresses would get the divisor. The low byte comes
    // first: 384 reads as 0x80 and 0x01.
    uint8_t lcr = Reg(base, kUartLineControl);
    PortWrite(base + kUartLineControl, static_cast<uint8_t>(lcr | kLcrDivisorLatch));
    uint16_t d = static_cast<uint16_t>(Reg(base, kUartData) | (Reg(base, kUartInterruptEnable) << 8));
    PortWrite(base + kUartLineControl, lcr);
    return d;
  }
  // A set bit in an 8259 mask register holds that interrupt line off, so passing true disables the
  // line. The other bits are kept by reading the mask first.
  static void Mask(uint16_t port, uint8_t bits, bool on) {
    uint8_t m = PortRead(port);
    PortWrite(port, static_cast<uint8_t>(on ? m | bits : m & ~bits));
  }
  // The command written selects which register the next read of the same port returns. A bit set
  // in the result stands for an interrupt that was delivered but not yet acknowledged.
  static uint8_t InService(uint16_t command) {
    PortWrite(command, kPicReadInService);
    return PortRead(command);
  }
  Line com1;
};

TEST_F(UartDriverTest, OpenInstallsTheHandlerAndCloseGivesEverythingBackButDtr) {
  // A known value in the interrupt enable register, so that the check after ComClose can tell a
  // restored register from one that still holds the driver's bits.
  PortWrite(kCom1 + kUartInterruptEnable, 0x00);
  // IRQ 0 to 7 use vectors 0x08 to 0x0F, so IRQ 4 is vector 0x0C and bit 0x10 of the primary mask.
  // SavedVectors is indexed by the IRQ, not by the port.
  InterruptHandler before = InterruptVector(0x0C);
  ComOpen(1);
  ASSERT_EQ(gComState.PortReady, 1);
  EXPECT_EQ(InterruptVector(0x0C), &UartInterruptHandler);
  EXPECT_EQ(gUartDriver.SavedVectors[4], before);
  EXPECT_EQ(PortRead(kPicPrimaryMask) & 0x10, 0) << "IRQ 4 enabled";
  EXPECT_EQ(Reg(kCom1, kUartInterruptEnable), kIerReceived | kIerLineStatus | kIerModemStatus);
  EXPECT_EQ(Reg(kCom1, kUartModemControl), kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_EQ(gUartDriver.Ports[1].InSize, 2048);
  // Opening is refused for a port that is open already and for numbers outside 1 to 4.
  EXPECT_FALSE(UartOpen(1, 2048, 2048)) << "already open";
  EXPECT_FALSE(UartOpen(5, 2048, 2048));
  EXPECT_FALSE(UartOpen(0, 2048, 2048));

  ComClose();
  EXPECT_FALSE(gUartDriver.Ports[1].Open);
  EXPECT_EQ(InterruptVector(0x0C), before);
  EXPECT_EQ(PortRead(kPicPrimaryMask) & 0x10, 0x10) << "IRQ 4 masked again";
  EXPECT_EQ(Reg(kCom1, kUartInterruptEnable), 0x00) << "the interrupt enable register as found";
  EXPECT_EQ(Reg(kCom1, kUartModemControl) & kMcrDtr, kMcrDtr) << "DTR stays on: the caller is not hung up";
  EXPECT_TRUE(gUartDriver.Ports[1].InBuffer.empty());
}

TEST_F(UartDriverTest, ReopeningCom1AfterACloseInstallsTheHandlerAgain) {
  ComOpen(1);
  com1.Type("ab");
  EXPECT_EQ(ComReceive(), 'a');
  ComClose(); // 'b' was never read
  // The handler has to be gone here, otherwise finding it after the second ComOpen would not prove
  // that it was installed again.
  EXPECT_NE(InterruptVector(0x0C), &UartInterruptHandler);
  ComOpen(1);
  ASSERT_EQ(gComState.PortReady, 1);
  EXPECT_EQ(InterruptVector(0x0C), &UartInterruptHandler);
  EXPECT_EQ(PortRead(kPicPrimaryMask) & 0x10, 0);
  EXPECT_FALSE(ComCharReady()) << "the fresh buffer holds nothing, not a stale byte";
  com1.Type("c");
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(ComReceive(), 'c');
  ComSend('d');
  EXPECT_EQ(com1.Received(), "d");
}

TEST_F(UartDriverTest, BytesBothWaysAndAnEmptyBufferReadsZero) {
  ComOpen(1);
  ComLockBaud(38400);
  for (char c : std::string("Hello\r\n")) ComSend(static_cast<uint8_t>(c));
  EXPECT_EQ(com1.Received(), "Hello\r\n");
  com1.Type("xy");
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(ComReceive(), 'x');
  EXPECT_EQ(ComReceive(), 'y');
  EXPECT_FALSE(ComCharReady());
  // A copy, while the one taken after the read is a reference to the live port. Comparing the two
  // shows that reading an empty buffer moves neither position and leaves the status bits alone.
  const UartPort before = gUartDriver.Ports[1];
  EXPECT_EQ(ComReceive(), 0);
  const UartPort& after = gUartDriver.Ports[1];
  EXPECT_EQ(after.InRead, before.InRead);
  EXPECT_EQ(after.InWrite, before.InWrite);
  EXPECT_EQ(after.Status, before.Status);
  EXPECT_EQ(after.Status & kUartInputEmpty, kUartInputEmpty);
  EXPECT_TRUE(ComCarrier());
  EXPECT_EQ(ComDriverName(), "");
}

// Fills the 2048-character input buffer in three steps: 2047 characters leave room for one, the
// next sets the full flag, and anything after that is dropped and sets the lost flag. The
// repeating alphabet makes a missing or misplaced character visible in the final comparison.
TEST_F(UartDriverTest, AFullInputBufferSetsInputFullThenLosesWhatFollows) {
  ComOpen(1);
  const UartPort& p = gUartDriver.Ports[1];
  std::string sent;
  for (int i = 0; i < 2047; ++i) sent += static_cast<char>('A' + i % 26);
  com1.Type(sent);
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(p.Status & (kUartInputFull | kUartInputLost), 0) << "2047 characters fit";
  EXPECT_EQ(UartFreeSpace(1, 'I'), 1);
  com1.Type("!");
  // The result is not used. The call goes into the driver between the typing and the look at
  // Status, as ComCharReady does after the first 2047 characters.
  ComCarrier();
  EXPECT_EQ(p.Status & (kUartInputFull | kUartInputLost), kUartInputFull) << "the 2048th fills the buffer";
  // The buffer letter is taken in either case: 'I' above and 'i' here both ask about the input
  // buffer, 'O' about the output buffer.
  EXPECT_EQ(UartFreeSpace(1, 'i'), 0);
  EXPECT_TRUE(ComCharReady()) << "a full buffer still has characters waiting";
  com1.Type("lost");
  ComCarrier();
  EXPECT_EQ(p.Status & (kUartInputFull | kUartInputLost), kUartInputFull | kUartInputLost);
  std::string got;
  got += static_cast<char>(ComReceive());
  EXPECT_EQ(p.Status & (kUartInputFull | kUartInputLost), 0) << "a read clears both";
  while (ComCharReady()) got += static_cast<char>(ComReceive());
  EXPECT_EQ(got, sent + "!") << "the first 2048 in order, nothing of what came after";
  EXPECT_EQ(p.Status & kUartInputEmpty, kUartInputEmpty);
}

TEST_F(UartDriverTest, PurgeDropsWhatTheUartHasNotTakenYet) {
  ComOpen(1);
  // With IRQ 4 masked the UART cannot ask the driver for the next character, so both stay in the
  // output ring and the free space falls from 2048 to 2046. After the purge the line is let
  // through again, and only 'z' may reach the caller.
  Mask(kPicPrimaryMask, 0x10, true); // IRQ 4 held off: nothing leaves the ring
  ComSend('x');
  ComSend('y');
  EXPECT_EQ(com1.Received(), "");
  EXPECT_EQ(UartFreeSpace(1, 'O'), 2046);
  ComPurgeOutput();
  EXPECT_EQ(UartFreeSpace(1, 'O'), 2048);
  Mask(kPicPrimaryMask, 0x10, false);
  ComSend('z');
  EXPECT_EQ(com1.Received(), "z");
}

TEST_F(UartDriverTest, CtsHeldOffWaitsWhileTheCarrierLasts) {
  ComOpen(1);
  // The second argument is the carrier and the third is CTS. The carrier is on here, so ComSend
  // has a reason to keep waiting instead of giving up.
  UartSetModemLines(kCom1, true, false);
  EXPECT_TRUE(UartCtsOff(1));
  // Static, so that the lambda can use them without a capture. They are assigned again below
  // because statics keep their value if the test is repeated in one process.
  static Line* line;
  static bool sentEarly;
  line = &com1;
  sentEarly = false;
  // Runs at each wait inside ComSend. It looks for output before it raises CTS at the 50th wait,
  // so a byte found there was sent too early; since Received consumes it, sentEarly has to
  // remember it.
  gUartTestHooks.onWait = [] {
    if (!line->Received().empty()) sentEarly = true;
    if (gUartTestHooks.waits == 50) UartSetModemLines(kCom1, true, true);
  };
  ComSend('x');
  EXPECT_EQ(gUartTestHooks.waits, 50) << "waited until CTS came on";
  EXPECT_FALSE(sentEarly) << "nothing went out while CTS was off";
  EXPECT_EQ(com1.Received(), "x");
  EXPECT_FALSE(gComState.CarrierLost);
}

TEST_F(UartDriverTest, CarrierLostWhileSendingEndsTheProgram) {
  ComOpen(1);
  UartSetModemLines(kCom1, true, false);
  // CTS never comes on in this test. The carrier falls at the third wait, and that alone must end
  // the wait in ComSend, through a program exit with code 0 and without sending the byte.
  gUartTestHooks.onWait = [] {
    if (gUartTestHooks.waits == 3) UartSetModemLines(kCom1, false, false);
  };
  EXPECT_EQ(ExitCodeOf([] { ComSend('x'); }), 0);
  EXPECT_EQ(gUartTestHooks.waits, 3);
  EXPECT_TRUE(gComState.CarrierLost);
  EXPECT_EQ(com1.Received(), "");
  // The test calls the exit handler itself; CarrierDropped is checked only after it has run.
  DoorExitHandler();
  EXPECT_TRUE(gDoorInput.CarrierDropped) << "the exit procedures see a lost carrier";
}

TEST_F(UartDriverTest, AWaitEndsWhenTheDeviceHasInput) {
  ComOpen(1);
  // With the real clock the limit of 10000 would truly have to pass, so a result below it shows
  // that the typed byte ended the wait.
  ClockUseReal();
  com1.Type("k");
  EXPECT_LT(WaitForEvents(10000), 10000u) << "the device's descriptor is watched";
  EXPECT_TRUE(ComCharReady());
  EXPECT_EQ(ComReceive(), 'k');
}

TEST_F(UartDriverTest, HangUpDropsTheCarrier) {
  ComOpen(1);
  EXPECT_TRUE(ComCarrier());
  com1.HangUp();
  EXPECT_FALSE(ComCarrier());
  // Asked twice, because a lost carrier must stay lost and not come back at the next look.
  EXPECT_FALSE(ComCarrier());
}

// COM1 and COM3 both sit on IRQ 4 and so share vector 0x0C. The handler has to serve both devices
// and put each byte in its own port's buffer, which is why COM3 is read first. Closing one port
// must leave the vector and the mask alone; closing the last one restores both.
TEST_F(UartDriverTest, TwoPortsOnOneIrqShareTheHandler) {
  Line com3;
  UartBind(kCom3, 4, com3.fds[0]);
  InterruptHandler bios = InterruptVector(0x0C);
  ASSERT_TRUE(UartOpen(1, 2048, 2048));
  ASSERT_TRUE(UartOpen(3, 2048, 2048));
  com1.Type("1");
  com3.Type("3");
  EXPECT_EQ(UartReadChar(3), '3');
  EXPECT_EQ(UartReadChar(1), '1');
  UartClose(1);
  EXPECT_EQ(InterruptVector(0x0C), &UartInterruptHandler) << "COM3 still needs it";
  EXPECT_EQ(PortRead(kPicPrimaryMask) & 0x10, 0);
  com3.Type("again");
  std::string got;
  while (UartFreeSpace(3, 'I') != 2048) got += static_cast<char>(UartReadChar(3));
  EXPECT_EQ(got, "again");
  UartClose(3);
  EXPECT_EQ(InterruptVector(0x0C), bios);
  EXPECT_EQ(PortRead(kPicPrimaryMask) & 0x10, 0x10);
}

TEST_F(UartDriverTest, PortsOnTheSecondaryControllerAreAcknowledgedThere) {
  Line com2, com4;
  // The driver takes its IRQ from PortIrq, and the devices are bound to the same number below. If
  // the two differed, the handler would be installed on a line these devices never raise.
  gComState.PortIrq[2] = 10;
  gComState.PortIrq[4] = 10;
  UartBind(kCom2, 10, com2.fds[0]);
  UartBind(kCom4, 10, com4.fds[0]);
  // Everything is masked first, so the cleared bits below must come from UartOpen. IRQ 10 is input
  // 2 of the secondary controller, hence vector 0x70 + 2 = 0x72 and mask bit 0x04. It reaches the
  // processor through IRQ 2 of the primary, whose bit is also 0x04.
  PortWrite(kPicPrimaryMask, 0xFF);
  ASSERT_TRUE(UartOpen(2, 2048, 2048));
  EXPECT_EQ(InterruptVector(0x72), &UartInterruptHandler);
  EXPECT_EQ(PortRead(kPicPrimaryMask) & 0x04, 0) << "the cascade line enabled";
  EXPECT_EQ(PortRead(kPicSecondaryMask) & 0x04, 0) << "IRQ 10 enabled";
  ASSERT_TRUE(UartOpen(4, 2048, 2048)); // the handler is in already
  // Two rounds, because an interrupt left unacknowledged lets the first byte through and then
  // holds back further ones of the same priority.
  for (const char* text : {"a", "b"}) {
    com2.Type(text);
    com4.Type(text);
    EXPECT_EQ(UartReadChar(2), text[0]);
    EXPECT_EQ(UartReadChar(4), text[0]);
  }
  EXPECT_EQ(InService(kPicSecondaryCommand), 0) << "every interrupt acknowledged on both controllers";
  EXPECT_EQ(InService(kPicPrimaryCommand), 0);
  UartCloseAll();
  EXPECT_EQ(PortRead(kPicSecondaryMask) & 0x04, 0x04);
  EXPECT_EQ(PortRead(kPicPrimaryMask) & 0x04, 0) << "the cascade line is left alone";
  EXPECT_NE(InterruptVector(0x72), &UartInterruptHandler);
}

// Two 8259s serve IRQ 0 to 15, so 16 has neither vector nor mask bit. The open fails without
// ending the program: PortReady stays 0 and the port reports no characters.
TEST_F(UartDriverTest, AnIrqBeyondFifteenDoesNotOpen) {
  gComState.PortIrq[1] = 16;
  ComOpen(1);
  EXPECT_EQ(gComState.PortReady, 0);
  EXPECT_FALSE(ComCharReady());
}

struct DivisorCase {
  const char* name;
  int32_t rate;
  uint16_t divisor;
};

class UartDivisorTest : public UartDriverTest, public ::testing::WithParamInterface<DivisorCase> {};

// Checks the calculation and the programmed hardware separately, then makes sure the latch bit was
// cleared again, since with it set the data address would not carry characters.
TEST_P(UartDivisorTest, SetLineProgramsTheDivisorLatch) {
  ComOpen(1);
  EXPECT_EQ(UartDivisor(GetParam().rate), GetParam().divisor);
  ComLockBaud(GetParam().rate);
  EXPECT_EQ(Divisor(kCom1), GetParam().divisor);
  EXPECT_EQ(Reg(kCom1, kUartLineControl), 0x03) << "8 data bits, no parity, one stop bit, latch off";
}

// The divisor is 115200 divided by the rate: 57600 gives 2, 14400 gives 8 and 2400 gives 48. Rates
// outside the range are brought to its ends: 100 is treated as 300, giving 384, and 230400 as
// 115200, giving 1.
INSTANTIATE_TEST_SUITE_P(Rates, UartDivisorTest,
                         ::testing::Values(DivisorCase{"r57600", 57600, 2}, DivisorCase{"r38400", 38400, 3},
                                           DivisorCase{"BelowTheRange", 100, 384},
                                           DivisorCase{"AboveTheRange", 230400, 1}, DivisorCase{"r9600", 9600, 12},
                                           DivisorCase{"r2400", 2400, 48}, DivisorCase{"r14400", 14400, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

struct LineControlCase {
  const char* name;
  uint8_t dataBits;
  char parity;
  uint8_t stopBits;
  uint8_t value;
};

class UartLineControlTest : public UartDriverTest, public ::testing::WithParamInterface<LineControlCase> {};

TEST_P(UartLineControlTest, Value) {
  const LineControlCase& c = GetParam();
  EXPECT_EQ(UartLineControl(c.dataBits, c.parity, c.stopBits), c.value);
  ComOpen(1);
  UartSetLine(1, 9600, c.dataBits, c.parity, c.stopBits);
  EXPECT_EQ(Reg(kCom1, kUartLineControl), c.value);
}

// Bits 0 and 1 hold the data bits less 5, bit 2 a second stop bit, bit 3 parity on, bit 4 even and
// bit 5 fixed parity. E71 is 0x02 + 0x18 = 0x1A, and S62 is 0x01 + 0x04 + 0x38 = 0x3D. Values out
// of range fall back to 8 data bits, no parity and one stop bit, which is 0x03.
INSTANTIATE_TEST_SUITE_P(
    Formats, UartLineControlTest,
    ::testing::Values(LineControlCase{"N81", 8, 'N', 1, 0x03}, LineControlCase{"E71", 7, 'E', 1, 0x1A},
                      LineControlCase{"LowerCaseE72", 7, 'e', 2, 0x1E}, LineControlCase{"O81", 8, 'O', 1, 0x0B},
                      LineControlCase{"M51", 5, 'M', 1, 0x28}, LineControlCase{"S62", 6, 's', 2, 0x3D},
                      LineControlCase{"UnknownParityAndCounts", 9, 'X', 3, 0x03},
                      LineControlCase{"FourDataBits", 4, 'n', 1, 0x03}),
    [](const auto& p) { return std::string(p.param.name); });

// Uses a pseudo-terminal because a socket has no termios settings to read back. The test keeps
// both descriptors and closes them itself, after UartClose has finished with the device.
TEST_F(UartDriverTest, LineSettingsBecomeTheDevicesTermiosSettings) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UartBind(kCom2, 3, slave);
  ASSERT_TRUE(UartOpen(2, 2048, 2048));
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_lflag & ECHO, 0u) << "raw";
  EXPECT_EQ(t.c_cflag & (CLOCAL | HUPCL), static_cast<tcflag_t>(CLOCAL)) << "DTR stays up when it closes";
  UartSetLine(2, 57600, 8, 'N', 1);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B57600);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  // A pseudo-terminal keeps 8 bits without parity whatever it is asked; the rest of the format shows.
  UartSetLine(2, 1200, 7, 'O', 2);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), B1200);
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB | CMSPAR), static_cast<tcflag_t>(PARODD | CSTOPB));
  // 14400 is 4800 away from both 9600 and 19200, and the higher rate is the one expected. Space
  // parity is CMSPAR without PARODD; with PARODD as well it would be mark parity.
  UartSetLine(2, 14400, 8, 'S', 1);
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B19200) << "a rate the host lacks becomes the nearest one it has";
  EXPECT_EQ(t.c_cflag & (PARODD | CSTOPB | CMSPAR), static_cast<tcflag_t>(CMSPAR)) << "space parity";
  UartClose(2);
  close(master);
  close(slave);
}

} // namespace
