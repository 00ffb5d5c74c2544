// Forwarding of the serial operations to the selected driver, through the line's decoder and encoder: a byte
// that decodes to nothing (a telnet command, the NUL or LF of an Enter) is never reported as a waiting character.
// Where that needs a look at the next byte, it is taken from the driver and held here until it is received.
#include "doorkit/serial/com.h"

#include "doorkit/serial/fossil.h"
#include "doorkit/serial/uart.h"
#include "platform/clock.h"

ComState gComState;

namespace {

constexpr uint8_t kCr = 13;

// Until a driver is built into a slot, its port never opens.
uint8_t NoOpen(uint8_t) { return 0; }
void NoSend(uint8_t) {}
uint8_t NoReceive() { return 0; }
bool NoFlag() { return false; }
// An absent port reads all ones, carrier detect included.
bool NoCarrier() { return true; }
void NoRate(int32_t) {}
void NoAction() {}
std::string NoName() { return ""; }
constexpr ComDriverOps kNoDriver = {NoOpen, NoSend,   NoReceive, NoCarrier, NoFlag,
                                    NoRate, NoAction, NoAction,  NoAction,  NoName};

const ComDriverOps* gDrivers[kComDriverInternal + 1] = {&kFossilDriver, &kInternalDriver};

// Whether the driver's next byte surely decodes to itself (a plain line, and no CR just before it): then the
// driver's own buffer tells whether a character waits, and nothing is taken from it to find out.
bool Transparent(const LineDecoder& d) { return !d.Telnet && !d.Utf8 && !d.AfterCr; }

// A CR was just given out: what already waits behind it is decoded at once, so the NUL or LF that came with it is
// dropped however long the program takes before it looks again.
void CrTaken(ComState& c) {
  c.CrAt = ClockMillis();
  ComCharReady();
}

const ComDriverOps* Selected() {
  return gComState.ComDriver <= kComDriverInternal ? gDrivers[gComState.ComDriver] : nullptr;
}

} // namespace

void ComInstallDriver(uint8_t slot, const ComDriverOps* ops) {
  if (slot <= kComDriverInternal) gDrivers[slot] = ops ? ops : &kNoDriver;
}

void ComResetDrivers() {
  gDrivers[kComDriverFossil] = &kFossilDriver;
  gDrivers[kComDriverInternal] = &kInternalDriver;
}

void ComSetLine(bool telnet, bool utf8) {
  ComState& c = gComState;
  c.Decoder.Telnet = c.Encoder.Telnet = telnet;
  c.Decoder.Utf8 = c.Encoder.Utf8 = utf8;
}

uint64_t ComLastByteAt() { return gComState.ByteAt; }

uint32_t ComEnterTailLeft() {
  const ComState& c = gComState;
  if (!c.Decoder.AfterCr) return 0;
  const uint64_t since = ClockMillis() - c.CrAt;
  return since >= kEnterTailMs ? 1 : static_cast<uint32_t>(kEnterTailMs - since); // the look after it ends it
}

void ComUseFossil() { gComState.ComDriver = kComDriverFossil; }
void ComUseInternal() { gComState.ComDriver = kComDriverInternal; }

void ComTakePorts(const uint16_t base[5], const uint8_t irq[5]) {
  for (int port = 1; port <= 4; ++port) {
    gComState.PortBase[port] = base[port];
    gComState.PortIrq[port] = irq[port];
  }
}

void ComOpen(uint8_t port) {
  gComState.ActivePort = port;
  const ComDriverOps* d = Selected();
  gComState.PortReady = d ? d->open(port) : 0;
}

void ComSend(uint8_t ch) {
  const ComDriverOps* d = Selected();
  if (!d) return;
  // The program answers the Enter: what the caller sends from now on, having seen that, is a key of its own. What
  // has come meanwhile is still the Enter's.
  ComState& c = gComState;
  if (c.Decoder.AfterCr && c.HeldCount == 0 && !ComCharReady()) LineEndEnter(c.Decoder);
  uint8_t bytes[3];
  int n = LineEncode(gComState.Encoder, ch, bytes);
  for (int i = 0; i < n; ++i) d->send(bytes[i]);
}

uint8_t ComReceive() {
  ComState& c = gComState;
  if (c.HeldCount == 0) {
    const ComDriverOps* d = Selected();
    if (!d) return 0;
    if (Transparent(c.Decoder)) {
      uint8_t ch = d->receive(); // 0 when nothing waits, as the driver has it
      c.ByteAt = ClockMillis();
      LineDecode(c.Decoder, ch, c.Held); // it comes out as itself; the decoder only notes a CR
      if (c.Decoder.AfterCr) CrTaken(c);
      return ch;
    }
    if (!ComCharReady()) return 0;
  }
  uint8_t ch = c.Held[0];
  c.Held[0] = c.Held[1];
  --c.HeldCount;
  if (ch == kCr && c.HeldCount == 0 && c.Decoder.AfterCr) CrTaken(c);
  return ch;
}

bool ComCarrier() {
  const ComDriverOps* d = Selected();
  return d ? d->carrier() : false;
}

bool ComCharReady() {
  ComState& c = gComState;
  if (c.HeldCount > 0) return true;
  const ComDriverOps* d = Selected();
  if (!d) return false;
  // What is first seen after the Enter's time is a key of its own.
  if (c.Decoder.AfterCr && ClockMillis() - c.CrAt > kEnterTailMs) LineEndEnter(c.Decoder);
  if (Transparent(c.Decoder)) return d->charReady();
  while (c.HeldCount == 0 && d->charReady()) {
    c.HeldCount = static_cast<uint8_t>(LineDecode(c.Decoder, d->receive(), c.Held));
    c.ByteAt = ClockMillis();
  }
  return c.HeldCount > 0;
}

void ComLockBaud(int32_t rate) {
  if (const ComDriverOps* d = Selected()) d->lockBaud(rate);
}

void ComFlushOutput() {
  if (const ComDriverOps* d = Selected()) d->flushOutput();
}

void ComPurgeOutput() {
  gComState.Encoder.EscapeState = 0; // what was cut off is gone with the rest
  if (const ComDriverOps* d = Selected()) d->purgeOutput();
}

void ComClose() {
  if (const ComDriverOps* d = Selected()) d->close();
}

std::string ComDriverName() {
  const ComDriverOps* d = Selected();
  return d ? d->driverName() : "";
}
