// The caller's line as bytes: what the decoder makes of byte sequences from the line (telnet commands, the
// forms of Enter, UTF-8), and what the encoder puts on the line for code page 437 text.
#include "doorkit/serial/line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Serves both directions: for the decoder, in is what arrives on the line and out what the program
// reads; for the encoder, in is program text and out the line's bytes.
struct LineCase {
  const char* name;
  bool telnet;
  bool utf8;
  std::string in;
  std::string out;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Takes the length explicitly, since a string built from a plain literal would end at its first
// NUL.
std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

// One decoder takes the whole input byte by byte, so everything it knows about a half-read
// sequence has to live in its state. A byte can give no character, one or two: after a broken-off
// UTF-8 sequence, the letter a yields a question mark and itself.
std::string Decode(const LineCase& c) {
  LineDecoder d;
  d.Telnet = c.telnet;
  d.Utf8 = c.utf8;
  std::string out;
  for (char b : c.in) {
    uint8_t chars[2];
    int n = LineDecode(d, static_cast<uint8_t>(b), chars);
    out.append(reinterpret_cast<const char*>(chars), static_cast<size_t>(n));
  }
  return out;
}

// Three bytes are enough for one character: the UTF-8 forms of code page 437 need no more, and a
// doubled telnet byte needs two.
std::string Encode(const LineCase& c) {
  LineEncoder e;
  e.Telnet = c.telnet;
  e.Utf8 = c.utf8;
  std::string out;
  for (char ch : c.in) {
    uint8_t bytes[3];
    int n = LineEncode(e, static_cast<uint8_t>(ch), bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  }
  return out;
}

class LineDecodeTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineDecodeTest, Decodes) { EXPECT_EQ(Decode(GetParam()), GetParam().out); }

// CR gives its Enter at once, and one NUL or LF directly after it is swallowed. A second NUL is
// kept, since it may introduce a scan code. Telnet commands are removed before the other rules
// apply, so one may stand between CR and NUL or inside a UTF-8 character. Some literals are split
// because a following a or b would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Line, LineDecodeTest,
    ::testing::Values(
        LineCase{"PlainText", false, false, "abc", "abc"},
        LineCase{"CrNulIsOneEnter", false, false, S("a\r\0b", 4), "a\rb"},
        LineCase{"CrLfIsOneEnter", false, false, "a\r\nb", "a\rb"},
        LineCase{"CrAloneIsOneEnter", false, false, "a\rb", "a\rb"},
        LineCase{"TwoCrsThenLfAreTwoEnters", false, false, "\r\r\n", "\r\r"},
        LineCase{"OnlyOneByteBelongsToTheCr", false, false, S("\r\0\0H", 4), S("\r\0H", 3)},
        LineCase{"NulBeforeAScanCodeStays", false, false, S("\0H", 2), S("\0H", 2)},
        LineCase{"BareLfStaysForTheEditors", false, false, "a\nb", "a\nb"},
        LineCase{"HighBytesPassOffTelnet", false, false, "\xff\xfb\x01\xc4", "\xff\xfb\x01\xc4"},
        LineCase{"TelnetDoubledIacIsData", true, false,
                 "a\xff\xff"
                 "b",
                 "a\xff"
                 "b"},
        LineCase{"TelnetNegotiationSkipped", true, false, "h\xff\xfd\x01i\xff\xfb\x1f\xff\xfe\x22!", "hi!"},
        LineCase{"TelnetSubnegotiationSkipped", true, false, S("<\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0>", 11), "<>"},
        LineCase{"TelnetIacInsideSubnegotiation", true, false, "\xff\xfa\x18\xff\xff\x01\xff\xf0z", "z"},
        LineCase{"TelnetCommandsSkipped", true, false, "\xff\xf1n\xff\xf9o\xff\xf6p", "nop"},
        LineCase{"TelnetCrNulAcrossACommand", true, false, S("\r\xff\xf1\0x", 5), "\rx"},
        LineCase{"TelnetCrLf", true, false, "ok\r\n", "ok\r"},
        LineCase{"Utf8Accent", false, true, "caf\xc3\xa9", "caf\x82"},
        LineCase{"Utf8BoxAndBlock", false, true, "\xe2\x94\x80\xe2\x96\x88\xc2\xa0", "\xc4\xdb\xff"},
        LineCase{"Utf8Greek", false, true, "\xce\xb1\xcf\x80", "\xe0\xe3"},
        LineCase{"Utf8WithoutCp437Form", false, true, "\xe2\x82\xac\xf0\x9f\x98\x80", "??"},
        LineCase{"Utf8GlyphOfAControlIsNoControl", false, true, "\xe2\x98\xba\xe2\x86\x90", "??"},
        LineCase{"Utf8C1ControlsRefused", false, true, "\xc2\x9b\xc2\x85", "??"},
        LineCase{"Utf8BrokenOff", false, true,
                 "\xc3"
                 "a\xe2\x94"
                 "b",
                 "?a?b"},
        LineCase{"Utf8LoneContinuation", false, true, "\x80x", "?x"},
        LineCase{"Utf8Overlong", false, true, "\xc0\xaf\xe0\x80\xaf", "???"},
        LineCase{"Utf8Surrogate", false, true, "\xed\xa0\x80", "?"},
        LineCase{"Utf8CursorKeyAndEnter", false, true, "\x1b[A\r\n", "\x1b[A\r"},
        LineCase{"TelnetThenUtf8", true, true, "\xc3\xff\xfb\x01\xa9\r\0", "\x82\r"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LineDecode, ASubnegotiationWithoutItsEndGivesTheLineBackAsData) {
  const std::string environment = "\xff\xfa\x27\x00" + std::string(300, 'v') + "\xff\xf0";
  EXPECT_EQ(Decode({"LongEnvironment", true, false, environment + "ok", ""}), "ok") << "a long one is still read whole";

  // Without an end, the subnegotiation would swallow all later input, so the decoder gives up
  // after kTelnetSubLongest bytes. The rest of the filler then comes out as data, which is why the
  // size is checked and not just the ending.
  const std::string unended = "\xff\xfa\x18" + std::string(5000, 'j') + "/Q\r";
  const std::string out = Decode({"Unended", true, false, unended, ""});
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out.substr(out.size() - 3), "/Q\r") << "what follows is data again";
  EXPECT_EQ(out.size(), unended.size() - 2 - kTelnetSubLongest) << "only IAC SB and the bound's worth are skipped";
  // By now the decoder is back in plain data, so the late end mark is dropped like any two-byte
  // command and x follows.
  EXPECT_EQ(Decode({"LateEnd", true, false,
                    unended + "\xff\xf0"
                              "x",
                    ""}),
            out + "x")
      << "a late IAC SE is skipped";
}

// 100000 bytes that yield no character must neither leak into the output nor disturb the state for
// the text after them.
TEST(LineDecode, AFloodOfTelnetCommandsGivesNothing) {
  std::string flood;
  for (int i = 0; i < 50000; ++i) flood += "\xff\xf1";
  EXPECT_EQ(Decode({"NopFlood", true, false, flood + "/Q\r", ""}), "/Q\r");
}

class LineEncodeTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineEncodeTest, Encodes) { EXPECT_EQ(Encode(GetParam()), GetParam().out); }

// With UTF-8 the encoder follows escape sequences, since the same byte can be a control or a
// glyph. The first Ctrl-N ends the music and stays as it is; the second stands outside and becomes
// a note sign. A high byte breaks a sequence off and is translated. The byte 0xFF turns into
// U+00A0, sent as C2 A0, so nothing is left for telnet to double.
INSTANTIATE_TEST_SUITE_P(
    Line, LineEncodeTest,
    ::testing::Values(
        LineCase{"Cp437AsItIs", false, false, "\xda\xc4\xff\x01", "\xda\xc4\xff\x01"},
        LineCase{"TelnetDoublesFf", true, false,
                 "a\xff"
                 "b\xff\xff",
                 "a\xff\xff"
                 "b\xff\xff\xff\xff"},
        LineCase{"Utf8BoxLines", false, true, "\xda\xc4\xbf", "\u250c\u2500\u2510"},
        LineCase{"Utf8BlocksAndShades", false, true, "\xdb\xdc\xb0\xb2", "\u2588\u2584\u2591\u2593"},
        LineCase{"Utf8Accents", false, true, "\x82\x8a\x9a", "\u00e9\u00e8\u00dc"},
        LineCase{"Utf8GlyphsOfControlCodes", false, true, "\x01\x03\x0b\x10\x7f", "\u263a\u2665\u2642\u25ba\u2302"},
        LineCase{"Utf8TerminalControlsStay", false, true, "\a\b\t\n\f\r", "\a\b\t\n\f\r"},
        LineCase{"Utf8SequenceAsItIs", false, true, "\x1b[0;1;33m\xdb\x1b[2J", "\x1b[0;1;33m\u2588\x1b[2J"},
        LineCase{"Utf8MusicUpToItsCtrlN", false, true, "\x1b[MT120L4CDE\x0e\x0e", "\x1b[MT120L4CDE\x0e\u266b"},
        LineCase{"Utf8EscapeOfTwo", false, true,
                 "\x1b"
                 "c\x01",
                 "\x1b"
                 "c\u263a"},
        LineCase{"Utf8HighByteEndsASequence", false, true, "\x1b[1\xc4m", "\x1b[1\u2500m"},
        LineCase{"Utf8TelnetNeedsNoDoubling", true, true, "\xff", "\u00a0"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
