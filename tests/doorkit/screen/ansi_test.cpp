// The local ANSI interpreter: colours, cursor moves, erase, malformed sequences, split writes, tabs and music.
#include "doorkit/screen/ansi.h"

#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "pc/speaker.h"
#include "platform/process.h"
#include "reset_all.h"
#include "support/fixture.h"

// Tones print as frequency/ms, so that a failing music test shows what was played.
void PrintTo(const Tone& t, std::ostream* os) { *os << t.frequency << "/" << t.ms; }

namespace {

// Every test starts in a window of 80 columns and 24 rows, set after the base fixture's setup. The
// cursor cases depend on that size: a move counts as too far when it would pass column 80 or leave
// the top of this window.
class AnsiTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    ConWindow(1, 1, 80, 24);
  }
};

// One input and the console state expected after it. The skip values lie outside what can be
// expected: attribute 0 and an empty row are real results, so -1 and "*" stand for no check, while
// coordinates start at 1 and leave 0 free.
struct AnsiCase {
  const char* name;
  std::string bytes;
  int attr;         // attribute of the text after the bytes, -1 to skip
  int column, row;  // cursor afterwards, 0 to skip
  std::string row1; // text of row 1 afterwards, "*" to skip
};

class AnsiCaseTest : public AnsiTest, public ::testing::WithParamInterface<AnsiCase> {};

TEST_P(AnsiCaseTest, Shows) {
  const AnsiCase& c = GetParam();
  AnsiWrite(c.bytes);
  // The column decides for both coordinates, so a case that gives a row must give a column too.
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

// Keeping ESC in a string of its own lets the rest be joined with +, and no hex digit that follows
// can be drawn into the \x escape.
const std::string E = "\x1b";

// The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink in
// bit 7. ANSI 33 is PC colour 6, and bold adds 8, giving 14; blinking red is 0x80 + 4 = 0x84. An
// empty m sequence works as bold here, not as a reset. A move that would leave the window is
// dropped whole, not shortened: from column 1, 79 to the right reaches column 80, but 80 to the
// right stays at 1. A tab from column 1 puts the next character in column 8.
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
        AnsiCase{"ClearScreen", "junk" + E + "[2J", -1, 1, 1, ""}, AnsiCase{"Position", E + "[10;20H", -1, 20, 10, ""},
        AnsiCase{"Home", E + "[5;5H" + E + "[H", -1, 1, 1, ""}, AnsiCase{"RowDefault", E + "[;5H", -1, 5, 1, ""},
        AnsiCase{"UpOutsideTheWindow", E + "[3;1H" + E + "[5A", -1, 1, 3, ""},
        AnsiCase{"UpInside", E + "[3;1H" + E + "[2A", -1, 1, 1, ""}, AnsiCase{"RightTooFar", E + "[80C", -1, 1, 1, ""},
        AnsiCase{"RightToTheEdge", E + "[79C", -1, 80, 1, ""},
        AnsiCase{"DownAndLeft", E + "[5;10H" + E + "[2B" + E + "[3D", -1, 7, 7, ""},
        AnsiCase{"SaveRestore", E + "[3;4H" + E + "[s" + "text" + E + "[u", -1, 4, 3, ""},
        AnsiCase{"EscNotASequence", E + "s", -1, 3, 1, "\x1bs"},
        AnsiCase{"PrivateSequenceShownAsText", E + "[?7hHi", -1, 0, 0, "[?7hHi"},
        AnsiCase{"CrEndsASequence", E + "[12\rX", -1, 0, 0, "X[12"},
        AnsiCase{"BeyondItsLengthASequenceStaysOpen", E + "[0;32m" + E + "[" + std::string(300, ';') + "31mX", 0x02, 1,
                 1, ""},
        AnsiCase{"AnOpenOverlongSequenceGivesWayToTheNext", E + "[" + std::string(300, ';') + "m" + E + "[1;33mY", 14,
                 0, 0, "*"},
        AnsiCase{"Tab", "\tx", -1, 9, 1, "       x"},
        AnsiCase{"EraseLine", "abcdef" + E + "[1;3H" + E + "[K", -1, 3, 1, "ab"}),
    [](const auto& p) { return std::string(p.param.name); });

// The parser keeps its state between calls, including a half-read parameter list. The three pieces
// must act as one 1;31 sequence: red is 4, bold makes it 12, and none of the pieces shows as text.
TEST_F(AnsiTest, ASequenceSplitAcrossWrites) {
  AnsiWrite(E + "[1;");
  AnsiWrite("31");
  AnsiWrite("mR");
  EXPECT_EQ(ConRowText(1), "R");
  EXPECT_EQ(ConAttrAt(1, 1), 12);
}

// Without local colour the sequence is still consumed, so X lands in column 1, but bold, yellow
// and the blue background all leave the attribute at 0x07.
TEST_F(AnsiTest, MonochromeConsoleKeepsItsAttribute) {
  gDoorSession.LocalColour = false;
  AnsiWrite(E + "[1;33;44mX");
  EXPECT_EQ(ConAttrAt(1, 1), 0x07);
}

// Entry 0 is a rest and the notes run from 1 to 84, twelve to an octave. Octave n starts at 12n +
// 1, so octave 4 begins at 49, and the A of octave 2 is 24 + 10 = 34. An index past the end gives
// 0, which plays as silence.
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
  // Sends the music as ESC [ M, the notes and a closing Ctrl-N in one write, and returns the tones
  // of this call, taken before recording is switched off. Tempo, length, octave and style carry
  // over from one call to the next, so tests that play twice depend on what the first tune set.
  std::vector<Tone> Play(const std::string& music) {
    SpeakerRecord(true);
    AnsiWrite(E + "[M" + music + "\x0e");
    std::vector<Tone> t = SpeakerRecorded();
    SpeakerRecord(false);
    return t;
  }
};

// A quarter at tempo 120 lasts 60000 / 120 = 500 ms. Normal style sounds seven eighths of it and
// is silent for the rest, each part cut to whole milliseconds: 437 + 62 = 499. That is why the
// clock moves by 5 × 499 and not by 2500.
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

// A note takes two entries, sound and gap, so note k is at index 2k, while a pause takes one. C
// sharp is entry 49 + 1 and D flat 51 - 1, both 50. A dot works on the sound already cut to whole
// milliseconds, 437 × 1.5 = 655, and leaves the gap at 62. Legato still records a gap entry, which
// keeps the staccato note at index 4. With O2, > leads to octave 3 (entry 37) and << down to
// octave 1 (entry 13).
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

// Tempo and note length are both divisors, so a zero in either must be caught before the division.
// The closing text shows that the parser also left the music string properly.
TEST_F(MusicTest, NumbersThatWouldDivideByZeroStopNothing) {
  std::vector<Tone> t = Play("T0L4C0N99");
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], (Tone{0, 437})) << "T0 keeps the tempo; a note of length 0 is silence of the default length";
  EXPECT_EQ(t[2].frequency, 0) << "no note 99: silence";
  AnsiWrite("after");
  EXPECT_EQ(ConRowText(1), "after");
}

// Hostile music numbers: no undefined behaviour (the sanitizer build checks the float conversions), nothing that
// divides by zero, and never more than the budget of music per text written.
struct MusicCapCase {
  const char* name;
  std::string music;
  // The complete recording in order, gaps included; a note cut off at the budget has no gap entry
  // after it.
  std::vector<Tone> tones;
};

// Without this, googletest would dump the raw bytes of the struct as the parameter's value.
void PrintTo(const MusicCapCase& c, std::ostream* os) { *os << c.name; }

class MusicCapTest : public MusicTest, public ::testing::WithParamInterface<MusicCapCase> {};

TEST_P(MusicCapTest, PlaysWithinTheBudget) {
  const MusicCapCase& c = GetParam();
  uint64_t before = ClockMillis();
  std::vector<Tone> t = Play(c.music);
  EXPECT_EQ(t, c.tones);
  uint64_t sum = 0;
  for (const Tone& tone : t) sum += tone.ms;
  EXPECT_EQ(ClockMillis() - before, sum) << "the recorded tones are all the time taken";
  EXPECT_LE(ClockMillis() - before, kMusicBudgetMs);
  AnsiWrite("after");
  EXPECT_EQ(ConRowText(1), "after") << "the interpreter is out of the music string";
}

const uint16_t kC4 = 1048;                                    // C of octave 4, NoteTable entry 49
const std::vector<Tone> kDefaultNote = {{kC4, 437}, {0, 62}}; // a quarter at tempo 120, normal mode
const std::vector<Tone> kDefaultRest = {{0, 437}, {0, 62}};
// A note that uses up the budget by itself is shortened to it, and its gap is dropped.
const std::vector<Tone> kCapNote = {{kC4, kMusicBudgetMs}};
// A duration below one millisecond is cut to 0, yet the note and its gap are still recorded.
const std::vector<Tone> kShortestNote = {{kC4, 0}, {0, 0}};

// The budget can be read from the last case: a half at tempo 60 is 2000 ms, so the second note
// gets the 1000 ms left of 3000 and the third nothing. Large numbers must saturate, not wrap:
// 65536 cut to 16 bits would be length 0, and 65585 would become 49, a valid note. Octave steps
// stop at 0 and 6, so B sharp at the top is entry 85 and C flat at the bottom entry 0, both rests.
// P99999 is held to a sixty-fourth, 2000 / 64 = 31 ms.
INSTANTIATE_TEST_SUITE_P(
    Music, MusicCapTest,
    ::testing::Values(MusicCapCase{"SixtyDots", "C" + std::string(60, '.'), kCapNote},
                      MusicCapCase{"TwoHundredFiftyDots", "C" + std::string(250, '.'), kCapNote},
                      MusicCapCase{"DotsAfterANoteLength", "C64" + std::string(100, '.'), kCapNote},
                      MusicCapCase{"TempoOne", "T1C", kCapNote}, MusicCapCase{"TempoHighest", "T65535C", kShortestNote},
                      MusicCapCase{"TempoBeyondSixteenBits", "T9999999999C", kShortestNote},
                      MusicCapCase{"TempoZeroKeepsTheTempo", "T0C", kDefaultNote},
                      MusicCapCase{"LengthZeroKeepsTheLength", "L0C", kDefaultNote},
                      MusicCapCase{"LengthOneAtTempo32", "T32L1C", kCapNote},
                      MusicCapCase{"LengthHighest", "L65535C", kShortestNote},
                      MusicCapCase{"LengthBeyondSixteenBitsStaysShortest", "L65536C", kShortestNote},
                      MusicCapCase{"NoteLengthZeroIsARest", "C0", kDefaultRest},
                      MusicCapCase{"NoteLengthHuge", "C99999", kShortestNote},
                      MusicCapCase{"NoteWithSixDigits", "N123456", kDefaultRest},
                      MusicCapCase{"NoteNumberDoesNotWrapIntoTheTable", "N65585", kDefaultRest},
                      MusicCapCase{"NoteZeroAtTempoOne", "T1L1N0", std::vector<Tone>{{0, kMusicBudgetMs}}},
                      MusicCapCase{"PauseHugeIsASixtyFourth", "P99999", std::vector<Tone>{{0, 31}}},
                      MusicCapCase{"PauseZeroIsAWhole", "P0", std::vector<Tone>{{0, 2000}}},
                      MusicCapCase{"PauseAtTempoOne", "T1P1", std::vector<Tone>{{0, kMusicBudgetMs}}},
                      MusicCapCase{"OctaveOutOfRange", "O9C", kDefaultNote},
                      MusicCapCase{"OctaveWithNothingAfterIt", "O", std::vector<Tone>{}},
                      MusicCapCase{"OctaveUpPastSixSharpOfB", ">>>>>>>>B#", kDefaultRest},
                      MusicCapCase{"OctaveDownPastZeroFlatOfC", "<<<<<<C-", kDefaultRest},
                      MusicCapCase{"LongNotesStopAtTheCap", "T32L1CCCCCCCCCCCCCC", kCapNote},
                      MusicCapCase{"NotesBeyondTheCapAreSkipped", "T60CCCC",
                                   std::vector<Tone>{{kC4, 875}, {0, 125}, {kC4, 875}, {0, 125}, {kC4, 875}, {0, 125}}},
                      MusicCapCase{"TheNoteAtTheCapIsCut", "T60L2CCC",
                                   std::vector<Tone>{{kC4, 1750}, {0, 250}, {kC4, 1000}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The budget belongs to one AnsiWrite call, not to one music string. The first tune uses it up,
// the other two are parsed in silence, and a later call starts with a full budget.
TEST_F(MusicTest, ALineFullOfMusicTakesTheBudgetOnce) {
  uint64_t before = ClockMillis();
  SpeakerRecord(true);
  const std::string tune = E + "[MT32L1C\x0e";
  AnsiWrite("one " + tune + " two " + tune + " three " + tune);
  EXPECT_EQ(SpeakerRecorded(), kCapNote);
  EXPECT_EQ(ClockMillis() - before, kMusicBudgetMs);
  EXPECT_EQ(ConRowText(1), "one  two  three") << "the text around the music still shows";
  before = ClockMillis();
  AnsiWrite(tune);
  EXPECT_EQ(ClockMillis() - before, kMusicBudgetMs) << "the next text has a budget of its own";
}

// Each byte arrives in a call of its own, so this guards against a string earning a fresh budget
// with every piece.
TEST_F(MusicTest, AMusicStringSplitAcrossWritesIsCappedToo) {
  uint64_t before = ClockMillis();
  SpeakerRecord(true);
  for (char c : E + "[MT32L1CCCC\x0e") AnsiWrite(std::string(1, c));
  EXPECT_EQ(SpeakerRecorded(), kCapNote);
  EXPECT_EQ(ClockMillis() - before, kMusicBudgetMs);
}

// The first tune runs out of budget at its second note, so T120, L8 and O2 are read while nothing
// sounds any more. The next C shows they took effect: entry 25 is 262 Hz, and an eighth of 250 ms
// splits into 218 and 31.
TEST_F(MusicTest, NotesBeyondTheCapStillSetTheirState) {
  Play("T60L2CCCT120L8O2");
  EXPECT_EQ(Play("C"), (std::vector<Tone>{{262, 218}, {0, 31}})) << "tempo, length and octave of the skipped part";
}

// The music is parsed but neither played nor timed. Once the session is local, a half at tempo 60
// lasts 2000 ms, split into 1750 and 250, which proves the remote tune's last settings were
// stored.
TEST_F(MusicTest, ARemoteSessionPlaysNothing) {
  UseRemoteAnsiCaller();
  uint64_t before = ClockMillis();
  EXPECT_EQ(Play("T120L4CDEFGT32L1CCCCT60L2O2"), std::vector<Tone>{}) << "nobody hears the local speaker";
  EXPECT_EQ(ClockMillis(), before) << "and the caller's output does not wait for it";
  AnsiWrite("after");
  EXPECT_EQ(ConRowText(1), "after");
  gDoorSession.LocalMode = true;
  EXPECT_EQ(Play("C"), (std::vector<Tone>{{262, 1750}, {0, 250}})) << "its settings were kept: T60, L2, octave 2";
}

// The wait hook the door installs (its carrier and key check), played by a test hook.
struct HookLog {
  std::vector<uint64_t> calls; // the clock at each call
  size_t stopAt = 0;           // the call that reports a waiting key (1-based), 0 never
  size_t endAt = 0;            // the call that ends the program, as a lost carrier does, 0 never
  std::string write;           // text the first call writes, as the inactivity warning would
} gHook;

// Logging comes first, so the size of the list is the 1-based number of the current call, also for
// a call that ends the program. As that number is at least 1, a stopAt or endAt of 0 matches no
// call. The write happens inside the AnsiWrite that is playing, which makes the interpreter
// re-entrant here.
bool TestHook() {
  gHook.calls.push_back(ClockMillis());
  if (gHook.calls.size() == 1 && !gHook.write.empty()) AnsiWrite(gHook.write);
  if (gHook.calls.size() == gHook.endAt) ProgramEnd(0);
  return gHook.calls.size() == gHook.stopAt;
}

class MusicHookTest : public MusicTest {
 protected:
  // The log is a global that outlives a test, so it is cleared before the hook is installed and
  // can be called.
  void SetUp() override {
    MusicTest::SetUp();
    gHook = HookLog{};
    SpeakerSetWaitHook(TestHook);
  }
};

// A whole note at tempo 60 would sound for 3500 ms and is cut to the budget. The hook is called at
// the start of each slice, so the last call comes one slice before the end; the final check covers
// that stretch.
TEST_F(MusicHookTest, RunsThroughoutALongNote) {
  const uint64_t before = ClockMillis();
  EXPECT_EQ(Play("T60L1C"), kCapNote);
  ASSERT_EQ(gHook.calls.size(), kMusicBudgetMs / kSpeakerSliceMs);
  uint64_t last = before;
  for (uint64_t at : gHook.calls) {
    EXPECT_LE(at - last, kSpeakerSliceMs);
    last = at;
  }
  EXPECT_LE(before + kMusicBudgetMs - last, kSpeakerSliceMs);
}

// The first call comes before any time has passed, so the tenth falls after nine slices. The key
// also silences the second tune of the same write, while the text between the two still shows.
TEST_F(MusicHookTest, AWaitingKeyEndsTheMusic) {
  gHook.stopAt = 10;
  const uint64_t before = ClockMillis();
  SpeakerRecord(true);
  AnsiWrite(E + "[MT120L4CDEFG\x0e" + "after" + E + "[MCDEFG\x0e");
  EXPECT_EQ(SpeakerRecorded(), (std::vector<Tone>{{kC4, 9 * kSpeakerSliceMs}})) << "cut where the key came";
  EXPECT_EQ(ClockMillis() - before, 9 * kSpeakerSliceMs) << "and nothing more in this text";
  EXPECT_EQ(ConRowText(1), "after");
}

// The hook writes while C is sounding. Its nested tune must neither play nor leave T32 and L1
// behind, or D would no longer last 437 ms.
TEST_F(MusicHookTest, TextItWritesShowsAndItsMusicIsSkipped) {
  gHook.write = "[hook" + E + "[MT32L1CCCC\x0e" + "]";
  EXPECT_EQ(Play("CD"), (std::vector<Tone>{{kC4, 437}, {0, 62}, {1176, 437}, {0, 62}}))
      << "the music goes on as if nothing had been written";
  AnsiWrite("after");
  EXPECT_EQ(ConRowText(1), "[hook]after") << "the hook's text is not taken into the music string";
}

// The program ends in the middle of a note, inside the interpreter. Parser and music state must
// already be usable then, because later output goes through the same interpreter.
TEST_F(MusicHookTest, ALostCarrierLeavesTheInterpreterClean) {
  gHook.endAt = 3;
  EXPECT_EQ(ExitCodeOf([] { AnsiWrite(E + "[MT120L4CDEFG\x0e" + "lost"); }), 0);
  EXPECT_EQ(ClockMillis() - gHook.calls.front(), 2 * kSpeakerSliceMs) << "the carrier check came within a slice";
  SpeakerSetWaitHook(nullptr);
  AnsiWrite("farewell");
  EXPECT_EQ(ConRowText(1), "farewell") << "the exit procedures write through a parser out of the sequence";
  EXPECT_EQ(Play("C"), kDefaultNote) << "and music plays again";
}

TEST_F(MusicHookTest, ResetAllStateRemovesIt) {
  EXPECT_EQ(SpeakerCurrentWaitHook(), &TestHook);
  ResetAllState();
  EXPECT_EQ(SpeakerCurrentWaitHook(), nullptr);
  ClockUseFake(ClockTime{2026, 12, 20, 10, 0, 0, 0});
  Play("C");
  EXPECT_TRUE(gHook.calls.empty());
}

// Found by fuzzing: from 43 dots on, the sound time overflowed its 32-bit count (undefined; on x86 a note of some
// shorter length, or of none). Each dot must lengthen the note or leave it at the longest time there is.
TEST_F(MusicTest, MoreDotsNeverShortenANote) {
  uint32_t before = 0;
  for (size_t dots = 40; dots <= 250; ++dots) {
    std::vector<Tone> t = Play("F" + std::string(dots, '.'));
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].frequency, 1400);
    // Five dots already take 437 ms past the 3000 ms budget (437 × 1.5^5 is about 3318), so all
    // these notes may have equal length; the check therefore allows equality.
    EXPECT_GE(t[0].ms, before) << dots << " dots";
    EXPECT_GT(t[0].ms, 0u) << dots << " dots";
    before = t[0].ms;
  }
}

} // namespace
