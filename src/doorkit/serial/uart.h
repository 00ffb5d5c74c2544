// The kit's own serial driver: for each of COM1..COM4 an input and an output ring buffer that one interrupt
// handler, serving every open port, fills from the UART and empties into it.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/uart.h"

// Bits of a port's status.
constexpr uint8_t kUartInputEmpty = 0x01;
constexpr uint8_t kUartInputFull = 0x02;
constexpr uint8_t kUartOutputEmpty = 0x04;
constexpr uint8_t kUartOutputFull = 0x08;
constexpr uint8_t kUartInputLost = 0x10;  // a received character was dropped: the input buffer was full
constexpr uint8_t kUartOutputLost = 0x20; // a character to send was dropped: the output buffer was full

struct UartPort {
  uint16_t Base = 0;
  uint8_t Irq = 0;
  bool Open = false;
  std::vector<uint8_t> InBuffer, OutBuffer; // allocated at open, freed at close
  uint16_t InSize = 0, OutSize = 0;
  // The handler stores at InWrite + 1 and readers take at InRead + 1, both wrapping at the size; the same for the
  // output ring with the roles turned round.
  uint16_t InWrite = 0, InRead = 0;
  uint16_t OutWrite = 0, OutRead = 0;
  uint8_t Status = kUartInputEmpty | kUartOutputEmpty;
};

struct UartDriverState {
  UartPort Ports[5];                      // 1..4
  InterruptHandler SavedVectors[16] = {}; // per IRQ: the vector found before the handler went in
  bool SecondaryInUse = false;
  bool SecondaryAcknowledge = false; // the handler also acknowledges the secondary controller
  uint8_t SavedInterruptEnable = 0;  // the interrupt enable register as the last open found it
};
extern UartDriverState gUartDriver;

// Every operation does nothing (false or 0) for a port outside 1..4, and all but the three line tests nothing for
// a port that is not open.
bool UartOpen(uint8_t port, uint16_t inputSize, uint16_t outputSize);
void UartClose(uint8_t port);
void UartCloseAll();
void UartSetLine(uint8_t port, int32_t rate, uint8_t dataBits, char parity, uint8_t stopBits);
void UartClear(uint8_t port, char which);         // 'I' input, 'O' output, 'B' both, in either case
uint16_t UartFreeSpace(uint8_t port, char which); // 'I' or 'O'
uint8_t UartReadChar(uint8_t port);               // 0 when the input buffer is empty
void UartWriteChar(uint8_t port, uint8_t ch);     // waits while the output buffer is full
bool UartCtsOff(uint8_t port);
bool UartTransmitterBusy(uint8_t port);
bool UartCarrier(uint8_t port);

// The divisor latch value and the line control value of a line setting.
uint16_t UartDivisor(int32_t rate);
uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits);

void UartInterruptHandler();
void UartDriverReset();

struct ComDriverOps;
extern const ComDriverOps kInternalDriver;
