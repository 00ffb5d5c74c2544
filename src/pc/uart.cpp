// The 8250 UARTs and the 8259 interrupt controllers. A UART moves what the program writes to its holding register
// onto "the line": the bytes its host device has not taken yet. Bytes read from the device wait on the line too,
// and the receive buffer takes the next of them as soon as the program has read the one before, so a flood is
// lost in the driver's buffers, as on the PC, and never backs up into the device. The device is read, written and
// sampled without blocking at every delivery point; an interrupt line is asserted while its UART has a pending,
// enabled condition and OUT2 is on, and the controllers deliver in fully nested priority until an end-of-interrupt.
#include "pc/uart.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/console.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/process.h"

UartTestHooks gUartTestHooks;

namespace {

constexpr int kMaxUarts = 8;
constexpr size_t kLineBytes = 4096;
// A handler that leaves its line asserted is called again, at most this often per delivery point.
constexpr int kDeliveriesPerService = 64;
constexpr uint32_t kExitFlushMs = 2000;

struct Uart {
  bool fitted = false;
  uint16_t base = 0;
  uint8_t irq = 0xFF;
  std::string device; // empty when a test bound a descriptor
  int fd = -1;
  bool ownsFd = false;
  bool tried = false; // the device was opened, or refused
  bool hungUp = false;
  bool isTerminal = false, isSocket = false, hasModemLines = false;
  bool linesSet = false, setDcd = true, setCts = true;
  bool writeWatched = false;

  uint8_t receive = 0;
  bool dataReady = false;
  uint8_t lineErrors = 0;
  uint8_t interruptEnable = 0;
  uint8_t lineControl = 0x03;
  uint8_t modemControl = 0;
  uint8_t scratch = 0;
  uint16_t divisor = 12;
  uint8_t lines = 0;  // CTS, DSR, RI and DCD as last sampled, in their modem status bits
  uint8_t deltas = 0; // modem status bits 0..3 since the last read
  bool holdingEmptyEvent = false;

  bool settingsChanged = false; // line control or divisor written since the device last got them
  bool settingsApplied = false;
  uint16_t appliedDivisor = 0;
  uint8_t appliedLineControl = 0;
  uint8_t appliedModemLines = 0xFF;

  uint8_t in[kLineBytes] = {};
  size_t inHead = 0, inCount = 0;
  uint8_t out[kLineBytes] = {};
  size_t outCount = 0;
};

struct Pic {
  uint8_t mask = 0xFF;
  uint8_t inService = 0;
  bool readInService = false;
};

void BiosIrqHandler();

constexpr std::array<InterruptHandler, 256> BiosVectors() {
  std::array<InterruptHandler, 256> v{};
  for (int i = 0; i < 8; ++i) {
    v[kPrimaryVectorBase + i] = BiosIrqHandler;
    v[kSecondaryVectorBase + i] = BiosIrqHandler;
  }
  return v;
}

struct Machine {
  Uart uarts[kMaxUarts];
  Pic primary{kPicPrimaryMaskAtStart};
  Pic secondary{kPicSecondaryMaskAtStart};
  bool interruptsOn = true;
  bool inHandler = false;
  int servingIrq = -1;
  std::array<InterruptHandler, 256> vectors = BiosVectors();
  bool exitFlushInstalled = false;
};
Machine gMachine;

void EndOfInterrupt(Pic& pic) {
  for (int i = 0; i < 8; ++i)
    if (pic.inService & (1u << i)) {
      pic.inService = static_cast<uint8_t>(pic.inService & ~(1u << i));
      return;
    }
}

// The BIOS's handler of a line nobody claimed: it masks the line so that it cannot call again, and acknowledges.
void BiosIrqHandler() {
  Machine& m = gMachine;
  if (m.servingIrq >= 8) {
    m.secondary.mask = static_cast<uint8_t>(m.secondary.mask | (1u << (m.servingIrq - 8)));
    EndOfInterrupt(m.secondary);
  } else if (m.servingIrq >= 0) {
    m.primary.mask = static_cast<uint8_t>(m.primary.mask | (1u << m.servingIrq));
  }
  EndOfInterrupt(m.primary);
}

Uart* UartAt(uint16_t port) {
  for (Uart& u : gMachine.uarts)
    if (u.fitted && port >= u.base && port < u.base + kUartRegisters) return &u;
  return nullptr;
}

Uart* UartWithBase(uint16_t base) {
  for (Uart& u : gMachine.uarts)
    if (u.fitted && u.base == base) return &u;
  return nullptr;
}

bool Connected(const Uart& u) { return u.fd >= 0 && !u.hungUp; }

void WatchWrites(Uart& u, bool on) {
  if (u.writeWatched == on || !Connected(u)) return;
  u.writeWatched = on;
  EventsWatchFd(u.fd, on);
}

void HangUp(Uart& u) {
  if (u.hungUp) return;
  u.hungUp = true;
  u.writeWatched = false;
  u.outCount = 0;
  EventsUnwatchFd(u.fd); // a hung-up descriptor stays readable for ever
}

void SampleLines(Uart& u) {
  uint8_t lines = 0;
  if (Connected(u)) {
    if (u.linesSet) {
      lines = static_cast<uint8_t>((u.setDcd ? kMsrDcd | kMsrDsr : 0) | (u.setCts ? kMsrCts : 0));
    } else if (u.hasModemLines) {
      int m = 0;
      if (ioctl(u.fd, TIOCMGET, &m) == 0)
        lines = static_cast<uint8_t>(((m & TIOCM_CTS) ? kMsrCts : 0) | ((m & TIOCM_DSR) ? kMsrDsr : 0) |
                                     ((m & TIOCM_RNG) ? kMsrRing : 0) | ((m & TIOCM_CAR) ? kMsrDcd : 0));
      else
        HangUp(u); // the device went away (a USB adapter pulled out)
    } else {
      lines = kMsrDcd | kMsrDsr | kMsrCts; // a connection without modem lines: carrier while it lives
    }
  }
  uint8_t changed = lines ^ u.lines;
  if (changed & kMsrCts) u.deltas |= kMsrDeltaCts;
  if (changed & kMsrDsr) u.deltas |= kMsrDeltaDsr;
  if (changed & kMsrDcd) u.deltas |= kMsrDeltaDcd;
  if ((u.lines & kMsrRing) && !(lines & kMsrRing)) u.deltas |= kMsrTrailingRing;
  u.lines = lines;
}

void Feed(Uart& u) {
  if (u.dataReady || u.inCount == 0) return;
  u.receive = u.in[u.inHead++];
  --u.inCount;
  u.dataReady = true;
}

void Flush(Uart& u) {
  if (!Connected(u) || u.outCount == 0) return;
  bool wasFull = u.outCount == kLineBytes;
  ssize_t n = u.isSocket ? send(u.fd, u.out, u.outCount, MSG_NOSIGNAL) : write(u.fd, u.out, u.outCount);
  if (n > 0) {
    u.outCount -= static_cast<size_t>(n);
    std::memmove(u.out, u.out + n, u.outCount);
  } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    HangUp(u); // EPIPE, EIO: the other end is gone
    return;
  }
  if (wasFull && u.outCount < kLineBytes) u.holdingEmptyEvent = true; // the holding register is free again
  WatchWrites(u, u.outCount > 0);
}

void ApplyLineSettings(Uart& u);

// Catches up with the device: its line settings, what it took, what arrived, its modem lines.
void Pump(Uart& u) {
  if (u.settingsChanged && !(u.lineControl & kLcrDivisorLatch)) ApplyLineSettings(u);
  if (Connected(u)) {
    Flush(u);
    // Right after a wait that saw nothing on the device there is nothing to read.
    if (Connected(u) && u.inCount == 0 && !EventsFdQuiet(u.fd)) {
      ssize_t n = read(u.fd, u.in, kLineBytes);
      if (n > 0) {
        u.inHead = 0;
        u.inCount = static_cast<size_t>(n);
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        HangUp(u);
      }
    }
    Feed(u);
  }
  SampleLines(u);
}

uint8_t PendingId(const Uart& u) {
  if ((u.interruptEnable & kIerLineStatus) && u.lineErrors) return kIirLineStatus;
  if ((u.interruptEnable & kIerReceived) && u.dataReady) return kIirReceived;
  if ((u.interruptEnable & kIerTransmitter) && u.holdingEmptyEvent) return kIirTransmitter;
  if ((u.interruptEnable & kIerModemStatus) && u.deltas) return kIirModemStatus;
  return kIirNone;
}

// Requests of the lines 0..15: a UART asserts its line while it has a pending condition and OUT2 is on.
uint16_t Requests() {
  uint16_t r = 0;
  for (const Uart& u : gMachine.uarts)
    if (u.fitted && u.irq < 16 && (u.modemControl & kMcrOut2) && PendingId(u) != kIirNone) r |= 1u << u.irq;
  return r;
}

// The highest-priority request that no line of equal or higher priority in service holds back; -1 for none.
int Pick(uint8_t requests, uint8_t inService) {
  for (int i = 0; i < 8; ++i) {
    if (inService & (1u << i)) return -1;
    if (requests & (1u << i)) return i;
  }
  return -1;
}

int NextIrq() {
  const Machine& m = gMachine;
  uint16_t r = Requests();
  int second = Pick(static_cast<uint8_t>((r >> 8) & ~m.secondary.mask), m.secondary.inService);
  uint8_t primary = static_cast<uint8_t>(r & 0xFF);
  if (second >= 0) primary |= 1u << kPicCascadeIrq;
  int first = Pick(static_cast<uint8_t>(primary & ~m.primary.mask), m.primary.inService);
  if (first != kPicCascadeIrq) return first;
  return (r & (1u << kPicCascadeIrq)) ? kPicCascadeIrq : 8 + second;
}

void DeliverPending() {
  Machine& m = gMachine;
  if (!m.interruptsOn || m.inHandler) return;
  int n = 0;
  for (; n < kDeliveriesPerService; ++n) {
    int irq = NextIrq();
    if (irq < 0) break;
    uint8_t vector;
    if (irq >= 8) {
      m.secondary.inService = static_cast<uint8_t>(m.secondary.inService | (1u << (irq - 8)));
      m.primary.inService = static_cast<uint8_t>(m.primary.inService | (1u << kPicCascadeIrq));
      vector = static_cast<uint8_t>(kSecondaryVectorBase + irq - 8);
    } else {
      m.primary.inService = static_cast<uint8_t>(m.primary.inService | (1u << irq));
      vector = static_cast<uint8_t>(kPrimaryVectorBase + irq);
    }
    InterruptHandler handler = m.vectors[vector] ? m.vectors[vector] : BiosIrqHandler;
    m.interruptsOn = false; // the processor enters a handler with interrupts off, and its return turns them on
    m.inHandler = true;
    m.servingIrq = irq;
    handler();
    m.servingIrq = -1;
    m.inHandler = false;
    m.interruptsOn = true;
  }
  // What the handlers sent goes to the devices at once, not at the program's next call.
  if (n > 0)
    for (Uart& u : m.uarts)
      if (u.fitted && u.outCount > 0) Flush(u);
}

void Service() {
  if (!gMachine.interruptsOn || gMachine.inHandler) return;
  for (Uart& u : gMachine.uarts)
    if (u.fitted) Pump(u);
  DeliverPending();
}

// The nearest rate the host offers to the one the divisor gives.
speed_t SpeedOf(uint16_t divisor) {
  struct Rate {
    double bps;
    speed_t speed;
  };
  static constexpr Rate kRates[] = {{50, B50},       {75, B75},        {110, B110},   {134, B134},     {150, B150},
                                    {200, B200},     {300, B300},      {600, B600},   {1200, B1200},   {1800, B1800},
                                    {2400, B2400},   {4800, B4800},    {9600, B9600}, {19200, B19200}, {38400, B38400},
                                    {57600, B57600}, {115200, B115200}};
  double wanted = 115200.0 / (divisor == 0 ? 65536.0 : divisor);
  speed_t best = B115200;
  double bestDistance = 1e9;
  for (const Rate& r : kRates) {
    double d = std::fabs(std::log(r.bps / wanted));
    if (d < bestDistance) {
      bestDistance = d;
      best = r.speed;
    }
  }
  return best;
}

// The rate and the word format become the device's termios settings, once a program has written them all (with
// interrupts on again), so that the device never runs at a rate half set.
void ApplyLineSettings(Uart& u) {
  u.settingsChanged = false;
  uint8_t format = u.lineControl & (kLcrWordLength | kLcrTwoStopBits | kLcrParity | kLcrEvenParity | kLcrStickParity);
  if (!Connected(u) || !u.isTerminal) return;
  if (u.settingsApplied && u.appliedDivisor == u.divisor && u.appliedLineControl == format) return;
  termios t{};
  if (tcgetattr(u.fd, &t) != 0) return;
  speed_t speed = SpeedOf(u.divisor);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= kSizes[format & kLcrWordLength];
  if (format & kLcrTwoStopBits) t.c_cflag |= CSTOPB;
  if (format & kLcrParity) {
    t.c_cflag |= PARENB;
    if (!(format & kLcrEvenParity)) t.c_cflag |= PARODD; // with stick parity: mark
    if (format & kLcrStickParity) t.c_cflag |= CMSPAR;
  }
  if (tcsetattr(u.fd, TCSANOW, &t) != 0) return;
  u.settingsApplied = true;
  u.appliedDivisor = u.divisor;
  u.appliedLineControl = format;
}

// DTR and RTS reach a device that has modem lines.
void ApplyModemControl(Uart& u) {
  if (!Connected(u) || !u.hasModemLines) return;
  uint8_t wanted = u.modemControl & (kMcrDtr | kMcrRts);
  if (wanted == u.appliedModemLines) return;
  int on = ((wanted & kMcrDtr) ? TIOCM_DTR : 0) | ((wanted & kMcrRts) ? TIOCM_RTS : 0);
  int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
  if (on) ioctl(u.fd, TIOCMBIS, &on);
  if (off) ioctl(u.fd, TIOCMBIC, &off);
  u.appliedModemLines = wanted;
}

void FlushAtExit() {
  Service();
  uint64_t end = ClockMillis() + kExitFlushMs;
  for (Uart& u : gMachine.uarts) {
    while (u.fitted && Connected(u) && u.outCount > 0 && ClockMillis() < end) {
      pollfd p{u.fd, POLLOUT, 0};
      poll(&p, 1, 100);
      Flush(u);
    }
  }
}

// A device is raw: no echo, no translation, no signals, 8 bits, and DTR left up when it is closed, so that the
// caller stays on the line. On a device with modem lines the system watches the carrier too: its loss hangs the
// device up, which ends a wait at once (the driver still reads DCD itself; the device is no controlling terminal,
// so no signal comes). Flow control is the driver's, by CTS.
void Prepare(Uart& u) {
  struct stat st {};
  u.isSocket = fstat(u.fd, &st) == 0 && S_ISSOCK(st.st_mode);
  u.isTerminal = isatty(u.fd) != 0;
  if (u.isTerminal) {
    int m = 0;
    u.hasModemLines = ioctl(u.fd, TIOCMGET, &m) == 0; // a pseudo-terminal has none
    termios t{};
    if (tcgetattr(u.fd, &t) == 0) {
      cfmakeraw(&t);
      t.c_cflag |= CREAD;
      t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
      if (u.hasModemLines)
        t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
      else
        t.c_cflag |= CLOCAL;
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      tcsetattr(u.fd, TCSANOW, &t);
    }
  }
  fcntl(u.fd, F_SETFL, fcntl(u.fd, F_GETFL) | O_NONBLOCK);
  EventsWatchFd(u.fd);
  if (!gMachine.exitFlushInstalled) {
    gMachine.exitFlushInstalled = true;
    std::atexit(FlushAtExit);
  }
  ApplyModemControl(u);
}

void Touch(Uart& u) {
  if (u.tried) return;
  u.tried = true;
  int fd = open(u.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    char base[8];
    std::snprintf(base, sizeof base, "%Xh", u.base);
    std::string line = "Cannot open " + u.device + " for the serial port at " + base + ": " + std::strerror(errno);
    ConWriteLn(line);
    if (!ConsoleHasTerminal()) ProcessWriteStderr(line + "\n");
    return;
  }
  u.fd = fd;
  u.ownsFd = true;
  Prepare(u);
}

void Unplug(Uart& u) {
  if (u.fd >= 0) {
    EventsUnwatchFd(u.fd);
    if (u.ownsFd) close(u.fd);
  }
  u = Uart{};
}

uint8_t ReadRegister(Uart& u, uint16_t reg) {
  bool latch = u.lineControl & kLcrDivisorLatch;
  switch (reg) {
    case kUartData: {
      if (latch) return static_cast<uint8_t>(u.divisor & 0xFF);
      uint8_t v = u.receive;
      u.dataReady = false;
      Feed(u);
      return v;
    }
    case kUartInterruptEnable: return latch ? static_cast<uint8_t>(u.divisor >> 8) : u.interruptEnable;
    case kUartInterruptId: {
      uint8_t id = PendingId(u);
      if (id == kIirTransmitter) u.holdingEmptyEvent = false; // reading it reported is what clears it
      return id;
    }
    case kUartLineControl: return u.lineControl;
    case kUartModemControl: return u.modemControl;
    case kUartLineStatus: {
      uint8_t v = static_cast<uint8_t>((u.dataReady ? kLsrDataReady : 0) | u.lineErrors |
                                       (u.outCount < kLineBytes ? kLsrHoldingEmpty : 0) |
                                       (u.outCount == 0 ? kLsrTransmitterEmpty : 0));
      u.lineErrors = 0;
      return v;
    }
    case kUartModemStatus: {
      uint8_t v = static_cast<uint8_t>(u.lines | u.deltas);
      u.deltas = 0;
      return v;
    }
    default: return u.scratch;
  }
}

void WriteRegister(Uart& u, uint16_t reg, uint8_t value) {
  bool latch = u.lineControl & kLcrDivisorLatch;
  switch (reg) {
    case kUartData:
      if (latch) {
        u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);
        break;
      }
      u.holdingEmptyEvent = false;
      if (Connected(u) && u.outCount < kLineBytes) u.out[u.outCount++] = value; // with no device it goes nowhere
      if (u.outCount < kLineBytes) u.holdingEmptyEvent = true;
      break;
    case kUartInterruptEnable:
      if (latch) {
        u.divisor = static_cast<uint16_t>((value << 8) | (u.divisor & 0xFF));
        break;
      }
      u.interruptEnable = value & 0x0F;
      // Enabling the transmitter interrupt while the holding register is free raises it.
      if ((value & kIerTransmitter) && u.outCount < kLineBytes) u.holdingEmptyEvent = true;
      break;
    case kUartLineControl:
      u.lineControl = value;
      u.settingsChanged = true;
      break;
    case kUartModemControl:
      u.modemControl = value & 0x1F;
      ApplyModemControl(u);
      break;
    case kUartScratch: u.scratch = value; break;
    default: break; // the 8250 has no FIFO control; line and modem status are read-only
  }
}

uint8_t ReadPic(const Pic& pic, uint16_t requests) {
  return pic.readInService ? pic.inService : static_cast<uint8_t>(requests & 0xFF);
}

void WritePicCommand(Pic& pic, uint8_t value) {
  if (value == kPicEndOfInterrupt) {
    EndOfInterrupt(pic);
  } else if ((value & 0xF8) == 0x60) { // specific end-of-interrupt
    pic.inService = static_cast<uint8_t>(pic.inService & ~(1u << (value & 7)));
  } else if ((value & 0x18) == 0x08 && (value & 0x02)) { // OCW3: which register the command port reads
    pic.readInService = value & 0x01;
  }
}

} // namespace

uint8_t PortRead(uint16_t port) {
  Service();
  Machine& m = gMachine;
  uint8_t v = 0xFF;
  if (port == kPicPrimaryCommand) {
    v = ReadPic(m.primary, Requests());
  } else if (port == kPicPrimaryMask) {
    v = m.primary.mask;
  } else if (port == kPicSecondaryCommand) {
    v = ReadPic(m.secondary, static_cast<uint16_t>(Requests() >> 8));
  } else if (port == kPicSecondaryMask) {
    v = m.secondary.mask;
  } else if (Uart* u = UartAt(port)) {
    Touch(*u);
    v = ReadRegister(*u, static_cast<uint16_t>(port - u->base));
  }
  DeliverPending();
  return v;
}

void PortWrite(uint16_t port, uint8_t value) {
  Service();
  Machine& m = gMachine;
  if (port == kPicPrimaryCommand) {
    WritePicCommand(m.primary, value);
  } else if (port == kPicPrimaryMask) {
    m.primary.mask = value;
  } else if (port == kPicSecondaryCommand) {
    WritePicCommand(m.secondary, value);
  } else if (port == kPicSecondaryMask) {
    m.secondary.mask = value;
  } else if (Uart* u = UartAt(port)) {
    Touch(*u);
    WriteRegister(*u, static_cast<uint16_t>(port - u->base), value);
  }
  DeliverPending();
}

// What was pending before the flag went off is taken first, as it would have been an instruction earlier.
void InterruptsOff() {
  Service();
  gMachine.interruptsOn = false;
}

void InterruptsOn() {
  gMachine.interruptsOn = true;
  Service();
}

bool InterruptsEnabled() { return gMachine.interruptsOn; }

InterruptHandler InterruptVector(uint8_t number) { return gMachine.vectors[number]; }

void SetInterruptVector(uint8_t number, InterruptHandler handler) { gMachine.vectors[number] = handler; }

void UartPlug(uint16_t base, uint8_t irq, const std::string& device) {
  Uart* u = UartWithBase(base);
  if (u && u->device == device && u->irq == irq) return;
  if (u) {
    Unplug(*u);
  } else {
    for (Uart& free : gMachine.uarts)
      if (!free.fitted) {
        u = &free;
        break;
      }
    if (!u) return;
  }
  u->fitted = true;
  u->base = base;
  u->irq = irq;
  u->device = device;
}

void UartBind(uint16_t base, uint8_t irq, int fd) {
  if (Uart* old = UartWithBase(base)) Unplug(*old);
  UartPlug(base, irq, "");
  Uart* u = UartWithBase(base);
  if (!u) return;
  u->tried = true;
  u->fd = fd;
  u->ownsFd = false;
  Prepare(*u);
}

void UartSetModemLines(uint16_t base, bool dcd, bool cts) {
  if (Uart* u = UartWithBase(base)) {
    u->linesSet = true;
    u->setDcd = dcd;
    u->setCts = cts;
  }
}

void UartWait(uint32_t ms) {
  ++gUartTestHooks.waits;
  if (gUartTestHooks.onWait) gUartTestHooks.onWait();
  if (ClockIsFake()) {
    Delay(ms);
  } else if (ms > 0) {
    pollfd fds[kMaxUarts];
    nfds_t n = 0;
    for (const Uart& u : gMachine.uarts) {
      if (!u.fitted || !Connected(u)) continue;
      short events = static_cast<short>((u.inCount == 0 ? POLLIN : 0) | (u.outCount > 0 ? POLLOUT : 0));
      if (events) fds[n++] = pollfd{u.fd, events, 0};
    }
    poll(fds, n, static_cast<int>(ms));
  }
  Service();
}

void UartHardwareReset() {
  for (Uart& u : gMachine.uarts) Unplug(u);
  bool installed = gMachine.exitFlushInstalled;
  gMachine = Machine{};
  gMachine.exitFlushInstalled = installed;
  gUartTestHooks = UartTestHooks{};
}
