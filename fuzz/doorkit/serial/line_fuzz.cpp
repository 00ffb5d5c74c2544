// The caller's line: byte 0 says how it speaks (bit 0: telnet, bit 1: a UTF-8 terminal), the rest is what comes
// from it. Decoded, a byte gives at most two characters, and on a UTF-8 line no control character comes out that
// did not come in as itself (the glyph of one is no control); the same bytes sent as text to a UTF-8 terminal are
// well-formed UTF-8. Then they arrive on the caller's line through the port interface and are read line after line.
#include <string>

#include "doorkit/io/input.h"
#include "doorkit/serial/com.h"
#include "doorkit/serial/line.h"
#include "support/harness.h"

namespace {

// The length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
size_t Utf8SequenceAt(const std::string& s, size_t i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t lead = b(i);
  size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  if (n == 3 && lead == 0xE0 && b(i + 1) < 0xA0) return 0; // overlong
  return n;
}

} // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool telnet = data[0] & 1, utf8 = data[0] & 2;
  std::string_view bytes = FuzzBytes(data + 1, size - 1);

  LineDecoder decoder;
  decoder.Telnet = telnet;
  decoder.Utf8 = utf8;
  size_t controlsIn = 0, controlsOut = 0;
  for (char c : bytes) {
    if (static_cast<uint8_t>(c) < 0x20) ++controlsIn;
    uint8_t chars[2];
    int n = LineDecode(decoder, static_cast<uint8_t>(c), chars);
    FUZZ_CHECK(n >= 0 && n <= 2, "a byte from the line gave more than two characters");
    for (int i = 0; i < n; ++i)
      if (chars[i] < 0x20) ++controlsOut;
  }
  if (utf8) FUZZ_CHECK(controlsOut <= controlsIn, "a UTF-8 sequence came out as a control character");

  LineEncoder encoder;
  encoder.Telnet = telnet;
  encoder.Utf8 = utf8;
  std::string sent;
  for (char c : bytes) {
    uint8_t out[3];
    int n = LineEncode(encoder, static_cast<uint8_t>(c), out);
    FUZZ_CHECK(n >= 1 && n <= 3, "a character went out as no bytes or more than three");
    sent.append(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  }
  if (utf8) {
    for (size_t i = 0; i < sent.size();) {
      size_t n = Utf8SequenceAt(sent, i);
      FUZZ_CHECK(n > 0, "what a UTF-8 caller was sent is not UTF-8");
      i += n;
    }
  }

  FuzzReset();
  FuzzRemoteAnsiCaller();
  ComSetLine(telnet, utf8);
  FuzzTypeRemote(bytes);
  FuzzRun([] {
    std::string line;
    while (FuzzKeysLeft()) {
      DoorReadLine(line);
      FUZZ_CHECK(line.size() <= 255, "a line longer than 255");
      FUZZ_CHECK(line.find('\n') == std::string::npos, "a line feed in a line");
    }
  });
  return 0;
}
