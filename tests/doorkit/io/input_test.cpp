// Door input: the caller's escape sequences, local extended keys and hot keys, line and field editing, pauses,
// the inactivity watch and carrier loss.
#include "doorkit/io/input.h"

#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/clock.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// Checks how door input turns raw bytes from the caller's line and local keyboard events into
// keys, lines and fields. Bytes put in gComRecorder.incoming can be read at once, those in
// gComRecorder.arriving come in when the fake clock reaches their time, and what the door echoes
// collects in gComRecorder.sent. Key tests compare the value DoorReadKey returns and then
// gDoorInput.LastKeyCode, which tells an extended key from a plain one of the same value. Session,
// input state and clock are globals, so a test sets them up before its first read.
class DoorInputTest : public DoorTest {
 protected:
  // The base fixture has to run first, as the lines after it override its session. The status line
  // is off because with it on a key wait also enforces the time limit; LastActivity starts at the
  // present time left, so the inactivity watch counts from here.
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    gDoorInput.LastActivity = DoorTimeLeft();
  }
  // Appends, so bytes queued by an earlier call and not yet read still come first.
  void Caller(const std::string& bytes) { gComRecorder.incoming += bytes; }
};

struct KeyCase {
  const char* name;
  // A std::string because a case may contain NUL; such a case gives its length, or the literal
  // would end at the NUL.
  std::string bytes;
  std::vector<int> keys; // what successive DoorReadKey calls return
  // An extended key is coded as 300 plus its scan code: H is 72, so NUL H gives 372, while a plain
  // H gives 72.
  int lastKeyCode;       // after the last one
};

class CallerKeyTest : public DoorInputTest, public ::testing::WithParamInterface<KeyCase> {};

// All the bytes wait before the first read, so no case here depends on a later arrival.
TEST_P(CallerKeyTest, Translates) {
  Caller(GetParam().bytes);
  for (int want : GetParam().keys) EXPECT_EQ(DoorReadKey(), want);
  EXPECT_EQ(gDoorInput.LastKeyCode, GetParam().lastKeyCode);
  EXPECT_TRUE(gDoorInput.LastKeyRemote);
}

// An unknown sequence such as ESC [ Z yields no key and the read goes on to the q behind it. An
// ESC followed by anything but [ is a key of its own, and the x stays for the next read. The NUL
// or LF directly behind a CR belongs to that Enter, so in CR NUL H the H comes out plain with code
// 72 and not as the extended 372.
INSTANTIATE_TEST_SUITE_P(DoorInput, CallerKeyTest,
                         ::testing::Values(KeyCase{"CursorUp", "\x1b[A", {kKeyUp}, 'A'},
                                           KeyCase{"OneDigitSkipped", "\x1b[2B", {kKeyDown}, 'B'},
                                           KeyCase{"RightAndLeft", "\x1b[C\x1b[D", {kKeyRight, kKeyLeft}, 'D'},
                                           KeyCase{"UnknownSwallowed", "\x1b[Zq", {'q'}, 'q'},
                                           KeyCase{"EscapeAlone", "\x1b", {kKeyEscape}, kKeyEscape},
                                           KeyCase{"EscapeThenLetter", "\x1bx", {kKeyEscape, 'x'}, 'x'},
                                           KeyCase{"NulPrefixedCode", std::string("\0H", 2), {'H'}, 372},
                                           KeyCase{"Plain", "ab", {'a', 'b'}, 'b'},
                                           KeyCase{"CrNulIsOneEnter", std::string("\r\0H", 3), {kKeyEnter, 'H'}, 'H'},
                                           KeyCase{"CrLfIsOneEnter", "\r\nx", {kKeyEnter, 'x'}, 'x'},
                                           KeyCase{
                                               "TwoCrLfEntersTogether", "\r\n\r\nx", {kKeyEnter, kKeyEnter, 'x'}, 'x'}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DoorInputTest, LocalExtendedKeysAndHotKeys) {
  // The scan code of F1 is 59, the value of ';', so the returned key alone looks like a typed
  // semicolon; the code 300 + 59 = 359 sets it apart.
  KeyboardPushExtended(kScanF1);
  EXPECT_EQ(DoorReadKey(), ';');
  EXPECT_EQ(gDoorInput.LastKeyCode, 359);
  EXPECT_FALSE(gDoorInput.LastKeyRemote);

  // Static because the lambda put in the table captures nothing and could not reach a local.
  static int runs = 0;
  gDoorInput.HotKeyTable[kScanAltA] = [] { ++runs; };
  KeyboardPushExtended(kScanAltA);
  // DoorReadKey does not return for a hot key, so a plain key is queued behind it to end the read.
  KeyboardPush('z');
  EXPECT_EQ(DoorReadKey(), 'z') << "the hot key runs and is consumed";
  EXPECT_EQ(runs, 1);

  Caller(std::string("\0\x1e", 2)); // the caller's ALT-A never runs a hot key
  EXPECT_EQ(DoorReadKey(), 0x1e);
  EXPECT_EQ(runs, 1);
}

TEST_F(DoorInputTest, Printable) {
  // Seven bytes make five keys: ESC [ A is one cursor key, while the second ESC is followed by a
  // tab and so stands alone.
  Caller(std::string("\x1b[A\x1b\t\xc8~", 7));
  EXPECT_EQ(DoorReadPrintable(), '.') << "a cursor key";
  EXPECT_EQ(DoorReadPrintable(), '.') << "ESC";
  EXPECT_EQ(DoorReadPrintable(), '\t');
  EXPECT_EQ(DoorReadPrintable(), '.') << "above 126";
  EXPECT_EQ(DoorReadPrintable(), '~');
}

TEST_F(DoorInputTest, ReadLineEchoesAndEdits) {
  // The backspace takes back the x and is echoed as back, space, back, which wipes it from the
  // caller's screen. The CR ends the line and is echoed as CR LF, but is not stored.
  Caller("abx\bc\r");
  std::string line;
  DoorReadLine(line);
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(gComRecorder.sent, "abx\b \bc\r\n");
}

TEST_F(DoorInputTest, TheNulOfAnEnterLeavesNoKeyWaiting) {
  // Arriving a moment after the CR was taken, within the key input's wait, it must not look like a key: a host
  // waiting for one would sit in the key wait, deaf to everything else, until the caller pressed another.
  Caller("\r");
  // Built with a count, because a "\0" literal would convert to an empty string and nothing would
  // arrive.
  gComRecorder.arriving = {{ClockMillis() + 10, std::string(1, '\0')}};
  EXPECT_EQ(DoorReadKey(), kKeyEnter);
  EXPECT_FALSE(DoorInputReady());
  EXPECT_TRUE(gComRecorder.incoming.empty()) << "read and dropped";
  // A real key must still count afterwards: dropping the NUL may not shut out what follows it.
  Caller("q");
  EXPECT_TRUE(DoorInputReady());
}

// What reaches the line when: the bytes of each step arrive that many milliseconds after the first.
struct TimedCase {
  const char* name;
  bool telnet;
  std::vector<std::pair<uint64_t, std::string>> arrivals;
  std::vector<int> keys; // what successive DoorReadKey calls return
  int lastKeyCode;       // after the last one
};

// GoogleTest finds this by the argument's type and prints the case name in place of a dump of the
// object's bytes.
void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.name; }

// The bytes reach the line at their times (on the fake clock) and DoorReadKey gives the case's keys in turn.
void ExpectKeysAsTheyArrive(const TimedCase& c) {
  // Set before any byte is queued, since it decides whether \xff starts a telnet command.
  ComSetLine(c.telnet, false);
  // Read once, so that the arrivals count from the same instant even though the reads below move
  // the clock on.
  const uint64_t start = ClockMillis();
  for (const auto& [at, bytes] : c.arrivals) gComRecorder.arriving.emplace_back(start + at, bytes);
  for (int want : c.keys) EXPECT_EQ(DoorReadKey(), want);
  EXPECT_EQ(gDoorInput.LastKeyCode, c.lastKeyCode);
  // The line mode is global and would otherwise outlast this function.
  ComSetLine(false, false);
}

class TimedCallerKeyTest : public DoorInputTest, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(TimedCallerKeyTest, EnterTakesOnlyTheNulOrLfThatCameWithIt) { ExpectKeysAsTheyArrive(GetParam()); }

// Carries its own length, so "\r" + kNul is two bytes; adding a "\0" literal would add nothing.
const std::string kNul(1, '\0');

// At 15 ms a NUL or LF still goes with the CR and makes no key. At 500 ms it stands for itself: an
// LF is a line feed key, and a NUL opens an extended key, so NUL G gives 300 + 71 = 371. Once an
// Enter has had its NUL, the next NUL is free again, as in CrNulThenLaterCursorDown with 300 + 80
// = 380. A telnet command between CR and NUL does not part the two.
INSTANTIATE_TEST_SUITE_P(
    DoorInput, TimedCallerKeyTest,
    ::testing::Values(
        TimedCase{"CrNulTogether", false, {{0, "\r" + kNul}, {500, "x"}}, {kKeyEnter, 'x'}, 'x'},
        TimedCase{"NulWithinTheWait", false, {{0, "\r"}, {15, kNul}, {500, "x"}}, {kKeyEnter, 'x'}, 'x'},
        TimedCase{"LfWithinTheWait", false, {{0, "\r"}, {15, "\n"}, {500, "x"}}, {kKeyEnter, 'x'}, 'x'},
        TimedCase{"LaterNulAndScanCodeAreHome", false, {{0, "\r"}, {500, kNul + "G"}}, {kKeyEnter, 'G'}, 371},
        TimedCase{"CrNulThenLaterCursorDown", false, {{0, "\r" + kNul}, {500, kNul + "P"}}, {kKeyEnter, 'P'}, 380},
        TimedCase{"LaterLfIsALineFeed", false, {{0, "\r"}, {500, "\n"}}, {kKeyEnter, kKeyLineFeed}, kKeyLineFeed},
        TimedCase{"TwoEntersEachWithItsNul",
                  false,
                  {{0, "\r" + kNul}, {500, "\r" + kNul}, {900, "y"}},
                  {kKeyEnter, kKeyEnter, 'y'},
                  'y'},
        TimedCase{"TelnetCommandBetweenCrAndNul",
                  true,
                  {{0, "\r\xff\xf1"}, {10, kNul}, {500, kNul + "H"}},
                  {kKeyEnter, 'H'},
                  372},
        TimedCase{"TelnetLaterNulAndScanCode", true, {{0, "\r" + kNul}, {500, kNul + "G"}}, {kKeyEnter, 'G'}, 371}),
    [](const auto& p) { return std::string(p.param.name); });

// Whether a key follows an ESC (or a caller's NUL, or ESC [ and a digit) is told by whether it comes within 20 ms.
class TimedSequenceTest : public DoorInputTest, public ::testing::WithParamInterface<TimedCase> {};

TEST_P(TimedSequenceTest, AKeyWithin20MsContinuesTheSequence) { ExpectKeysAsTheyArrive(GetParam()); }

// The limit is inclusive: [B at 20 ms still makes a cursor key, [A at 21 ms leaves ESC, [ and A as
// three keys. When the time runs out after ESC [ 2 or after a lone NUL, the started sequence is
// dropped and the late key is plain. In the LF case z comes 25 ms after the NUL but only 15 ms
// after the LF, so it still completes the extended key: 300 + 122 = 422.
INSTANTIATE_TEST_SUITE_P(
    DoorInput, TimedSequenceTest,
    ::testing::Values(
        TimedCase{"BracketWithinIsACursorKey", false, {{0, "\x1b"}, {15, "[A"}}, {kKeyUp}, 'A'},
        TimedCase{"EscapeAtTheLimit", false, {{0, "\x1b"}, {20, "[B"}}, {kKeyDown}, 'B'},
        TimedCase{"BracketLaterAfterALoneEscape", false, {{0, "\x1b"}, {21, "[A"}}, {kKeyEscape, '[', 'A'}, 'A'},
        TimedCase{"FinalWithinAfterADigit", false, {{0, "\x1b[2"}, {15, "C"}}, {kKeyRight}, 'C'},
        TimedCase{"FinalLaterAfterADigit", false, {{0, "\x1b[2"}, {40, "Cz"}}, {'C', 'z'}, 'z'},
        TimedCase{"ScanCodeWithinAfterANul", false, {{0, kNul}, {15, "H"}}, {'H'}, 372},
        TimedCase{"LetterLaterAfterALoneNul", false, {{0, kNul}, {40, "h"}}, {'h'}, 'h'},
        // The LF of an Enter makes no key, yet it is a byte of the sequence: the 20 ms count from it.
        TimedCase{
            "WithinAfterTheLfOfAnEnterInTheSequence", false, {{0, kNul + "\r"}, {10, "\n"}, {25, "z"}}, {'z'}, 422},
        TimedCase{"TelnetCommandBeforeTheBracket", true, {{0, "\x1b\xff\xf1"}, {10, "[D"}}, {kKeyLeft}, 'D'}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DoorInputTest, KeysAlreadyWaitingAreTakenWithoutWaiting) {
  // These 206 bytes give 204 keys: 200 letters, ESC [ A as one Up, then ESC, x and Enter.
  const std::string paste = std::string(200, 'p') + "\x1b[A\x1bx\r";
  Caller(paste);
  const uint64_t before = ClockMillis();
  std::vector<int> keys;
  // Stops once Enter has been stored, so the CR has to be the last byte of the paste.
  for (int k = 0; k != kKeyEnter;) keys.push_back(k = DoorReadKey());
  EXPECT_EQ(ClockMillis(), before) << "a key behind each one: no wait";
  // Ends the test on a wrong count, because the next line steps 200 places into the vector.
  ASSERT_EQ(keys.size(), 204u);
  EXPECT_EQ(std::vector<int>(keys.begin() + 200, keys.end()), (std::vector<int>{kKeyUp, kKeyEscape, 'x', kKeyEnter}));
}

TEST_F(DoorInputTest, LocalEscapeSequencesByTheSameTime) {
  UseLocalSession();
  // Static so that the pump, a lambda without captures, can reach it.
  static std::vector<std::pair<uint64_t, std::string>> typed;
  auto* const keptPump = gKeyboardPump;
  gKeyboardPump = [] {
    // Looks only at the front entry, so typed must be in time order.
    while (!typed.empty() && typed.front().first <= ClockMillis()) {
      for (char c : typed.front().second) KeyboardPush(static_cast<uint8_t>(c));
      typed.erase(typed.begin());
    }
  };
  const uint64_t start = ClockMillis();
  // The first pair is 15 ms apart and makes one key. The second is 100 ms apart, so its ESC comes
  // out alone and [ and B follow as plain keys.
  typed = {{start, "\x1b"}, {start + 15, "[A"}, {start + 2000, "\x1b"}, {start + 2100, "[B"}};
  EXPECT_EQ(DoorReadKey(), kKeyUp) << "a key within 20 ms of the ESC";
  EXPECT_EQ(DoorReadKey(), kKeyEscape) << "nothing within 20 ms";
  EXPECT_EQ(DoorReadKey(), '[');
  EXPECT_EQ(DoorReadKey(), 'B');
  // The pump is a global hook; left in place, it would go on feeding from this test's list.
  gKeyboardPump = keptPump;
}

struct AnswerCase {
  const char* name;
  bool answered;
  int lastKeyCode;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnsweredEnterTest : public DoorInputTest, public ::testing::WithParamInterface<AnswerCase> {};

// Within 20 ms of the CR, a NUL is the Enter's only until the program answers: a caller who has seen the answer
// sends a key of its own.
TEST_P(AnsweredEnterTest, AKeyAfterTheProgramAnswersTheEnterIsItsOwn) {
  const bool answered = GetParam().answered;
  Caller("\r");
  EXPECT_EQ(DoorReadKey(), kKeyEnter);
  if (answered) DoorWriteLn("");
  // Both runs return H and differ only in the code. Unanswered, the NUL 5 ms on still goes with
  // the CR and H is a plain 72; after the empty line is written, the NUL opens an extended key,
  // 300 + 72 = 372.
  gComRecorder.arriving = {{ClockMillis() + 5, kNul + "H"}};
  EXPECT_EQ(DoorReadKey(), 'H');
  EXPECT_EQ(gDoorInput.LastKeyCode, GetParam().lastKeyCode) << (answered ? "answered" : "not answered");
}

INSTANTIATE_TEST_SUITE_P(DoorInput, AnsweredEnterTest,
                         ::testing::Values(AnswerCase{"NotAnswered", false, 'H'}, AnswerCase{"Answered", true, 372}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DoorInputTest, ATelnetCommandFloodCostsNoMoreThanText) {
  ComSetLine(true, false);
  // Gives the calls on the line per byte and the milliseconds spent. The check for an empty line
  // at the end makes sure the whole run was paid for and nothing is left over for the next one.
  auto cost = [&](const std::string& bytes, int keys) {
    gComRecorder.lineCalls = 0;
    const uint64_t start = ClockMillis();
    Caller(bytes);
    for (int i = 0; i < keys; ++i) DoorReadKey();
    EXPECT_TRUE(gComRecorder.incoming.empty());
    return std::pair{static_cast<double>(gComRecorder.lineCalls) / static_cast<double>(bytes.size()),
                     ClockMillis() - start};
  };
  const auto [textCalls, textMs] = cost(std::string(2000, 't'), 2000);
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += "\xff\xf1";
  // A command makes no key, so the x is there to let the single DoorReadKey return.
  const auto [floodCalls, floodMs] = cost(flood + "x", 1);
  EXPECT_LE(floodCalls, textCalls) << "calls on the line per byte";
  // Whole-number division: if the text took less than 2000 ms in all, the right side is 0 and the
  // flood may not move the clock.
  EXPECT_LE(floodMs, textMs / 2000) << "no wait for a command";
  ComSetLine(false, false);
}

TEST_F(DoorInputTest, LinesAndFieldsDropABareLineFeed) {
  // The LF is neither stored nor echoed. DoorReadLine sends CR LF at its end and DoorReadField
  // does not, hence the sent text ends in xy.
  Caller("ab\ncd\r");
  std::string line;
  DoorReadLine(line);
  EXPECT_EQ(line, "abcd");
  Caller("x\ny\r");
  std::string text;
  DoorReadField(text, 10, false);
  EXPECT_EQ(text, "xy");
  EXPECT_EQ(gComRecorder.sent, "abcd\r\nxy");
}

TEST_F(DoorInputTest, ReadFieldStopsAtItsLength) {
  Caller("\b0123456789AB\r");
  // The old content shows that the field starts out empty: the backspace ahead of the digits finds
  // nothing to erase.
  std::string text = "old";
  DoorReadField(text, 10, false);
  EXPECT_EQ(text, "0123456789");
  EXPECT_EQ(gComRecorder.sent, "0123456789") << "no echo past the limit, nothing for a backspace on empty";
}

TEST_F(DoorInputTest, ReadFieldInAColouredField) {
  // Two letters in a field of four leave columns 3 and 4 to be blanked; column 4, checked below,
  // is the field's last.
  Caller("hi\r");
  std::string text;
  DoorReadField(text, 4, true);
  EXPECT_EQ(text, "hi");
  EXPECT_EQ(ConRowText(1), "hi");
  EXPECT_EQ(ConAttrAt(1, 1), 0x0F) << "the entry in white on the normal background";
  EXPECT_EQ(ConAttrAt(4, 1), 0x0F) << "the rest of the field blanked";
}

TEST_F(DoorInputTest, PauseCounts) {
  gComRecorder.carrierChecks = 0;
  // The argument is not in milliseconds. The figures fit one carrier check per 20 units with 10 ms
  // each: 19 gives no check, 2000 gives 100 checks and 1000 ms.
  DoorPause(19);
  EXPECT_EQ(gComRecorder.carrierChecks, 0);
  uint64_t before = ClockMillis();
  DoorPause(2000);
  EXPECT_EQ(gComRecorder.carrierChecks, 100);
  EXPECT_EQ(ClockMillis() - before, 1000u);
}

TEST_F(DoorInputTest, InactivityWarnsOnceThenDisconnects) {
  ClockAdvance(3 * 60 * 1000 + 59 * 1000);
  EXPECT_FALSE(DoorInputReady());
  EXPECT_EQ(gComRecorder.sent, "") << "3 minutes 59: nothing yet";
  ClockAdvance(1000);
  DoorInputReady();
  // The warning comes in bright red, and the closing sequence puts the caller back to light grey
  // on black.
  EXPECT_EQ(gComRecorder.sent,
            "\r\n\x1b[0;1;31;40mWarning, you are about to be disconnected for inactivity!\r\n\x1b[0;1;31;40m"
            "\x1b[0;37;40m");
  gComRecorder.sent.clear();
  DoorInputReady();
  EXPECT_EQ(gComRecorder.sent, "") << "warned once";
  // The waiting key clears the warning before anything has read it.
  Caller("k");
  DoorInputReady();
  EXPECT_FALSE(gDoorInput.InactivityWarned) << "input clears the warning";
  ASSERT_EQ(DoorReadKey(), 'k');
  // Four idle minutes bring the warning back; the fifth, below, ends the session.
  ClockAdvance(4 * 60 * 1000);
  DoorInputReady();
  EXPECT_TRUE(gDoorInput.InactivityWarned) << "a later idle spell warns again";
  ClockAdvance(60 * 1000);
  // The exit is caught within this process, so the flag set on the way out can still be read.
  EXPECT_EQ(ExitCodeOf([] { DoorInputReady(); }), 0);
  EXPECT_TRUE(gDoorInput.InactivityTimeout);
}

TEST_F(DoorInputTest, LocalSessionsNeverTimeOut) {
  UseLocalSession();
  // Sets both conditions that end a remote session, lost carrier and a long idle time, and neither
  // may count here.
  gComRecorder.carrier = false;
  ClockAdvance(30 * 60 * 1000);
  EXPECT_FALSE(DoorInputReady());
  EXPECT_FALSE(gDoorInput.InactivityTimeout);
}

TEST_F(DoorInputTest, CarrierLoss) {
  gComRecorder.carrier = false;
  EXPECT_EQ(ExitCodeOf([] { DoorReadKey(); }), 0);
  EXPECT_TRUE(gDoorInput.CarrierDropped);
  // The notice is for the local screen only.
  EXPECT_EQ(ConRowText(2), "Carrier Dropped, returning to BBS.");
  EXPECT_EQ(gComRecorder.sent, "") << "nothing more goes to the caller";
}

} // namespace
