// The keys do not depend on when the bytes come, only on whether each one comes within the time base of the
// one before: the same bytes are read three ways and must give the same keys (each key and its LastKeyCode).
//   - as scheduled from the input: each byte arrives together with the one before, soon after it (1..15 ms, inside
//     the 20 ms), or late (well after any wait of the key input); what a terminal sends in one go comes together:
//     the scan code behind a NUL at the keyboard, the bytes of a UTF-8 character or of a telnet command (on a
//     telnet line nothing comes soon);
//   - the same with "soon" made "together";
//   - that second schedule read by the key input as it was before it took keys at once: a 20 ms wait after every
//     character of the caller and after every key, whatever waits behind it.
// Byte 0: bit 0 the keys come from the local keyboard (else the caller's line), bit 1 a telnet line, bit 2 a UTF-8
// caller; byte 1 seeds the schedule; the rest are the bytes.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "doorkit/io/input.h"
#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "support/harness.h"

namespace {

constexpr size_t kLongest = 64;

struct Arrival {
  uint64_t at;
  uint8_t byte;
};

struct Line {
  std::vector<Arrival> bytes;
  size_t next = 0;    // the first byte not yet taken
  uint64_t endAt = 0; // the caller hangs up (or the sysop's terminal closes) then
  bool local = false;
} gLine;

bool Due() { return gLine.next < gLine.bytes.size() && gLine.bytes[gLine.next].at <= ClockMillis(); }

uint8_t LineOpen(uint8_t) { return 0x1B; }
void LineSend(uint8_t) {}
uint8_t LineReceive() { return !gLine.local && Due() ? gLine.bytes[gLine.next++].byte : 0; }
bool LineCarrier() { return gLine.local || ClockMillis() < gLine.endAt; }
bool LineCharReady() { return !gLine.local && Due(); }
void LineRate(int32_t) {}
void LineAction() {}
std::string LineName() { return "Fuzz timed line"; }
constexpr ComDriverOps kTimedLine = {LineOpen, LineSend,   LineReceive, LineCarrier, LineCharReady,
                                     LineRate, LineAction, LineAction,  LineAction,  LineName};

void PumpTimedKeys() {
  if (!gLine.local) return;
  // An extended key goes into the queue whole, as the keyboard gives it.
  while (Due() && KeyboardRoom() >= 2) KeyboardPush(gLine.bytes[gLine.next++].byte);
  if (ClockMillis() >= gLine.endAt) gConsoleBackend.inputClosed = true;
}

// The key input as it was: a wait after each of the caller's characters (after which the time for the NUL or LF
// of an Enter is over) and after each key. It had one fault, fixed here: with a second Enter already decoded
// behind the first (CR LF CR LF together), it ended the second one's time too, so its LF became a key.
void OldRemoteKeyWait() {
  Delay(20);
  if (gComState.Decoder.AfterCr && !ComCharReady()) LineEndEnter(gComState.Decoder);
}

bool OldRemoteReadKey(uint8_t& ch) {
  if (!ComCharReady()) return false;
  ch = ComReceive();
  gDoorInput.LastKeyCode = ch;
  OldRemoteKeyWait();
  if (ch != 0) return true;
  while (ComCharReady()) {
    ch = ComReceive();
    OldRemoteKeyWait();
    if (ch != 0) gDoorInput.LastKeyCode = ch + 300;
  }
  return true;
}

uint8_t OldWaitKey() {
  DoorInputState& in = gDoorInput;
  uint8_t key = 0;
  in.LastKeyCode = 0;
  do {
    if (DoorInputReady()) {
      if (KeyboardHit()) {
        key = KeyboardRead();
        in.LastKeyCode = key;
        if (key == 0 && KeyboardHit()) {
          key = KeyboardRead();
          if (key != 0) in.LastKeyCode = key + 300;
        }
      } else if (!gDoorSession.LocalMode) {
        OldRemoteReadKey(key);
      }
    } else {
      WaitForEvents(1000);
    }
  } while (key == 0);
  return key;
}

uint8_t OldReadKey() {
  DoorInputState& in = gDoorInput;
  uint8_t key = 0;
  do {
    if (in.PendingKey != 0) {
      key = in.PendingKey;
      in.PendingKey = 0;
      continue;
    }
    uint8_t k1 = OldWaitKey();
    Delay(20);
    if (k1 == kKeyEscape && DoorInputReady()) {
      uint8_t k2 = OldWaitKey();
      if (k2 == '[') {
        uint8_t k3 = OldWaitKey();
        if (k3 >= '1' && k3 <= '9' && DoorInputReady()) k3 = OldWaitKey();
        switch (k3) {
          case 'A':
          case 'H': key = kKeyUp; break;
          case 'B':
          case 'P': key = kKeyDown; break;
          case 'C':
          case 'M': key = kKeyRight; break;
          case 'D':
          case 'K': key = kKeyLeft; break;
          default: key = 0; break;
        }
      } else {
        key = kKeyEscape;
        in.PendingKey = k2;
      }
    } else {
      key = k1;
    }
  } while (key == 0);
  return key;
}

// Every key read until the caller hangs up (or the terminal closes) after the last byte.
std::vector<int32_t> ReadAll(uint8_t flags, const std::vector<Arrival>& bytes, uint64_t endAt, bool old) {
  FuzzReset();
  if (flags & 1)
    FuzzLocalSession();
  else
    FuzzRemoteAnsiCaller();
  gDoorSession.StatusLineOn = false;
  for (auto& p : gDoorInput.HotKeyTable) p = nullptr;
  ComInstallDriver(kComDriverFossil, &kTimedLine);
  ComInstallDriver(kComDriverInternal, &kTimedLine);
  ComSetLine(flags & 2, flags & 4);
  const uint64_t start = ClockMillis();
  gLine = Line{};
  gLine.local = flags & 1;
  for (const Arrival& a : bytes) gLine.bytes.push_back({start + a.at, a.byte});
  gLine.endAt = start + endAt;
  gKeyboardPump = PumpTimedKeys;
  gConsoleBackend.inputClosed = false;
  std::vector<int32_t> keys;
  FuzzRun([&] {
    for (;;) {
      const uint8_t key = old ? OldReadKey() : DoorReadKey();
      keys.push_back(key);
      keys.push_back(gDoorInput.LastKeyCode);
    }
  });
  gConsoleBackend.inputClosed = false;
  return keys;
}

} // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  uint32_t seed = data[1] * 2654435761u + 1;
  const size_t count = size - 2 < kLongest ? size - 2 : kLongest;
  // Late is later than anything the key input may wait in all (a second's idle wait and 40 ms a key).
  const uint64_t late = 1100 + 40 * kLongest;
  std::vector<Arrival> scheduled, together;
  uint64_t at = 0, atTogether = 0;
  const bool local = flags & 1, telnet = flags & 2;
  auto plain = [](uint8_t b) { return b > 0 && b < 0x80; };
  for (size_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t pick = (seed >> 16) % 10;
    const uint8_t before = i > 0 ? data[1 + i] : 0, byte = data[2 + i];
    const bool withBefore = local ? before == 0 : telnet || !plain(before) || !plain(byte);
    if (i == 0 || (local && before == 0)) {
      // comes with the one before
    } else if (pick >= 7) {
      at += late + (seed >> 8) % 200;
      atTogether += late;
    } else if (pick >= 4 && !withBefore) {
      at += 1 + (seed >> 8) % 15;
    }
    scheduled.push_back({at, data[2 + i]});
    together.push_back({atTogether, data[2 + i]});
  }
  if (std::getenv("NATTER_FUZZ_SHOW"))
    for (size_t i = 0; i < count; ++i)
      std::fprintf(stderr, "%3zu: byte %3d at %6llu (together %6llu)\n", i, scheduled[i].byte,
                   static_cast<unsigned long long>(scheduled[i].at), static_cast<unsigned long long>(together[i].at));
  const std::vector<int32_t> read = ReadAll(flags, scheduled, at + late, false);
  const std::vector<int32_t> readTogether = ReadAll(flags, together, atTogether + late, false);
  const std::vector<int32_t> reference = ReadAll(flags, together, atTogether + late, true);
  auto show = [](const std::vector<int32_t>& keys) {
    std::string s;
    for (size_t i = 0; i + 1 < keys.size(); i += 2)
      s += " " + std::to_string(keys[i]) + "/" + std::to_string(keys[i + 1]);
    return s;
  };
  FUZZ_CHECK(read == readTogether, "keys change when a byte comes soon after the one before rather than with it:" +
                                       show(read) + " against" + show(readTogether));
  FUZZ_CHECK(readTogether == reference, "keys differ from those read with a wait after every key:" +
                                            show(readTogether) + " against" + show(reference));
  return 0;
}
