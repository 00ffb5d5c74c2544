// The watcher's reader of a node's frames: the stream arrives in pieces of any size, so bytes given at once and
// the same bytes in pieces must leave the same screen, the same count of frames and the same verdict; an applied
// frame never puts the cursor off the screen. Byte 0 says how many of the following bytes are piece lengths
// (0..15 of them, used in turn); the rest is the stream.
#include <cstring>

#include "support/harness.h"
#include "watch/protocol.h"

namespace {

struct Outcome {
  WatchedScreen screen;
  int frames = 0;
  bool bad = false;
};

Outcome Read(std::string_view stream, std::string_view lengths) {
  Outcome o;
  FrameReader reader;
  bool anyLength = false;
  for (char c : lengths) anyLength |= c != 0;
  for (size_t at = 0, k = 0; at < stream.size() && !o.bad; ++k) {
    size_t n = lengths.empty() ? stream.size() : anyLength ? static_cast<uint8_t>(lengths[k % lengths.size()]) : 1;
    if (n > stream.size() - at) n = stream.size() - at;
    int applied = FramesApply(reader, stream.data() + at, n, o.screen);
    if (applied == kFramesBad)
      o.bad = true;
    else
      o.frames += applied;
    at += n;
  }
  return o;
}

} // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cuts = data[0] % 16;
  if (size < 1 + cuts) return 0;
  std::string_view lengths = FuzzBytes(data + 1, cuts);
  std::string_view stream = FuzzBytes(data + 1 + cuts, size - 1 - cuts);
  Outcome whole = Read(stream, "");
  Outcome pieces = Read(stream, lengths);
  FUZZ_CHECK(whole.bad == pieces.bad, "a stream is refused whole but not in pieces, or the other way round");
  if (whole.bad) return 0; // a broken stream may be found broken after more or fewer of its frames
  FUZZ_CHECK(whole.frames == pieces.frames, "whole and in pieces apply a different number of frames");
  FUZZ_CHECK(std::memcmp(whole.screen.cells, pieces.screen.cells, kScreenBytes) == 0,
             "whole and in pieces leave different screens");
  FUZZ_CHECK(whole.screen.cursorX == pieces.screen.cursorX && whole.screen.cursorY == pieces.screen.cursorY &&
                 whole.screen.cursorVisible == pieces.screen.cursorVisible,
             "whole and in pieces leave the cursor elsewhere");
  FUZZ_CHECK(whole.screen.cursorX >= 1 && whole.screen.cursorX <= kScreenColumns && whole.screen.cursorY >= 1 &&
                 whole.screen.cursorY <= kScreenRows,
             "an applied frame put the cursor off the screen");
  return 0;
}
