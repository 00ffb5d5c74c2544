// Frames of the console watch: encoding on the node, decoding on the watcher, and the decoder of the watcher's
// keys. No system calls here: both sides hand in and take out bytes.
#include "watch/protocol.h"

#include <cstring>

namespace {

// Two changed cells closer than this are sent in one run: a run header costs as much as two cells.
constexpr int kRunGapCells = 2;

// Low byte first. Bits above 16 would be dropped, but the largest value passed here is a
// whole-screen payload, 3 + 4000 = 4003.
void PutU16(std::string& out, size_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// The caller makes sure that at + 1 lies inside s. Going through uint8_t keeps a byte of 0x80 or
// more from being sign-extended: 0xD0 0x07 reads as 2000.
size_t U16At(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<size_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}

std::string FrameOf(uint8_t kind, const WatchedScreen& screen, const std::string& body) {
  std::string out;
  out.reserve(kFrameHeaderBytes + kFrameCursorBytes + body.size());
  out += static_cast<char>(kind);
  // The length covers the cursor and the body but not the three header bytes, which is how
  // FramesApply counts it.
  PutU16(out, kFrameCursorBytes + body.size());
  out += static_cast<char>(screen.cursorX);
  out += static_cast<char>(screen.cursorY);
  out += static_cast<char>(screen.cursorVisible ? kFrameCursorShown : 0);
  out += body;
  return out;
}

bool CellDiffers(const WatchedScreen& a, const WatchedScreen& b, int cell) {
  return a.cells[cell * 2] != b.cells[cell * 2] || a.cells[cell * 2 + 1] != b.cells[cell * 2 + 1];
}

// The cursor of a payload; false when it lies off the screen.
bool TakeCursor(const std::string& payload, WatchedScreen& to) {
  // ApplyFrame has already checked that the payload holds the three cursor bytes.
  int x = static_cast<uint8_t>(payload[0]), y = static_cast<uint8_t>(payload[1]);
  if (x < 1 || x > kScreenColumns || y < 1 || y > kScreenRows) return false;
  to.cursorX = x;
  to.cursorY = y;
  to.cursorVisible = (static_cast<uint8_t>(payload[2]) & kFrameCursorShown) != 0;
  return true;
}

// One frame's payload applied; false when its layout is broken (nothing of it is then applied).
bool ApplyFrame(uint8_t kind, const std::string& payload, WatchedScreen& screen) {
  if (kind != kFrameScreen && kind != kFrameChanges) return true; // a later kind: skipped
  if (payload.size() < kFrameCursorBytes) return false;
  // Changes go into a copy, so a bad run after several good ones leaves the caller's screen
  // untouched.
  WatchedScreen next = screen;
  if (!TakeCursor(payload, next)) return false;
  if (kind == kFrameScreen) {
    if (payload.size() != kFrameCursorBytes + kScreenBytes) return false;
    std::memcpy(next.cells, payload.data() + kFrameCursorBytes, kScreenBytes);
  } else {
    for (size_t at = kFrameCursorBytes; at < payload.size();) {
      if (payload.size() - at < kFrameRunHeaderBytes) return false;
      size_t first = U16At(payload, at), cells = U16At(payload, at + 2);
      at += kFrameRunHeaderBytes;
      // first is checked before the subtraction, which is unsigned and would wrap for a first
      // above 2000. With first 1999, one cell passes and two are refused.
      if (cells == 0 || first >= static_cast<size_t>(kScreenCells) || cells > kScreenCells - first ||
          payload.size() - at < cells * 2)
        return false;
      std::memcpy(next.cells + first * 2, payload.data() + at, cells * 2);
      at += cells * 2;
    }
  }
  screen = next;
  return true;
}

} // namespace

WatchedScreen WatchedScreenOf(const Console& console) {
  WatchedScreen s;
  std::memcpy(s.cells, console.cells, kScreenBytes);
  s.cursorX = console.cursorX;
  s.cursorY = console.cursorY;
  s.cursorVisible = console.cursorVisible;
  return s;
}

std::string EncodeScreenFrame(const WatchedScreen& screen) {
  // The explicit length matters: cells may hold zero bytes, which would end a C string early.
  return FrameOf(kFrameScreen, screen, std::string(reinterpret_cast<const char*>(screen.cells), kScreenBytes));
}

std::string EncodeChangesFrame(const WatchedScreen& shown, const WatchedScreen& now) {
  std::string body;
  for (int cell = 0; cell < kScreenCells;) {
    if (!CellDiffers(shown, now, cell)) {
      ++cell;
      continue;
    }
    int last = cell;
    // The limit moves along with last, so a run grows as long as the next change is near. Changes
    // at 10 and 13 make one run of 4 cells (12 bytes, the same as two runs); at 10 and 14 they
    // make two.
    for (int next = cell + 1; next < kScreenCells && next <= last + kRunGapCells + 1; ++next)
      if (CellDiffers(shown, now, next)) last = next;
    PutU16(body, static_cast<size_t>(cell));
    PutU16(body, static_cast<size_t>(last - cell + 1));
    body.append(reinterpret_cast<const char*>(now.cells) + cell * 2, static_cast<size_t>(last - cell + 1) * 2);
    cell = last + 1;
  }
  bool cursorMoved =
      shown.cursorX != now.cursorX || shown.cursorY != now.cursorY || shown.cursorVisible != now.cursorVisible;
  // A cursor that moved over unchanged cells still gets a frame, with no runs in it.
  if (body.empty() && !cursorMoved) return "";
  // A fully changed screen would be one run of 4 + 4000 bytes, so the plain screen frame is
  // smaller.
  if (body.size() >= kScreenBytes) return EncodeScreenFrame(now);
  return FrameOf(kFrameChanges, now, body);
}

int FramesApply(FrameReader& reader, const char* bytes, size_t count, WatchedScreen& screen) {
  reader.pending.append(bytes, count);
  int applied = 0;
  size_t at = 0;
  while (reader.pending.size() - at >= kFrameHeaderBytes) {
    uint8_t kind = static_cast<uint8_t>(reader.pending[at]);
    size_t length = U16At(reader.pending, at + 1);
    // An incomplete frame stays in pending, header included, and is parsed again from its kind
    // byte when more bytes arrive.
    if (reader.pending.size() - at - kFrameHeaderBytes < length) break;
    if (!reader.sawScreen && kind != kFrameScreen) return kFramesBad;
    if (!ApplyFrame(kind, reader.pending.substr(at + kFrameHeaderBytes, length), screen)) return kFramesBad;
    if (kind == kFrameScreen) reader.sawScreen = true;
    at += kFrameHeaderBytes + length;
    ++applied;
  }
  reader.pending.erase(0, at);
  return applied;
}

size_t WatcherKeysDecode(WatcherKeys& keys, const uint8_t* bytes, size_t count, int room, std::string& decoded) {
  size_t taken = 0;
  for (; taken < count; ++taken) {
    uint8_t b = bytes[taken];
    if (keys.zeroPending) {
      // Stopping here leaves zeroPending set and the scan code untaken. For 0, 72 with room 1 the
      // call returns 1, and the next call must begin with the 72.
      if (b != 0 && room < 2) break;
      keys.zeroPending = false;
      if (b != 0) {
        decoded += '\0';
        decoded += static_cast<char>(b);
        room -= 2;
      }
    } else if (b == 0) {
      // The 0 counts as taken but uses no room until its scan code arrives.
      keys.zeroPending = true;
    } else {
      if (room < 1) break;
      decoded += static_cast<char>(b);
      --room;
    }
  }
  return taken;
}
