// Text across the link: code page 437 and UTF-8 both ways, IRC's colour and formatting codes and the caller's ANSI,
// and the splitting of long texts.
#include "irc/text.h"

#include <gtest/gtest.h>

#include "doorkit/screen/ansi_filter.h"

namespace {

struct TextCase {
  const char* name;
  std::string in, out;
};

std::string CaseName(const ::testing::TestParamInfo<TextCase>& param) { return param.param.name; }

const std::string E = "\x1b";
// The SGR sequence that ends a text in the default colour, light grey.
const std::string Grey = E + "[0;37m";

class IrcTextToBbsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(IrcTextToBbsTest, Converts) {
  const std::string bbs = IrcTextToBbs(GetParam().in);
  EXPECT_EQ(bbs, GetParam().out);
  EXPECT_EQ(AnsiSubsetOnly(bbs), bbs) << "outside the ANSI subset";
}

INSTANTIATE_TEST_SUITE_P(
    Irc, IrcTextToBbsTest,
    ::testing::Values(
        TextCase{"PlainAscii", "hello, world", "hello, world"},
        TextCase{"AccentsAndSymbolsOfCodePage437", "caf\xC3\xA9 \xC3\x9F \xC2\xBD \xE2\x94\x82",
                 "caf\x82 \xE1 \xAB \xB3"},
        TextCase{"UnmappableIsAQuestionMark", "\xE2\x82\xAC 5 \xF0\x9F\x91\x8D \xC5\x91", "? 5 ? ?"},
        TextCase{"TypographyBecomesItsPlainForm",
                 "\xE2\x80\x98hi\xE2\x80\x99 \xE2\x80\x93 \xE2\x80\x9Cx\xE2\x80\x9D\xE2\x80\xA6 \xE2\x80\xA2",
                 "'hi' - \"x\"... \xF9"},
        TextCase{"InvalidUtf8IsWindows1252", "caf\xE9 \x93q\x94 \x80 \x81", "caf\x82 \"q\" ? ?"},
        TextCase{"OverlongAndSurrogateAreNotUtf8", "\xC0\xAF \xED\xA0\x80", "?? \xA1\xFF?"},
        TextCase{"Colour",
                 "\x03"
                 "04red\x03 plain",
                 E + "[0;1;31mred" + Grey + " plain"},
        TextCase{"ColourWithBackground",
                 "\x03"
                 "08,02yo",
                 E + "[0;1;33;44myo" + Grey},
        TextCase{"OneDigitColourAndDigitAfterTwo",
                 "\x03"
                 "3g\x03"
                 "123",
                 E + "[0;32mg" + E + "[0;1;34m3" + Grey},
        TextCase{"EveryBaseColour",
                 "\x03"
                 "00a\x03"
                 "01b\x03"
                 "02c\x03"
                 "03d\x03"
                 "04e\x03"
                 "05f\x03"
                 "06g\x03"
                 "07h\x03"
                 "08i\x03"
                 "09j\x03"
                 "10k\x03"
                 "11l\x03"
                 "12m\x03"
                 "13n\x03"
                 "14o\x03"
                 "15p",
                 E + "[0;1;37ma" + E + "[0;30mb" + E + "[0;34mc" + E + "[0;32md" + E + "[0;1;31me" + E + "[0;31mf" + E +
                     "[0;35mg" + E + "[0;33mh" + E + "[0;1;33mi" + E + "[0;1;32mj" + E + "[0;36mk" + E + "[0;1;36ml" +
                     E + "[0;1;34mm" + E + "[0;1;35mn" + E + "[0;1;30mo" + E + "[0;37mp"},
        TextCase{"ExtendedAndHexColoursTakeTheNearest",
                 "\x03"
                 "52a\x03"
                 "16b\x04"
                 "00FF00c\x04"
                 "FFFFFF,0000AAd",
                 E + "[0;31mab" + E + "[0;32mc" + E + "[0;1;37;44md" + Grey},
        TextCase{"DefaultColour99",
                 "\x03"
                 "99,99x\x03"
                 "04,99y",
                 "x" + E + "[0;1;31my" + Grey},
        TextCase{"ColourCodeWithoutDigitsResets",
                 "\x03"
                 "04a\x03,5b",
                 E + "[0;1;31ma" + Grey + ",5b"},
        TextCase{"Bold",
                 "\x02"
                 "b\x02"
                 "n",
                 E + "[0;1;37mb" + Grey + "n"},
        TextCase{"BoldOnAColour",
                 "\x03"
                 "02\x02"
                 "b",
                 E + "[0;1;34mb" + Grey},
        TextCase{"Reverse", "\x16r\x16n", E + "[0;30;47mr" + Grey + "n"},
        TextCase{"ReverseOfAColourPair",
                 "\x03"
                 "04,02\x16r",
                 E + "[0;34;41mr" + Grey},
        TextCase{"ResetEndsEverything",
                 "\x03"
                 "04,02\x02\x16"
                 "a\x0F"
                 "b",
                 E + "[0;1;34;41ma" + Grey + "b"},
        TextCase{"ItalicUnderlineStrikeMonospaceAreDropped", "\x1Di\x1Fu\x1Es\x11m", "iusm"},
        TextCase{"ColourAtTheEndSetsNothing",
                 "hi\x03"
                 "04",
                 "hi"},
        TextCase{"ControlsAreDroppedTabIsABlank",
                 "a\x07"
                 "b\x1b"
                 "c[31m\td\x7F\xC2\x85"
                 "e\x01\x0D\x0A",
                 "abc[31m de"},
        TextCase{"HouseGlyphIsNotDelete", "\xE2\x8C\x82", "?"}),
    CaseName);

TEST(IrcTextToBbs, ResetAndEndGoBackToTheBaseColour) {
  EXPECT_EQ(IrcTextToBbs("\x03"
                         "04r\x03s",
                         14),
            E + "[0;1;31mr" + E + "[0;1;33ms");
  EXPECT_EQ(IrcTextToBbs("\x03"
                         "04r",
                         11),
            E + "[0;1;31mr" + E + "[0;1;36m");
  EXPECT_EQ(IrcTextToBbs("plain", 11), "plain");
}

class BbsTextToIrcTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(BbsTextToIrcTest, Converts) { EXPECT_EQ(BbsTextToIrc(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Irc, BbsTextToIrcTest,
    ::testing::Values(TextCase{"CodePage437AsUtf8", "caf\x82 \xB3\xDB \xE9",
                               "caf\xC3\xA9 \xE2\x94\x82\xE2\x96\x88 \xCE\x98"},
                      TextCase{"ColourBecomesAColourCode", E + "[1;31mred" + E + "[0m plain",
                               "\x03"
                               "04red\x0F plain"},
                      TextCase{"ColourOnABackground", E + "[0;33;44mx" + E + "[0mz",
                               "\x03"
                               "07,02x\x0Fz"},
                      TextCase{"BackgroundDroppedAgain", E + "[32;41ma" + E + "[40mb",
                               "\x03"
                               "03,05a\x0F\x03"
                               "03b"},
                      TextCase{"BlackGreyAndWhiteAreTheClientsOwn", E + "[1;37mw" + E + "[0;37mg" + E + "[30mk", "wgk"},
                      TextCase{"UnchangedColourIsNotRepeated", E + "[31ma" + E + "[31mb",
                               "\x03"
                               "05ab"},
                      TextCase{"ColourNeverSetBeforeTheEndIsNotSent", "a" + E + "[31m", "a"},
                      TextCase{"ACommaAfterTheColourIsText", E + "[31m,5",
                               "\x03"
                               "05\x02\x02,5"},
                      TextCase{"CursorAndEraseSequencesAreDropped", "a" + E + "[2Jb" + E + "[10;5Hc" + E + "[K", "abc"},
                      TextCase{"MusicIsDroppedWhole", "x" + E + "[MT120CDE\x0ey", "xy"},
                      TextCase{"ControlsAreDroppedTabIsABlank",
                               "a\x07"
                               "b\tc\x7f\x01",
                               "ab c"},
                      TextCase{"LoneAndUnfinishedEscapes",
                               "a\x1b"
                               "b" +
                                   E + "[12;",
                               "ab[12;"}),
    CaseName);

TEST(Cp437, EveryByteComesBackThroughUtf8) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << "byte " << b;
  }
}

struct SplitCase {
  const char* name;
  std::string in;
  size_t max;
  std::vector<std::string> out;
};

std::string SplitCaseName(const ::testing::TestParamInfo<SplitCase>& param) { return param.param.name; }

class SplitIrcTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitIrcTextTest, Splits) {
  const SplitCase& c = GetParam();
  const std::vector<std::string> pieces = SplitIrcText(c.in, c.max);
  EXPECT_EQ(pieces, c.out);
  for (const std::string& p : pieces) EXPECT_LE(p.size(), c.max);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Irc, SplitIrcTextTest,
    ::testing::Values(
        SplitCase{"FitsWhole", "short text  ", 16, {"short text  "}}, SplitCase{"Empty", "", 16, {}},
        SplitCase{"AtTheLastBlankThatFits", "aaaa bbbb cccc dddd eeee", 16, {"aaaa bbbb cccc", "dddd eeee"}},
        SplitCase{"BlankRightAtTheLimit", Repeat("a", 16) + " bbb", 16, {Repeat("a", 16), "bbb"}},
        SplitCase{"InsideALongWord", Repeat("x", 40), 16, {Repeat("x", 16), Repeat("x", 16), Repeat("x", 8)}},
        SplitCase{"NeverInsideAUtf8Character",
                  Repeat("\xC3\xA9", 20),
                  17,
                  {Repeat("\xC3\xA9", 8), Repeat("\xC3\xA9", 8), Repeat("\xC3\xA9", 4)}},
        SplitCase{"NeverInsideAFourByteCharacter",
                  "abc" + Repeat("\xF0\x9F\x91\x8D", 4),
                  17,
                  {"abc" + Repeat("\xF0\x9F\x91\x8D", 3), "\xF0\x9F\x91\x8D"}},
        SplitCase{"NeverInsideAColourCode",
                  "abcdefghijklmn\x03"
                  "04,02xyz",
                  16,
                  {"abcdefghijklmn",
                   "\x03"
                   "04,02xyz"}}),
    SplitCaseName);

TEST(SplitBbsText, ContinuingPiecesStartWithTheColourInForce) {
  const std::string red = E + "[0;1;31m";
  const std::string text = "plain " + red + "red words go on and on and on past the limit " + E + "[0;36m" +
                           "then cyan words also go on further than one piece";
  const std::vector<std::string> pieces = SplitBbsText(text, 48);
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].substr(0, 6), "plain ");
  EXPECT_EQ(pieces[1].substr(0, red.size()), red);
  EXPECT_EQ(pieces.back().substr(0, 7), E + "[0;36m");
  for (const std::string& p : pieces) {
    EXPECT_LE(p.size(), 48u);
    EXPECT_EQ(AnsiSubsetOnly(p), p) << "a sequence was cut: " << p;
  }
}

TEST(SplitBbsText, TheColourSetBackAtTheEndNeverMakesAnEmptyPiece) {
  const std::string text = IrcTextToBbs(
      "\x03"
      "04" +
      Repeat("a", 70));
  ASSERT_EQ(text, E + "[0;1;31m" + Repeat("a", 70) + Grey);
  const std::vector<std::string> pieces = SplitBbsText(text, 79);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], E + "[0;1;31m" + Repeat("a", 63));
  EXPECT_EQ(pieces[1], E + "[0;1;31m" + Repeat("a", 7) + Grey);
}

TEST(SplitBbsText, NoColourSetNoPrefixAndNeverInsideASequence) {
  const std::vector<std::string> plain = SplitBbsText(Repeat("word ", 30), 48);
  ASSERT_GE(plain.size(), 3u);
  EXPECT_EQ(plain[1].substr(0, 4), "word");
  // A sequence straddling the limit goes whole into the next piece.
  const std::string seq = E + "[0;1;32m";
  const std::vector<std::string> pieces = SplitBbsText(Repeat("x", 44) + seq + "yy", 48);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], Repeat("x", 44));
  EXPECT_EQ(pieces[1], seq + "yy");
}

} // namespace
