// The serial port interface of the kit: one set of operations forwarded to the selected driver
// (a FOSSIL or the kit's own UART driver). Nothing above this layer knows which driver runs.
#pragma once

#include <cstdint>
#include <string>

#include "doorkit/serial/line.h"

// ComDriver, and the driver slots.
constexpr uint8_t kComDriverFossil = 0, kComDriverInternal = 1;

struct ComState {
  uint8_t ComDriver = kComDriverInternal;
  uint8_t ActivePort = 1;
  uint8_t PortReady = 0;
  uint16_t InputBufferSize = 2048;
  uint16_t OutputBufferSize = 2048;
  uint16_t PortBase[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8}; // index 1..4
  uint8_t PortIrq[5] = {0, 4, 3, 4, 3};
  // The internal driver found the carrier gone while a character waited to be sent, and ended the program.
  bool CarrierLost = false;
  // The line between this interface and the driver: what the caller's bytes mean and how characters go out.
  LineDecoder Decoder;
  LineEncoder Encoder;
  uint8_t Held[2] = {}; // characters decoded and not yet taken
  uint8_t HeldCount = 0;
  uint64_t CrAt = 0;   // when the CR of the open Enter was taken (milliseconds)
  uint64_t ByteAt = 0; // when the last byte was taken from the driver, one the decoder kept back included
};
extern ComState gComState;

// What a driver provides. open returns the value for PortReady.
struct ComDriverOps {
  uint8_t (*open)(uint8_t port);
  void (*send)(uint8_t ch);
  uint8_t (*receive)();
  bool (*carrier)();
  bool (*charReady)();
  void (*lockBaud)(int32_t rate);
  void (*flushOutput)();
  void (*purgeOutput)();
  void (*close)();
  std::string (*driverName)();
};

// Puts a driver in slot kComDriverFossil or kComDriverInternal; tests install a recording driver this way.
void ComInstallDriver(uint8_t slot, const ComDriverOps* ops);
void ComResetDrivers(); // both slots back to the drivers the program was built with

// How the line speaks, for every driver: telnet (an IAC doubled out, commands skipped in) and a UTF-8 terminal.
// CR NUL, CR LF and CR alone arrive as one Enter (CR) on every line.
void ComSetLine(bool telnet, bool utf8);
// The NUL or LF of an Enter is the one waiting behind its CR when the CR is taken, or one that arrives within this
// many milliseconds of it and before anything is sent to the caller; one seen later is a key of its own (a NUL
// starts a NUL + scan-code key).
constexpr uint32_t kEnterTailMs = 20;
// Milliseconds until that time is over for the last CR taken, 0 when no Enter is open: a wait for keys that ends
// then sees what came in time as the Enter's.
uint32_t ComEnterTailLeft();
// When the last byte came from the caller's line (milliseconds), also one that made no key of its own (the LF or
// NUL of an Enter, a telnet command): what follows it within a key sequence's time belongs to the sequence.
uint64_t ComLastByteAt();

void ComUseFossil();
void ComUseInternal();
// The ports' addresses and lines as the configuration gave them (index 1..4).
void ComTakePorts(const uint16_t base[5], const uint8_t irq[5]);
void ComOpen(uint8_t port);
void ComSend(uint8_t ch);
uint8_t ComReceive();
bool ComCarrier();
bool ComCharReady();
void ComLockBaud(int32_t rate);
// What was sent goes out to the line now rather than at the driver's next look at the line.
void ComFlushOutput();
void ComPurgeOutput();
void ComClose();
std::string ComDriverName();
