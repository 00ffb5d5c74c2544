// The ANSI subset that may travel between callers: what is kept whole, what loses its ESC, what is dropped.
#include "doorkit/screen/ansi_filter.h"

#include <gtest/gtest.h>

namespace {

// Each case passes one byte string through AnsiSubsetOnly and compares the whole result. A
// complete sequence of the subset comes out unchanged; any other loses its ESC, so that its
// remaining printable characters show as text. Control bytes outside a kept sequence are dropped,
// except the bell.
struct FilterCase {
  const char* name;
  std::string in, out;
};

class AnsiFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(AnsiFilterTest, KeepsOnlyTheSubset) { EXPECT_EQ(AnsiSubsetOnly(GetParam().in), GetParam().out); }

const std::string E = "\x1b";

// Music is kept whole only when it runs to its closing \x0e without another control inside; with
// \x01 in it, the ESC and both controls go and [MCD is left. Of two ESCs in a row the first opens
// nothing and is dropped, while the second still starts its colour sequence. Some literals are
// split because a hex escape would otherwise take in the next letter, such as the D after \x01.
INSTANTIATE_TEST_SUITE_P(
    Screen, AnsiFilterTest,
    ::testing::Values(FilterCase{"PlainTextAndPcGlyphs", "Hi \xB3\xDB there", "Hi \xB3\xDB there"},
                      FilterCase{"ColourCursorEraseSaveRestore",
                                 E + "[1;31mR" + E + "[2A" + E + "[10;5H" + E + "[5;1f" + E + "[2J" + E + "[K" + E +
                                     "[k" + E + "[s" + E + "[u",
                                 E + "[1;31mR" + E + "[2A" + E + "[10;5H" + E + "[5;1f" + E + "[2J" + E + "[K" + E +
                                     "[k" + E + "[s" + E + "[u"},
                      FilterCase{"TitleSetLosesItsEscTheBellOnlySounds", E + "]0;owned\x07!", "]0;owned\x07!"},
                      FilterCase{"DeviceControlString", E + "P1$r" + E + "\\x", "P1$r\\x"},
                      FilterCase{"PrivateModeIsNotOfTheSubset", E + "[?25l" + E + "[2q", "[?25l[2q"},
                      FilterCase{"AnUnfinishedSequence", "a" + E + "[12;", "a[12;"},
                      FilterCase{"MusicWholeIsKept", E + "[MT120L8CDE\x0e!", E + "[MT120L8CDE\x0e!"},
                      FilterCase{"MusicWithAControlInsideIsNot",
                                 E + "[MC\x01"
                                     "D\x0e",
                                 "[MCD"},
                      FilterCase{"ControlsAreDropped",
                                 "a\x01\x08\x0c\r\n\x0e\x7f\x1a"
                                 "b\t"
                                 "c",
                                 "abc"},
                      FilterCase{"BellsPass", "ding\x07\x07 dong\x07", "ding\x07\x07 dong\x07"},
                      FilterCase{"TwoEscapesInARow", E + E + "[1m", E + "[1m"}),
    [](const ::testing::TestParamInfo<FilterCase>& p) { return std::string(p.param.name); });

} // namespace
