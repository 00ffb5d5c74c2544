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

constexpr uint16_t kFossilSignature = 0x1954;
constexpr uint8_t kFossilHighestFunction = 0x1E;
// The far pointer of the identification text in the information buffer.
constexpr uint16_t kFossilIdSegment = 0xF055, kFossilIdOffset = 0x0000;

void Int14(FossilRegs& r);

// The text behind a far pointer of the driver's information buffer; "" for any other pointer.
std::string FossilFarText(uint16_t segment, uint16_t offset);

// Where the driver reads and writes (standard input and output unless a test binds others).
void FossilBind(int inFd, int outFd);

// For tests: how often each function was called, and the last rate programmed.
struct FossilStats {
  int calls[256] = {};
  int lastRateFunction = -1; // 0x00 or 0x1E
  int lastRateCode = -1;
};
extern FossilStats gFossilStats;
void FossilReset(); // unbound, nothing queued, carrier back

// Carrier is gone: the connection hung up or ended (also set by SIGHUP).
bool FossilCarrierLost();
