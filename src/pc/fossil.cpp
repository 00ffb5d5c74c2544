// The FOSSIL stand-in, serving standard input and output or a socket the BBS handed over. Received bytes are
// taken into a ring and queued bytes are written out whenever the program asks for status or a character, which
// door input does before every wait, like a driver that transmits in the background; purging discards what is
// still queued. Carrier is present while the connection lives: end of input, a hang-up (HUP on poll, EIO,
// SIGHUP), a connection reset or EPIPE drop it for good. A terminal on the input is put in raw mode and restored
// when the program ends.
#include "pc/fossil.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/events.h"
#include "platform/process.h"

FossilStats gFossilStats;

namespace {

constexpr size_t kRing = 4096;
const char kIdText[] = "Natter FOSSIL stand-in for Linux standard input and output";

struct Fossil {
  int inFd = 0, outFd = 1;
  bool bound = false;
  bool initialised = false;
  uint8_t rx[kRing] = {};
  size_t rxHead = 0, rxCount = 0;
  uint8_t tx[kRing] = {};
  size_t txCount = 0;
  bool rawSet = false;
  termios saved{};
} gFossil;

// Set when the connection is found gone; a SIGHUP counts too (FossilCarrierLost).
volatile sig_atomic_t gHangUp = 0;

void Restore() {
  if (gFossil.rawSet) tcsetattr(gFossil.inFd, TCSANOW, &gFossil.saved);
  gFossil.rawSet = false;
}

void FlushTx() {
  size_t done = 0;
  while (done < gFossil.txCount && !gHangUp) {
    ssize_t n = write(gFossil.outFd, gFossil.tx + done, gFossil.txCount - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{gFossil.outFd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      gHangUp = 1; // EPIPE, EIO: the other side is gone
      break;
    }
    done += static_cast<size_t>(n);
  }
  gFossil.txCount = 0;
}

void AtExit() {
  FlushTx();
  Restore();
}

void PumpRx() {
  // Right after a wait that saw nothing on the line there is nothing to read and the line is still there.
  if (EventsFdQuiet(gFossil.inFd)) return;
  while (gFossil.rxCount < kRing && !gHangUp) {
    pollfd p{gFossil.inFd, POLLIN, 0};
    int rc = poll(&p, 1, 0);
    if (rc <= 0) return;
    if (p.revents & POLLIN) {
      uint8_t buf[512];
      size_t room = kRing - gFossil.rxCount;
      ssize_t n = read(gFossil.inFd, buf, room < sizeof buf ? room : sizeof buf);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) gFossil.rx[(gFossil.rxHead + gFossil.rxCount++) % kRing] = buf[i];
        WipeBytes(buf, static_cast<size_t>(n)); // keys may be a password: none stays behind once taken
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      gHangUp = 1; // end of input or EIO
      return;
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) gHangUp = 1;
    return;
  }
}

// A serial device (not a pseudo-terminal) whose rate can really be set.
bool IsSerialDevice(int fd) {
  struct stat st {};
  if (!isatty(fd) || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned m = major(st.st_rdev);
  return !(m >= 136 && m <= 143) && m != 5; // Unix98 pty slaves, /dev/tty
}

speed_t SpeedOf(int rate) {
  switch (rate) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

void SetRate(int rate) {
  speed_t sp = SpeedOf(rate);
  if (sp == B0 || !IsSerialDevice(gFossil.outFd)) return;
  termios t{};
  if (tcgetattr(gFossil.outFd, &t) != 0) return;
  cfsetispeed(&t, sp);
  cfsetospeed(&t, sp);
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB)) | CS8;
  tcsetattr(gFossil.outFd, TCSADRAIN, &t);
}

// The rate of a code of the standard rate function (data bits, parity and stop bits ride in the low bits).
int StandardRate(uint8_t code) {
  switch (code) {
    case 0x43: return 300;
    case 0x83: return 1200;
    case 0xA3: return 2400;
    case 0xC3: return 4800;
    case 0xE3: return 9600;
    case 0x03: return 19200;
    case 0x23: return 38400;
    default: return 0;
  }
}

// The rate of a code of the extended control function.
int ExtendedRate(uint8_t code) {
  static constexpr int kRates[] = {0, 0, 300, 0, 1200, 2400, 4800, 9600, 19200};
  if (code <= 8) return kRates[code];
  switch (code) {
    case 0x80: return 28800;
    case 0x81: return 38400;
    case 0x82: return 57600;
    case 0x83: return 76800;
    case 0x84: return 115200;
    default: return 0;
  }
}

void Initialise() {
  if (!gFossil.bound) {
    gFossil.bound = true;
    ProcessCatchEndSignals();
    std::atexit(AtExit);
  }
  if (!gFossil.rawSet && isatty(gFossil.inFd) && tcgetattr(gFossil.inFd, &gFossil.saved) == 0) {
    termios raw = gFossil.saved;
    cfmakeraw(&raw);
    if (tcsetattr(gFossil.inFd, TCSANOW, &raw) == 0) gFossil.rawSet = true;
  }
  gFossil.initialised = true;
  EventsWatchFd(gFossil.inFd);
}

} // namespace

void FossilBind(int inFd, int outFd) {
  gFossil.inFd = inFd;
  gFossil.outFd = outFd;
}

namespace {

// A caller's line is a stream with a far end: a datagram socket, one that listens, or one never connected carries
// no caller. A connection the caller has already reset still counts (its error is waiting): its end is a lost
// carrier, found at the first read.
bool ConnectedStream(int fd) {
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return false;
  size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0) return false;
  sockaddr_storage peer{};
  socklen_t peerSize = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0) return true;
  int pending = 0;
  size = sizeof pending;
  return errno == ENOTCONN && getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 && pending != 0;
}

} // namespace

FossilSocket FossilBindSocket(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return FossilSocket::kNotASocket;
  if (!ConnectedStream(fd)) return FossilSocket::kNotConnectedStream;
  // The caller's line is the door's now: a program the sysop runs from it does not get the connection.
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  FossilBind(fd, fd);
  return FossilSocket::kBound;
}

bool FossilLineIsStandardError() {
  struct stat err {};
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  for (int fd : {gFossil.inFd, gFossil.outFd}) {
    struct stat line {};
    if (fstat(fd, &line) == 0 && line.st_dev == err.st_dev && line.st_ino == err.st_ino) return true;
  }
  return false;
}

void FossilReset() {
  Restore();
  EventsUnwatchFd(gFossil.inFd);
  bool bound = gFossil.bound;
  gFossil = Fossil{};
  gFossil.bound = bound;
  gHangUp = 0;
  gFossilStats = FossilStats{};
}

bool FossilCarrierLost() { return gHangUp != 0 || ProcessHangUpSignalled(); }

std::string FossilFarText(uint16_t segment, uint16_t offset) {
  return (segment == kFossilIdSegment && offset == kFossilIdOffset) ? kIdText : "";
}

void Int14(FossilRegs& r) {
  uint8_t fn = r.ah();
  ++gFossilStats.calls[fn];
  // Status and receive calls are where the driver catches up with the line; sends queue until then. While keys the
  // program has not read yet wait in the ring, the line is not asked again and what was sent waits with them: a
  // paste is read without a system call a key, and its echo goes back in one write once the program has caught up.
  if (gFossil.initialised && (fn == kFossilReceive || fn == kFossilStatus) && gFossil.rxCount == 0) {
    FlushTx();
    PumpRx();
  }
  switch (fn) {
    case kFossilSetRate:
      gFossilStats.lastRateFunction = kFossilSetRate;
      gFossilStats.lastRateCode = r.al();
      SetRate(StandardRate(r.al()));
      break;
    case kFossilTransmit:
      if (gFossil.txCount == kRing) FlushTx();
      gFossil.tx[gFossil.txCount++] = r.al();
      break;
    case kFossilReceive: {
      uint8_t ch = 0;
      if (gFossil.rxCount > 0) {
        ch = gFossil.rx[gFossil.rxHead];
        gFossil.rx[gFossil.rxHead] = 0; // a key read is not kept in the ring: it may be part of a password
        gFossil.rxHead = (gFossil.rxHead + 1) % kRing;
        --gFossil.rxCount;
      }
      r.ax = ch;
      break;
    }
    case kFossilStatus: {
      uint16_t ah = gFossil.rxCount > 0 ? kFossilStatusDataReady : 0;
      ah |= kFossilStatusTxHoldEmpty | kFossilStatusTxEmpty; // sends go out at once
      uint16_t al = kFossilStatusAlwaysSet | (FossilCarrierLost() ? 0 : kFossilStatusCarrier);
      r.ax = static_cast<uint16_t>((ah << 8) | al);
      break;
    }
    case kFossilInit:
      Initialise();
      r.ax = kFossilSignature;
      r.bx = static_cast<uint16_t>((kFossilRevision << 8) | kFossilHighestFunction);
      break;
    case kFossilFlushOutput: FlushTx(); break;
    case kFossilDeinit:
      FlushTx();
      gFossil.initialised = false;
      break;
    case kFossilPurgeOutput:
      gFossil.txCount = 0;
      if (isatty(gFossil.outFd)) tcflush(gFossil.outFd, TCOFLUSH);
      break;
    case kFossilDriverInfo:
      if (r.esdi && r.cx >= kFossilInfoIdPointer + 4) {
        // Its size, the FOSSIL revision, the driver's own version 0, then the identification's far pointer.
        uint8_t info[kFossilInfoSize] = {kFossilInfoSize,
                                         0,
                                         kFossilRevision,
                                         0,
                                         static_cast<uint8_t>(kFossilIdOffset & 0xFF),
                                         static_cast<uint8_t>(kFossilIdOffset >> 8),
                                         static_cast<uint8_t>(kFossilIdSegment & 0xFF),
                                         static_cast<uint8_t>(kFossilIdSegment >> 8)};
        uint16_t size = r.cx < kFossilInfoSize ? r.cx : kFossilInfoSize;
        std::memcpy(r.esdi, info, size);
        r.ax = size;
      }
      break;
    case kFossilExtendedControl:
      gFossilStats.lastRateFunction = kFossilExtendedControl;
      gFossilStats.lastRateCode = r.cl();
      SetRate(ExtendedRate(r.cl()));
      break;
    default: break;
  }
}
