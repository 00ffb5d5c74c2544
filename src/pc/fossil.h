// The emulated FOSSIL: the services of a resident serial driver (interrupt 14h), served over the connection the
// BBS handed over (standard input and output, a pseudo-terminal, a socket or a real serial line).
#pragma once

#include <cstdint>
#include <string>

// The registers of one call. AH selects the function; ES:DI is a plain buffer pointer here.
struct FossilRegs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint8_t* esdi = nullptr;
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
  uint8_t cl() const { return static_cast<uint8_t>(cx & 0xFF); }
};

// Interrupt 14h functions (AH).
constexpr uint8_t kFossilSetRate = 0x00;  // AL = rate code; always 8 data bits, no parity, one stop bit
constexpr uint8_t kFossilTransmit = 0x01; // AL = character; waits for room
constexpr uint8_t kFossilReceive = 0x02;  // AL = the character taken
constexpr uint8_t kFossilStatus = 0x03;   // AH and AL = the status bits below
constexpr uint8_t kFossilInit = 0x04;     // AX = kFossilSignature, BH = revision, BL = highest function
constexpr uint8_t kFossilDeinit = 0x05;
constexpr uint8_t kFossilFlushOutput = 0x08;     // waits until everything queued has gone out
constexpr uint8_t kFossilPurgeOutput = 0x09;     // discards everything queued for sending
constexpr uint8_t kFossilDriverInfo = 0x1B;      // CX = buffer size, ES:DI = buffer
constexpr uint8_t kFossilExtendedControl = 0x1E; // AL break, BH parity, BL stop bits, CH data bits, CL rate code

// Bits of the status result: the first three in AH, the other two in AL.
constexpr uint8_t kFossilStatusDataReady = 0x01;   // received data available
constexpr uint8_t kFossilStatusTxHoldEmpty = 0x20; // transmitter holding register empty
constexpr uint8_t kFossilStatusTxEmpty = 0x40;     // transmitter shift register empty as well
constexpr uint8_t kFossilStatusAlwaysSet = 0x08;   // AL bit 3, set by every driver
constexpr uint8_t kFossilStatusCarrier = 0x80;     // AL bit 7, carrier detect

// Line settings of the extended control function.
constexpr uint8_t kFossilNoBreak = 0, kFossilNoParity = 0, kFossilOneStopBit = 0, kFossilEightDataBits = 3;

constexpr uint16_t kFossilSignature = 0x1954;
constexpr uint8_t kFossilRevision = 5;
constexpr uint8_t kFossilHighestFunction = kFossilExtendedControl; // what the stand-in reports
// The driver information buffer: its size, and where in it the far pointer (offset word, then segment word) of
// the identification text starts; the stand-in's pointer.
constexpr uint8_t kFossilInfoSize = 22, kFossilInfoIdPointer = 4;
constexpr uint16_t kFossilIdSegment = 0xF055, kFossilIdOffset = 0x0000;

void Int14(FossilRegs& r);

// The text behind a far pointer of the driver's information buffer; "" for any other pointer.
std::string FossilFarText(uint16_t segment, uint16_t offset);

// Where the driver reads and writes (standard input and output unless a test binds others).
void FossilBind(int inFd, int outFd);
// Serves the connection on an inherited socket descriptor instead (a telnet line handed over by the BBS).
// Nothing changes when the descriptor is not an open socket, or is one that carries no caller (a datagram,
// listening or unconnected socket).
enum class FossilSocket { kBound, kNotASocket, kNotConnectedStream };
FossilSocket FossilBindSocket(int fd);
// Whether standard error is the caller's line itself (the same pseudo-terminal, socket or file).
bool FossilLineIsStandardError();

// For tests: how often each function was called, and the last rate programmed.
struct FossilStats {
  int calls[256] = {};
  int lastRateFunction = -1; // kFossilSetRate or kFossilExtendedControl
  int lastRateCode = -1;
};
extern FossilStats gFossilStats;
void FossilReset(); // unbound, nothing queued, carrier back

// Carrier is gone: the connection hung up or ended (also set by SIGHUP).
bool FossilCarrierLost();
