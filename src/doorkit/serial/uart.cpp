// The internal UART driver. The handler owns the input ring's write index and the output ring's read index, the
// door the other two; every operation that reads or changes an index or the status runs with interrupts off,
// except the waiting loop of write character, which only reads the status.
#include "doorkit/serial/uart.h"

#include <cmath>
#include <cstdlib>

#include "doorkit/serial/com.h"
#include "platform/clock.h"
#include "platform/process.h"

UartDriverState gUartDriver;

namespace {

constexpr uint8_t kOpenInterrupts = kIerReceived | kIerLineStatus | kIerModemStatus; // 0Dh
constexpr uint8_t kOpenModemControl = kMcrDtr | kMcrRts | kMcrOut2;                  // 0Bh
constexpr uint32_t kWaitSliceMs = 10;
// How long closing waits for what is still queued to go out (the caller's farewell) before it gives up.
constexpr uint32_t kCloseDrainMs = 3000;

bool Valid(uint8_t port) { return port >= 1 && port <= 4; }

UartPort* OpenPort(uint8_t port) {
  if (!Valid(port) || !gUartDriver.Ports[port].Open) return nullptr;
  return &gUartDriver.Ports[port];
}

// A port not opened yet is found at the serial layer's table.
uint16_t BaseOf(uint8_t port) {
  const UartPort& p = gUartDriver.Ports[port];
  return p.Open ? p.Base : gComState.PortBase[port];
}

uint8_t VectorOf(uint8_t irq) {
  return static_cast<uint8_t>(irq >= 8 ? kSecondaryVectorBase + irq - 8 : kPrimaryVectorBase + irq);
}

// Reading these clears whatever the UART still holds pending.
void ReadPendingConditions(uint16_t base) {
  PortRead(base + kUartModemStatus);
  PortRead(base + kUartLineStatus);
  PortRead(base + kUartData);
  PortRead(base + kUartInterruptId);
}

void ClearInput(UartPort& p) {
  p.InWrite = p.InRead = 0;
  p.Status = static_cast<uint8_t>((p.Status & ~(kUartInputFull | kUartInputLost)) | kUartInputEmpty);
  ReadPendingConditions(p.Base);
}

void ClearOutput(UartPort& p) {
  p.OutWrite = p.OutRead = 0;
  p.Status = static_cast<uint8_t>((p.Status & ~(kUartOutputFull | kUartOutputLost)) | kUartOutputEmpty);
  PortRead(p.Base + kUartInterruptId);
  PortRead(p.Base + kUartModemStatus);
  PortRead(p.Base + kUartLineStatus);
}

// The transmitter interrupt off and back as it was: a UART raises it again when it is enabled with the holding
// register free, so nothing queued waits for an interrupt that already went by.
void RetriggerTransmitter(uint16_t base) {
  uint8_t ier = PortRead(base + kUartInterruptEnable);
  PortWrite(base + kUartInterruptEnable, static_cast<uint8_t>(ier & ~kIerTransmitter));
  PortWrite(base + kUartInterruptEnable, ier);
}

void ServeModemStatus(UartPort& p) {
  PortRead(p.Base + kUartModemStatus);
  uint8_t ier = PortRead(p.Base + kUartInterruptEnable);
  if (p.Status & kUartOutputEmpty)
    ier = static_cast<uint8_t>(ier & ~kIerTransmitter);
  else
    ier |= kIerTransmitter;
  PortWrite(p.Base + kUartInterruptEnable, ier);
}

void ServeReceived(UartPort& p) {
  uint8_t ch = PortRead(p.Base + kUartData);
  p.Status &= static_cast<uint8_t>(~kUartInputEmpty);
  if (p.Status & kUartInputFull) {
    p.Status |= kUartInputLost;
  } else {
    p.InWrite = static_cast<uint16_t>((p.InWrite + 1) % p.InSize);
    p.InBuffer[p.InWrite] = ch;
    if (p.InWrite == p.InRead) p.Status |= kUartInputFull;
  }
  RetriggerTransmitter(p.Base);
}

void ServeTransmitter(UartPort& p) {
  if (!(p.Status & kUartOutputEmpty)) {
    p.OutRead = static_cast<uint16_t>((p.OutRead + 1) % p.OutSize);
    PortWrite(p.Base + kUartData, p.OutBuffer[p.OutRead]);
    if (p.OutRead == p.OutWrite) p.Status |= kUartOutputEmpty;
  }
  p.Status &= static_cast<uint8_t>(~(kUartOutputFull | kUartOutputLost));
  ServeModemStatus(p);
}

bool AnyOtherOpenOn(uint8_t port, uint8_t irq) {
  for (uint8_t q = 1; q <= 4; ++q)
    if (q != port && gUartDriver.Ports[q].Open && gUartDriver.Ports[q].Irq == irq) return true;
  return false;
}

bool AnyOtherOpenOnSecondary(uint8_t port) {
  for (uint8_t q = 1; q <= 4; ++q)
    if (q != port && gUartDriver.Ports[q].Open && gUartDriver.Ports[q].Irq >= 8) return true;
  return false;
}

} // namespace

uint16_t UartDivisor(int32_t rate) {
  if (rate < 300) rate = 300;
  if (rate > 115200) rate = 115200;
  return static_cast<uint16_t>(std::lround(2304.0 / (static_cast<double>(rate) / 50.0)));
}

uint8_t UartLineControl(uint8_t dataBits, char parity, uint8_t stopBits) {
  uint8_t parityCode = 0x00;
  switch (parity) {
    case 'E':
    case 'e': parityCode = 0x18; break;
    case 'O':
    case 'o': parityCode = 0x08; break;
    case 'M':
    case 'm': parityCode = 0x28; break;
    case 'S':
    case 's': parityCode = 0x38; break;
    default: break; // 'N' and anything else: no parity
  }
  uint8_t stopCode = stopBits == 2 ? kLcrTwoStopBits : 0;
  uint8_t dataCode = dataBits >= 5 && dataBits <= 8 ? static_cast<uint8_t>(dataBits - 5) : 3;
  return static_cast<uint8_t>(parityCode + stopCode + dataCode);
}

bool UartOpen(uint8_t port, uint16_t inputSize, uint16_t outputSize) {
  if (!Valid(port) || gUartDriver.Ports[port].Open) return false;
  UartDriverState& d = gUartDriver;
  UartPort& p = d.Ports[port];
  const uint16_t base = gComState.PortBase[port];
  const uint8_t irq = gComState.PortIrq[port];
  // There is no vector or mask bit for a line beyond 15, and rings of no bytes hold nothing.
  if (irq > 15 || inputSize == 0 || outputSize == 0) return false;
  d.SecondaryInUse = false;
  // A port on the secondary controller that is still open needs its acknowledgement as much as this one.
  d.SecondaryAcknowledge = AnyOtherOpenOnSecondary(port);

  InterruptsOff();
  d.SavedInterruptEnable = PortRead(base + kUartInterruptEnable);
  PortWrite(base + kUartInterruptEnable, kOpenInterrupts); // the transmitter's only while something waits to go
  ReadPendingConditions(base);
  const uint8_t vector = VectorOf(irq);
  if (irq >= 8) {
    d.SecondaryInUse = true;
    d.SecondaryAcknowledge = true; // also when another port on this line put the handler in already
    if (InterruptVector(vector) != UartInterruptHandler) {
      d.SavedVectors[irq] = InterruptVector(vector);
      SetInterruptVector(vector, UartInterruptHandler);
      PortWrite(kPicPrimaryMask, static_cast<uint8_t>(PortRead(kPicPrimaryMask) & ~(1u << kPicCascadeIrq)));
      PortWrite(kPicSecondaryMask, static_cast<uint8_t>(PortRead(kPicSecondaryMask) & ~(1u << (irq - 8))));
    }
  } else if (InterruptVector(vector) != UartInterruptHandler) {
    d.SavedVectors[irq] = InterruptVector(vector);
    SetInterruptVector(vector, UartInterruptHandler);
    PortWrite(kPicPrimaryMask, static_cast<uint8_t>(PortRead(kPicPrimaryMask) & ~(1u << irq)));
  }
  PortWrite(base + kUartModemControl, kOpenModemControl); // OUT2 lets the UART's interrupt reach the controller

  p.Base = base;
  p.Irq = irq;
  p.InBuffer.assign(inputSize, 0);
  p.OutBuffer.assign(outputSize, 0);
  p.InSize = inputSize;
  p.OutSize = outputSize;
  // Fresh rings hold nothing: indices left from before a close would hand out bytes that were never received.
  p.InWrite = p.InRead = p.OutWrite = p.OutRead = 0;
  p.Status = kUartInputEmpty | kUartOutputEmpty;
  p.Open = true;
  InterruptsOn();
  return true;
}

void UartClose(uint8_t port) {
  UartPort* p = OpenPort(port);
  if (!p) return;
  UartDriverState& d = gUartDriver;
  InterruptsOff();
  PortWrite(p->Base + kUartInterruptEnable, d.SavedInterruptEnable);
  p->Open = false;
  if (!AnyOtherOpenOn(port, p->Irq)) {
    if (p->Irq >= 8)
      PortWrite(kPicSecondaryMask, static_cast<uint8_t>(PortRead(kPicSecondaryMask) | (1u << (p->Irq - 8))));
    else
      PortWrite(kPicPrimaryMask, static_cast<uint8_t>(PortRead(kPicPrimaryMask) | (1u << p->Irq)));
    SetInterruptVector(VectorOf(p->Irq), d.SavedVectors[p->Irq]);
  }
  ReadPendingConditions(p->Base);
  // The modem control register stays as it is: DTR remains on and the caller is not hung up.
  std::vector<uint8_t>().swap(p->InBuffer);
  std::vector<uint8_t>().swap(p->OutBuffer);
  p->InSize = p->OutSize = 0;
  InterruptsOn();
}

void UartCloseAll() {
  for (uint8_t port = 1; port <= 4; ++port) UartClose(port);
}

void UartSetLine(uint8_t port, int32_t rate, uint8_t dataBits, char parity, uint8_t stopBits) {
  UartPort* p = OpenPort(port);
  if (!p) return;
  const uint16_t base = p->Base;
  InterruptsOff();
  uint16_t divisor = UartDivisor(rate);
  uint8_t format = UartLineControl(dataBits, parity, stopBits);
  PortRead(base + kUartLineStatus);
  PortRead(base + kUartData);
  PortWrite(base + kUartLineControl, format);
  PortWrite(base + kUartLineControl, PortRead(base + kUartLineControl) | kLcrDivisorLatch);
  PortWrite(base + kUartData, static_cast<uint8_t>(divisor & 0xFF));
  PortWrite(base + kUartInterruptEnable, static_cast<uint8_t>(divisor >> 8));
  PortWrite(base + kUartLineControl, static_cast<uint8_t>(PortRead(base + kUartLineControl) & ~kLcrDivisorLatch));
  ReadPendingConditions(base);
  PortWrite(base + kUartModemControl, kOpenModemControl);
  ClearInput(*p);
  ClearOutput(*p);
  PortWrite(kPicPrimaryCommand, kPicEndOfInterrupt);
  if (gUartDriver.SecondaryInUse) PortWrite(kPicSecondaryCommand, kPicEndOfInterrupt);
  InterruptsOn();
}

void UartClear(uint8_t port, char which) {
  UartPort* p = OpenPort(port);
  if (!p) return;
  InterruptsOff();
  if (which == 'I' || which == 'i' || which == 'B' || which == 'b') ClearInput(*p);
  if (which == 'O' || which == 'o' || which == 'B' || which == 'b') ClearOutput(*p);
  InterruptsOn();
}

uint16_t UartFreeSpace(uint8_t port, char which) {
  UartPort* p = OpenPort(port);
  if (!p) return 0;
  bool input = which == 'I' || which == 'i';
  if (!input && which != 'O' && which != 'o') return 0;
  InterruptsOff();
  uint16_t size = input ? p->InSize : p->OutSize;
  uint16_t write = input ? p->InWrite : p->OutWrite;
  uint16_t read = input ? p->InRead : p->OutRead;
  // A full ring has its indices equal, as an empty one does: the status tells them apart.
  uint16_t free;
  if (p->Status & (input ? kUartInputFull : kUartOutputFull))
    free = 0;
  else if (write >= read)
    free = static_cast<uint16_t>(size - (write - read));
  else
    free = static_cast<uint16_t>(read - write);
  InterruptsOn();
  return free;
}

uint8_t UartReadChar(uint8_t port) {
  UartPort* p = OpenPort(port);
  if (!p) return 0;
  InterruptsOff();
  uint8_t ch = 0;
  if (!(p->Status & kUartInputEmpty)) {
    p->InRead = static_cast<uint16_t>((p->InRead + 1) % p->InSize);
    ch = p->InBuffer[p->InRead];
    p->Status &= static_cast<uint8_t>(~(kUartInputFull | kUartInputLost));
    if (p->InRead == p->InWrite) p->Status |= kUartInputEmpty;
  }
  InterruptsOn();
  return ch;
}

void UartWriteChar(uint8_t port, uint8_t ch) {
  UartPort* p = OpenPort(port);
  if (!p) return;
  while (p->Status & (kUartOutputFull | kUartOutputLost)) UartWait(kWaitSliceMs); // the handler makes room
  InterruptsOff();
  p->OutWrite = static_cast<uint16_t>((p->OutWrite + 1) % p->OutSize);
  p->OutBuffer[p->OutWrite] = ch;
  if (p->OutWrite == p->OutRead) p->Status |= kUartOutputFull;
  PortWrite(p->Base + kUartInterruptEnable, PortRead(p->Base + kUartInterruptEnable) | kIerTransmitter);
  p->Status &= static_cast<uint8_t>(~kUartOutputEmpty);
  InterruptsOn();
}

bool UartCtsOff(uint8_t port) { return Valid(port) && !(PortRead(BaseOf(port) + kUartModemStatus) & kMsrCts); }

bool UartTransmitterBusy(uint8_t port) {
  return Valid(port) && !(PortRead(BaseOf(port) + kUartLineStatus) & kLsrHoldingEmpty);
}

bool UartCarrier(uint8_t port) { return Valid(port) && (PortRead(BaseOf(port) + kUartModemStatus) & kMsrDcd); }

// Serves every open port until none has anything pending, then acknowledges the controllers.
void UartInterruptHandler() {
  UartDriverState& d = gUartDriver;
  for (;;) {
    UartPort* served = nullptr;
    for (uint8_t port = 1; port <= 4 && !served; ++port) {
      UartPort& p = d.Ports[port];
      if (!p.Open) continue;
      uint8_t id = PortRead(p.Base + kUartInterruptId);
      if (id & kIirNone) continue;
      served = &p;
      switch (id & kIirLineStatus) {
        case kIirReceived: ServeReceived(p); break;
        case kIirTransmitter: ServeTransmitter(p); break;
        case kIirModemStatus: ServeModemStatus(p); break;
        default: // kIirLineStatus
          PortRead(p.Base + kUartLineStatus);
          RetriggerTransmitter(p.Base);
          break;
      }
    }
    if (!served) break;
  }
  PortWrite(kPicPrimaryCommand, kPicEndOfInterrupt);
  if (d.SecondaryAcknowledge) PortWrite(kPicSecondaryCommand, kPicEndOfInterrupt);
}

void UartDriverReset() { gUartDriver = UartDriverState{}; }

// The internal driver's column of the port interface.
namespace {

bool gCloseAtEndInstalled = false;

// What is still queued goes out first, while the caller is there to get it, for a bounded time.
void DrainOutput(uint8_t port) {
  uint64_t end = ClockMillis() + kCloseDrainMs;
  for (;;) {
    const UartPort* p = OpenPort(port);
    if (!p) return;
    bool queued = !(p->Status & kUartOutputEmpty) || !(PortRead(p->Base + kUartLineStatus) & kLsrTransmitterEmpty);
    if (!queued || !UartCarrier(port) || ClockMillis() >= end) return;
    UartWait(kWaitSliceMs);
  }
}

void DrainAndCloseAll() {
  for (uint8_t port = 1; port <= 4; ++port) DrainOutput(port);
  UartCloseAll();
}

uint8_t Open(uint8_t port) {
  UartCloseAll();
  if (!UartOpen(port, gComState.InputBufferSize, gComState.OutputBufferSize)) return 0;
  // At the end of the program, after the exit procedures said goodbye, the handler and vectors are given back.
  if (!gCloseAtEndInstalled) {
    gCloseAtEndInstalled = true;
    std::atexit(DrainAndCloseAll);
  }
  return 1;
}

bool Carrier() { return UartCarrier(gComState.ActivePort); }

// CTS held off by the modem, or a transmitter still busy, holds the character back for as long as the carrier
// lasts; a lost carrier (or the system ending the door) ends the program, noted for the kit's exit handler.
void Send(uint8_t ch) {
  const uint8_t port = gComState.ActivePort;
  while (UartCtsOff(port) || UartTransmitterBusy(port)) {
    if (!Carrier() || ProcessEndSignalled()) {
      gComState.CarrierLost = true;
      ProgramEnd(0);
    }
    UartWait(kWaitSliceMs);
  }
  UartWriteChar(port, ch);
}

uint8_t Receive() { return UartReadChar(gComState.ActivePort); }

bool CharReady() {
  const uint8_t port = gComState.ActivePort;
  return OpenPort(port) && UartFreeSpace(port, 'I') != gUartDriver.Ports[port].InSize;
}

void LockBaud(int32_t rate) { UartSetLine(gComState.ActivePort, rate, 8, 'N', 1); }

// The interrupts send the buffer out as the line takes it; nothing here waits for a slow line.
void FlushOutput() {}

void Purge() { UartClear(gComState.ActivePort, 'O'); }

void Close() { DrainAndCloseAll(); }

std::string Name() { return ""; }

} // namespace

const ComDriverOps kInternalDriver = {Open,     Send,        Receive, Carrier, CharReady,
                                      LockBaud, FlushOutput, Purge,   Close,   Name};
