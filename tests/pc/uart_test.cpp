// The emulated 8250s and 8259s on their own: what an empty address reads, when interrupts are delivered, the
// controllers' priorities and end-of-interrupt, the BIOS's handler of an unclaimed line, a device that is missing.
#include "pc/uart.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "pc/console.h"
#include "support/fixture.h"

namespace {

constexpr uint16_t kBase3 = 0x2F8, kBase4 = 0x3F8;

// What the test handlers saw: the lines they were called for, in order.
struct Seen {
  std::string order;
  bool acknowledge = true;
} gSeen;

// A handler of one UART's received data, as a driver would write it, that can leave out the acknowledgement.
template <uint16_t kBase, char kName>
void TakeReceived() {
  while (!(PortRead(kBase + kUartInterruptId) & kIirNone)) {
    PortRead(kBase + kUartData);
    gSeen.order += kName;
  }
  if (gSeen.acknowledge) PortWrite(kPicPrimaryCommand, kPicEndOfInterrupt);
}

class UartHardwareTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    gSeen = Seen{};
    for (int* pair : {line3, line4}) ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    UartBind(kBase3, 3, line3[0]);
    UartBind(kBase4, 4, line4[0]);
  }
  void TearDown() override {
    DoorTest::TearDown();
    for (int* pair : {line3, line4})
      for (int i : {0, 1}) close(pair[i]);
  }
  // Received-data interrupts on, OUT2 on, the line unmasked and the handler in.
  static void Arm(uint16_t base, uint8_t irq, InterruptHandler handler) {
    SetInterruptVector(static_cast<uint8_t>(kPrimaryVectorBase + irq), handler);
    PortWrite(base + kUartInterruptEnable, kIerReceived);
    PortWrite(base + kUartModemControl, kMcrDtr | kMcrRts | kMcrOut2);
    PortWrite(kPicPrimaryMask, static_cast<uint8_t>(PortRead(kPicPrimaryMask) & ~(1u << irq)));
  }
  static void Type(int fd, const char* text) {
    ASSERT_EQ(write(fd, text, std::string(text).size()), static_cast<ssize_t>(std::string(text).size()));
  }
  int line3[2] = {-1, -1}, line4[2] = {-1, -1};
};

TEST_F(UartHardwareTest, AnAddressWithNothingBehindItReadsAllOnes) {
  EXPECT_EQ(PortRead(0x3E8 + kUartLineStatus), 0xFF);
  PortWrite(0x3E8 + kUartScratch, 0x12);
  EXPECT_EQ(PortRead(0x3E8 + kUartScratch), 0xFF);
  PortWrite(kBase4 + kUartScratch, 0x12);
  EXPECT_EQ(PortRead(kBase4 + kUartScratch), 0x12) << "a fitted UART keeps it";
  EXPECT_EQ(PortRead(kPicPrimaryMask), kPicPrimaryMaskAtStart);
}

TEST_F(UartHardwareTest, NothingIsDeliveredWhileInterruptsAreOff) {
  Arm(kBase4, 4, TakeReceived<kBase4, '4'>);
  InterruptsOff();
  Type(line4[1], "ab");
  PortRead(kBase4 + kUartLineStatus);
  EXPECT_EQ(gSeen.order, "");
  InterruptsOn();
  EXPECT_EQ(gSeen.order, "44") << "both taken in one call once interrupts are on";
}

TEST_F(UartHardwareTest, ALineWaitsForItsEndOfInterrupt) {
  Arm(kBase4, 4, TakeReceived<kBase4, '4'>);
  gSeen.acknowledge = false;
  Type(line4[1], "a");
  InterruptsOn();
  Type(line4[1], "b");
  InterruptsOn();
  EXPECT_EQ(gSeen.order, "4") << "IRQ 4 is still in service";
  PortWrite(kPicPrimaryCommand, kPicReadInService);
  EXPECT_EQ(PortRead(kPicPrimaryCommand), 0x10);
  PortWrite(kPicPrimaryCommand, kPicEndOfInterrupt);
  EXPECT_EQ(gSeen.order, "44");
}

TEST_F(UartHardwareTest, TheLowerLineIsServedFirst) {
  Arm(kBase4, 4, TakeReceived<kBase4, '4'>);
  Arm(kBase3, 3, TakeReceived<kBase3, '3'>);
  InterruptsOff();
  Type(line4[1], "x");
  Type(line3[1], "y");
  InterruptsOn();
  EXPECT_EQ(gSeen.order, "34");
}

TEST_F(UartHardwareTest, OutTwoGatesTheInterruptLine) {
  Arm(kBase4, 4, TakeReceived<kBase4, '4'>);
  PortWrite(kBase4 + kUartModemControl, kMcrDtr | kMcrRts);
  Type(line4[1], "a");
  InterruptsOn();
  EXPECT_EQ(gSeen.order, "");
  EXPECT_EQ(PortRead(kBase4 + kUartLineStatus) & kLsrDataReady, kLsrDataReady);
  PortWrite(kBase4 + kUartModemControl, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_EQ(gSeen.order, "4");
}

TEST_F(UartHardwareTest, TheBiosMasksALineNobodyClaimed) {
  PortWrite(kBase4 + kUartInterruptEnable, kIerReceived);
  PortWrite(kBase4 + kUartModemControl, kMcrOut2);
  PortWrite(kPicPrimaryMask, 0x00);
  Type(line4[1], "a");
  InterruptsOn();
  EXPECT_EQ(PortRead(kPicPrimaryMask), 0x10);
  PortWrite(kPicPrimaryCommand, kPicReadInService);
  EXPECT_EQ(PortRead(kPicPrimaryCommand), 0x00) << "and acknowledged it";
}

TEST_F(UartHardwareTest, TheModemLinesAndTheirDeltas) {
  EXPECT_EQ(PortRead(kBase4 + kUartModemStatus),
            kMsrDcd | kMsrDsr | kMsrCts | kMsrDeltaDcd | kMsrDeltaDsr | kMsrDeltaCts)
      << "a socket has carrier and CTS while it lives";
  EXPECT_EQ(PortRead(kBase4 + kUartModemStatus), kMsrDcd | kMsrDsr | kMsrCts) << "deltas cleared by the read";
  UartSetModemLines(kBase4, true, false);
  EXPECT_EQ(PortRead(kBase4 + kUartModemStatus), kMsrDcd | kMsrDsr | kMsrDeltaCts);
  close(line4[1]);
  line4[1] = -1;
  EXPECT_EQ(PortRead(kBase4 + kUartModemStatus), kMsrDeltaDcd | kMsrDeltaDsr) << "the other end hung up";
}

TEST_F(UartHardwareTest, ADeviceThatCannotBeOpenedIsAUartWithoutCable) {
  UartPlug(0x3E8, 4, "/nonexistent/ttyS9");
  EXPECT_EQ(PortRead(0x3E8 + kUartModemStatus) & kMsrDcd, 0);
  EXPECT_NE(ScreenText().find("Cannot open /nonexistent/ttyS9 for the serial port at 3E8h: No such file or directory"),
            std::string::npos)
      << ConDump();
  EXPECT_EQ(PortRead(0x3E8 + kUartLineStatus) & kLsrHoldingEmpty, kLsrHoldingEmpty);
}

} // namespace
