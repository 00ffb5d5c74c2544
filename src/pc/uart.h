// The PC's serial hardware as a driver of its own sees it: 8250 UARTs at I/O port addresses, the two cascaded 8259
// interrupt controllers, the interrupt vectors and the processor's interrupt flag. Each UART is bound to a host
// serial device. Interrupts are delivered synchronously, whenever the program touches the hardware with
// interrupts on, turns them on, or waits here, never from a thread, so "interrupts off" means what it says.
#pragma once

#include <cstdint>
#include <string>

// The 8250's registers, as offsets from its base address.
constexpr uint16_t kUartData = 0;            // read: receive buffer; write: transmit holding (divisor low with DLAB)
constexpr uint16_t kUartInterruptEnable = 1; // divisor high with DLAB
constexpr uint16_t kUartInterruptId = 2;
constexpr uint16_t kUartLineControl = 3;
constexpr uint16_t kUartModemControl = 4;
constexpr uint16_t kUartLineStatus = 5;
constexpr uint16_t kUartModemStatus = 6;
constexpr uint16_t kUartScratch = 7;
constexpr uint16_t kUartRegisters = 8;

// Interrupt enable bits.
constexpr uint8_t kIerReceived = 0x01, kIerTransmitter = 0x02, kIerLineStatus = 0x04, kIerModemStatus = 0x08;
// Interrupt identification values: bit 0 clear while an interrupt is pending, bits 1..2 its source.
constexpr uint8_t kIirModemStatus = 0x00, kIirNone = 0x01, kIirTransmitter = 0x02, kIirReceived = 0x04,
                  kIirLineStatus = 0x06;
// Line control bits.
constexpr uint8_t kLcrWordLength = 0x03, kLcrTwoStopBits = 0x04, kLcrParity = 0x08, kLcrEvenParity = 0x10,
                  kLcrStickParity = 0x20, kLcrBreak = 0x40, kLcrDivisorLatch = 0x80;
// Modem control bits; OUT2 gates the UART's interrupt line to the controller.
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08;
// Line status bits.
constexpr uint8_t kLsrDataReady = 0x01, kLsrOverrun = 0x02, kLsrHoldingEmpty = 0x20, kLsrTransmitterEmpty = 0x40;
// Modem status bits: four deltas, then the lines themselves.
constexpr uint8_t kMsrDeltaCts = 0x01, kMsrDeltaDsr = 0x02, kMsrTrailingRing = 0x04, kMsrDeltaDcd = 0x08,
                  kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRing = 0x40, kMsrDcd = 0x80;

// The interrupt controllers' ports and commands.
constexpr uint16_t kPicPrimaryCommand = 0x20, kPicPrimaryMask = 0x21;
constexpr uint16_t kPicSecondaryCommand = 0xA0, kPicSecondaryMask = 0xA1;
constexpr uint8_t kPicEndOfInterrupt = 0x20;
constexpr uint8_t kPicReadInService = 0x0B, kPicReadRequests = 0x0A; // OCW3: what the command port reads back
constexpr uint8_t kPicCascadeIrq = 2;
// IRQ 0..7 arrive on vectors 08h.., IRQ 8..15 on vectors 70h..
constexpr uint8_t kPrimaryVectorBase = 0x08, kSecondaryVectorBase = 0x70;
// The masks a BIOS leaves: timer, keyboard and cascade enabled, every other line masked.
constexpr uint8_t kPicPrimaryMaskAtStart = 0xF8, kPicSecondaryMaskAtStart = 0xFF;

using InterruptHandler = void (*)();

// I/O port access. A port with nothing behind it reads FFh and ignores writes.
uint8_t PortRead(uint16_t port);
void PortWrite(uint16_t port, uint8_t value);

// The processor's interrupt flag; turning it on delivers what is pending.
void InterruptsOff();
void InterruptsOn();
bool InterruptsEnabled();

InterruptHandler InterruptVector(uint8_t number);
void SetInterruptVector(uint8_t number, InterruptHandler handler);

// Fits a UART at base, wired to irq (0..15; another number wires it to nothing) and bound to a host serial device,
// which is opened at the first access to the UART's registers. A device that cannot be opened is said once on the
// console (and standard error when the console is unseen); the UART then works as one with no cable: no carrier.
// Fitting again with the same device and line keeps an open device.
void UartPlug(uint16_t base, uint8_t irq, const std::string& device);
// Tests: a UART bound to a descriptor the caller keeps (a pseudo-terminal or a socket standing for the device).
void UartBind(uint16_t base, uint8_t irq, int fd);
// Tests: the carrier and clear-to-send lines the device shows from now on (a pty or socket has no modem lines of
// its own: there carrier and CTS are on while the connection lives). DSR follows the carrier.
void UartSetModemLines(uint16_t base, bool dcd, bool cts);
// The driver's waits: up to ms for input from the bound devices or room for bytes they have not taken yet, then
// interrupts are delivered. With the fake clock the wait advances the clock.
void UartWait(uint32_t ms);
// Everything as at power-on: no UART fitted, descriptors of opened devices closed, the BIOS's vectors and masks.
void UartHardwareReset();

// For tests: a hook run at the start of every UartWait (to change the modem lines while a driver waits).
struct UartTestHooks {
  void (*onWait)() = nullptr;
  int waits = 0;
};
extern UartTestHooks gUartTestHooks;
