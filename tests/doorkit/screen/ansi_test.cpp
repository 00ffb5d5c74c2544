// The local ANSI interpreter: colours, cursor moves, erase, malformed sequences, split writes, tabs and music.
#include "doorkit/screen/ansi.h"

#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "platform/console.h"
#include "platform/speaker.h"
#include "support/fixture.h"

namespace {

class AnsiTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    ConWindow(1, 1, 80, 24);
  }
};

struct AnsiCase {
  const char* name;
  std::string bytes;
  int attr;          // attribute of the text after the bytes, -1 to skip
  int column, row;   // cursor afterwards, 0 to skip
  std::string row1;  // text of row 1 afterwards, "*" to skip
};

class AnsiCaseTest : public AnsiTest, public ::testing::WithParamInterface<AnsiCase> {};

TEST_P(AnsiCaseTest, Shows) {
  const AnsiCase& c = GetParam();
  AnsiWrite(c.bytes);
  if (c.column != 0) {
    EXPECT_EQ(ConWhereX(), c.column) << ConDump();
    EXPECT_EQ(ConWhereY(), c.row);
  }
  if (c.attr >= 0) {
    EXPECT_EQ(gConsole.textAttr, c.attr);
  }
  if (c.row1 != "*") {
    EXPECT_EQ(ConRowText(1), c.row1);
  }
}

const std::string E = "\x1b";

INSTANTIATE_TEST_SUITE_P(
    Ansi, AnsiCaseTest,
    ::testing::Values(
        AnsiCase{"BoldYellow", E + "[1;33mX", 14, 2, 1, "X"},
        AnsiCase{"Reset", E + "[1;33m" + E + "[0m", 0x07, 0, 0, ""},
        AnsiCase{"ResetWithBlueBackground", E + "[0;44m", 0x17, 0, 0, ""},
        AnsiCase{"BlinkingRed", E + "[5;31m", 0x84, 0, 0, ""},
        AnsiCase{"BoldAloneBrightens", E + "[0;32m" + E + "[1m", 0x0A, 0, 0, ""},
        AnsiCase{"EmptyBrightens", E + "[0;32m" + E + "[m", 0x0A, 0, 0, ""},
        AnsiCase{"BoldCarriesOver", E + "[1m" + E + "[34m", 0x09, 0, 0, ""},
        AnsiCase{"ClearScreen", "junk" + E + "[2J", -1, 1, 1, ""},
        AnsiCase{"Position", E + "[10;20H", -1, 20, 10, ""},
        AnsiCase{"Home", E + "[5;5H" + E + "[H", -1, 1, 1, ""},
        AnsiCase{"RowDefault", E + "[;5H", -1, 5, 1, ""},
        AnsiCase{"UpOutsideTheWindow", E + "[3;1H" + E + "[5A", -1, 1, 3, ""},
        AnsiCase{"UpInside", E + "[3;1H" + E + "[2A", -1, 1, 1, ""},
        AnsiCase{"RightTooFar", E + "[80C", -1, 1, 1, ""},
        AnsiCase{"RightToTheEdge", E + "[79C", -1, 80, 1, ""},
        AnsiCase{"DownAndLeft", E + "[5;10H" + E + "[2B" + E + "[3D", -1, 7, 7, ""},
        AnsiCase{"SaveRestore", E + "[3;4H" + E + "[s" + "text" + E + "[u", -1, 4, 3, ""},
        AnsiCase{"EscNotASequence", E + "s", -1, 3, 1, "\x1bs"},
        AnsiCase{"PrivateSequenceShownAsText", E + "[?7hHi", -1, 0, 0, "[?7hHi"},
        AnsiCase{"CrEndsASequence", E + "[12\rX", -1, 0, 0, "X[12"},
        AnsiCase{"Tab", "\tx", -1, 9, 1, "       x"},
        AnsiCase{"EraseLine", "abcdef" + E + "[1;3H" + E + "[K", -1, 3, 1, "ab"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(AnsiTest, ASequenceSplitAcrossWrites) {
  AnsiWrite(E + "[1;");
  AnsiWrite("31");
  AnsiWrite("mR");
  EXPECT_EQ(ConRowText(1), "R");
  EXPECT_EQ(ConAttrAt(1, 1), 12);
}

TEST_F(AnsiTest, MonochromeConsoleKeepsItsAttribute) {
  gDoorSession.LocalColour = false;
  AnsiWrite(E + "[1;33;44mX");
  EXPECT_EQ(ConAttrAt(1, 1), 0x07);
}

TEST_F(AnsiTest, NoteTable) {
  EXPECT_EQ(NoteFrequency(0), 0);
  EXPECT_EQ(NoteFrequency(1), 65);
  EXPECT_EQ(NoteFrequency(13), 131);
  EXPECT_EQ(NoteFrequency(34), 440);
  EXPECT_EQ(NoteFrequency(49), 1048);
  EXPECT_EQ(NoteFrequency(84), 7904);
  EXPECT_EQ(NoteFrequency(85), 0);
}

class MusicTest : public AnsiTest {
 protected:
  std::vector<Tone> Play(const std::string& music) {
    SpeakerRecord(true);
    AnsiWrite(E + "[M" + music + "\x0e");
    std::vector<Tone> t = SpeakerRecorded();
    SpeakerRecord(false);
    return t;
  }
};

TEST_F(MusicTest, FiveQuarterNotes) {
  uint64_t before = ClockMillis();
  std::vector<Tone> t = Play("T120L4CDEFG");
  ASSERT_EQ(t.size(), 10u);
  const uint16_t freqs[] = {1048, 1176, 1320, 1400, 1568};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t[2 * i], (Tone{freqs[i], 437}));
    EXPECT_EQ(t[2 * i + 1], (Tone{0, 62}));
  }
  EXPECT_EQ(ClockMillis() - before, 5u * 499) << "music is synchronous";
  EXPECT_EQ(ConRowText(1), "") << "nothing is written";
}

TEST_F(MusicTest, RestsSharpsFlatsDotsAndLengths) {
  EXPECT_EQ(Play("O0C-")[0].frequency, 0) << "the entry below the table is a rest";
  std::vector<Tone> t = Play("O4C#D-E8F.");
  EXPECT_EQ(t[0].frequency, NoteFrequency(50));
  EXPECT_EQ(t[2].frequency, NoteFrequency(50)) << "D flat is C sharp";
  EXPECT_EQ(t[4], (Tone{1320, 218})) << "an eighth";
  EXPECT_EQ(t[6], (Tone{1400, 655})) << "dotted: the sound one and a half times";
  EXPECT_EQ(t[7], (Tone{0, 62}));
  t = Play("L8N49MLN49MSN49");
  EXPECT_EQ(t[0], (Tone{1048, 218}));
  EXPECT_EQ(t[2], (Tone{1048, 250})) << "legato";
  EXPECT_EQ(t[4], (Tone{1048, 187})) << "staccato";
  t = Play("MNL4P2N0");
  EXPECT_EQ(t[0], (Tone{0, 1000})) << "a half pause";
  EXPECT_EQ(t[1], (Tone{0, 437})) << "N0 stays silent";
  t = Play("O2>C<<C");
  EXPECT_EQ(t[0].frequency, NoteFrequency(37));
  EXPECT_EQ(t[2].frequency, NoteFrequency(13));
}

TEST_F(MusicTest, NumbersThatWouldDivideByZeroStopNothing) {
  std::vector<Tone> t = Play("T0L4C0N99");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], (Tone{0, 437})) << "T0 keeps the tempo; a note of length 0 is silence of the default length";
  EXPECT_EQ(t[2].frequency, 0) << "no note 99: silence";
  AnsiWrite("after");
  EXPECT_EQ(ConRowText(1), "after");
}

// Found by fuzzing: from 43 dots on, the sound time overflowed its 32-bit count (undefined; on x86 a note of some
// shorter length, or of none). Each dot must lengthen the note or leave it at the longest time there is.
TEST_F(MusicTest, MoreDotsNeverShortenANote) {
  uint32_t before = 0;
  for (size_t dots = 40; dots <= 250; ++dots) {
    std::vector<Tone> t = Play("F" + std::string(dots, '.'));
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].frequency, 1400);
    EXPECT_GE(t[0].ms, before) << dots << " dots";
    EXPECT_GT(t[0].ms, 0u) << dots << " dots";
    before = t[0].ms;
  }
}

} // namespace
