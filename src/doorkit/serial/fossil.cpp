// The FOSSIL driver interface: thin calls of interrupt 14h with DX = the FOSSIL port number (COM1 is 0).
#include "doorkit/serial/fossil.h"

#include "doorkit/serial/com.h"
#include "pc/console.h"
#include "pc/fossil.h"

namespace {

FossilRegs Call(uint8_t function, uint16_t axLow = 0) {
  FossilRegs r;
  r.ax = static_cast<uint16_t>((function << 8) | axLow);
  r.dx = static_cast<uint16_t>(gComState.ActivePort - 1);
  return r;
}

uint8_t Open(uint8_t) {
  FossilRegs de = Call(kFossilDeinit);
  Int14(de);
  FossilRegs in = Call(kFossilInit);
  Int14(in);
  return in.ax == kFossilSignature ? in.bl() : 0;
}

void Send(uint8_t ch) {
  FossilRegs r = Call(kFossilTransmit, ch);
  Int14(r);
}

void FlushOutput() {
  FossilRegs r = Call(kFossilFlushOutput);
  Int14(r);
}

bool CharReady() {
  FossilRegs r = Call(kFossilStatus);
  Int14(r);
  return (r.ah() & kFossilStatusDataReady) != 0;
}

uint8_t Receive() {
  if (!CharReady()) return 0;
  FossilRegs r = Call(kFossilReceive);
  Int14(r);
  return r.al();
}

bool Carrier() {
  FossilRegs r = Call(kFossilStatus);
  Int14(r);
  return (r.al() & kFossilStatusCarrier) != 0;
}

void LockBaud(int32_t rate) {
  // A driver that offers the extended control function gets the rate through it.
  bool extended = gComState.PortReady >= kFossilExtendedControl;
  if (extended) {
    FossilRegs r = Call(kFossilExtendedControl, kFossilNoBreak);
    r.bx = static_cast<uint16_t>((kFossilNoParity << 8) | kFossilOneStopBit);
    r.cx = static_cast<uint16_t>((kFossilEightDataBits << 8) | FossilExtendedRateCode(rate));
    Int14(r);
  } else {
    FossilRegs r = Call(kFossilSetRate, FossilStandardRateCode(rate));
    Int14(r);
  }
  ConWriteLn("Locking baudrate at " + std::to_string(rate) +
             (extended ? " using eXtended fossil" : " using standard fossil"));
}

void Purge() {
  FossilRegs r = Call(kFossilPurgeOutput);
  Int14(r);
}

void Close() {
  FossilRegs r = Call(kFossilDeinit);
  Int14(r);
}

std::string Name() {
  uint8_t info[kFossilInfoSize] = {};
  FossilRegs r = Call(kFossilDriverInfo);
  r.cx = sizeof info;
  r.esdi = info;
  Int14(r);
  const uint8_t* id = info + kFossilInfoIdPointer;
  uint16_t offset = static_cast<uint16_t>(id[0] | (id[1] << 8));
  uint16_t segment = static_cast<uint16_t>(id[2] | (id[3] << 8));
  std::string text = FossilFarText(segment, offset);
  return text.size() > 255 ? text.substr(0, 255) : text;
}

} // namespace

const ComDriverOps kFossilDriver = {Open, Send, Receive, Carrier, CharReady, LockBaud, FlushOutput, Purge, Close, Name};

// The standard function's AL: the rate in bits 7..5, and 03h in the low bits for 8 data bits, no parity and one
// stop bit. A rate without a code gets the one of 19200.
uint8_t FossilStandardRateCode(int32_t rate) {
  switch (rate) {
    case 300: return 0x43;
    case 1200: return 0x83;
    case 2400: return 0xA3;
    case 4800: return 0xC3;
    case 9600: return 0xE3;
    case 19200: return 0x03;
    case 38400: return 0x23;
    default: return 0x03;
  }
}

// The extended control function's CL; 0 for a rate without a code.
uint8_t FossilExtendedRateCode(int32_t rate) {
  switch (rate) {
    case 300: return 2;
    case 1200: return 4;
    case 2400: return 5;
    case 4800: return 6;
    case 9600: return 7;
    case 19200: return 8;
    case 28800: return 0x80;
    case 38400: return 0x81;
    case 57600: return 0x82;
    case 76800: return 0x83;
    case 115200: return 0x84;
    default: return 0;
  }
}
