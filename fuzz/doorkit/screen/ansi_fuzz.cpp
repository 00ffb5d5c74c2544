// The local ANSI interpreter: any bytes written at once must leave the same screen, cursor, colour and music (up to
// the music budget of a text) as the same bytes written in pieces, since door output reaches it in pieces of any size. Byte 0 says how many of
// the following bytes are piece lengths (0..15 of them, used in turn); the rest is the text.
#include <cstring>
#include <vector>

#include "doorkit/screen/ansi.h"
#include "pc/console.h"
#include "pc/speaker.h"
#include "support/harness.h"

namespace {

struct Outcome {
  Console console;
  std::vector<Tone> tones;
};

Outcome Written(std::string_view text, std::string_view lengths) {
  FuzzReset();
  SpeakerRecord(true);
  if (lengths.empty()) {
    AnsiWrite(text);
  } else {
    bool anyLength = false;
    for (char c : lengths) anyLength |= c != 0;
    for (size_t at = 0, k = 0; at < text.size(); ++k) {
      size_t n = anyLength ? static_cast<uint8_t>(lengths[k % lengths.size()]) : 1;
      if (n > text.size() - at) n = text.size() - at;
      AnsiWrite(text.substr(at, n)); // an empty piece too
      at += n;
    }
  }
  return Outcome{gConsole, SpeakerRecorded()};
}

std::string Where(const Console& c) {
  return "cursor " + std::to_string(c.cursorX) + "," + std::to_string(c.cursorY) + " attribute " +
         std::to_string(c.textAttr) + " window " + std::to_string(c.windowLeft) + "," + std::to_string(c.windowTop) +
         "-" + std::to_string(c.windowRight) + "," + std::to_string(c.windowBottom);
}

} // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cuts = data[0] % 16;
  if (size < 1 + cuts) return 0;
  std::string_view lengths = FuzzBytes(data + 1, cuts);
  std::string_view text = FuzzBytes(data + 1 + cuts, size - 1 - cuts);

  Outcome whole = Written(text, "");
  Outcome pieces = Written(text, lengths);
  const Console& a = whole.console;
  const Console& b = pieces.console;
  if (std::memcmp(a.cells, b.cells, sizeof a.cells) != 0) {
    size_t at = 0;
    while (a.cells[at] == b.cells[at]) ++at;
    FuzzFail(__FILE__, __LINE__,
             "the screen differs at column " + std::to_string(at / 2 % kScreenColumns + 1) + " row " +
                 std::to_string(at / 2 / kScreenColumns + 1) + (at % 2 ? " (attribute)" : " (character)"));
  }
  FUZZ_CHECK(a.cursorX == b.cursorX && a.cursorY == b.cursorY && a.textAttr == b.textAttr &&
                 a.windowLeft == b.windowLeft && a.windowTop == b.windowTop && a.windowRight == b.windowRight &&
                 a.windowBottom == b.windowBottom,
             "whole: " + Where(a) + "; in pieces: " + Where(b));
  // Music has a budget per text written, so pieces may together play more than the whole once the whole reached
  // its budget; below it, both must play the same.
  uint64_t wholeMs = 0;
  for (const Tone& t : whole.tones) wholeMs += t.ms;
  if (wholeMs < kMusicBudgetMs)
    FUZZ_CHECK(whole.tones == pieces.tones, "the music differs: " + std::to_string(whole.tones.size()) +
                                                " tones whole, " + std::to_string(pieces.tones.size()) + " in pieces");
  return 0;
}
