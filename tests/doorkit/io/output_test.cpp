// Door output: the bytes the caller receives for text, colours, clearing and cursor moves, and what the local
// screen shows.
#include "doorkit/io/output.h"

#include "doorkit/session/session.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// Compares the exact bytes sent to the caller, and the local console's text, cursor and attribute,
// after each output call. The colour calls keep the current colours and the last one sent in
// gDoorOutput, and what they send depends on that state, so the order of calls within a test
// matters. Sent() empties the recorder, which lets each check see only the bytes since the one
// before.
class DoorOutputTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
  }
  // Copies before clearing; a call whose result is ignored simply discards what was sent so far.
  std::string Sent() {
    std::string s = gComRecorder.sent;
    gComRecorder.sent.clear();
    return s;
  }
};

std::string Esc(const std::string& s) { return "\x1b" + s; }

struct ColourStep {
  char op; // 'C' DoorSetColor, 'F' DoorSetFore, 'B' DoorSetBack, 'L' DoorClearScreen
  // Only 'C' uses both values, as foreground and background; 'F' and 'B' take a alone and 'L'
  // neither.
  int a, b;
  std::string bytes;
};
struct ColourCase {
  const char* name;
  std::vector<ColourStep> steps;
};

class ColourSequenceTest : public DoorOutputTest, public ::testing::WithParamInterface<ColourCase> {};

// The steps run on without a reset between them, since a step's bytes depend on the colours the
// earlier ones left.
TEST_P(ColourSequenceTest, SendsExactlyTheseBytes) {
  for (const ColourStep& step : GetParam().steps) {
    switch (step.op) {
      case 'C': DoorSetColor(static_cast<uint8_t>(step.a), static_cast<uint8_t>(step.b)); break;
      case 'F': DoorSetFore(static_cast<uint8_t>(step.a)); break;
      case 'B': DoorSetBack(static_cast<uint8_t>(step.a)); break;
      case 'L': DoorClearScreen(); break;
    }
    EXPECT_EQ(Sent(), step.bytes) << "step " << step.op << step.a;
  }
}

// Foreground 8 to 15 is sent as bright, and adding 100 makes it blink: 110 is 100 + 10, blinking
// light green, 1;5;32. Backgrounds are reduced modulo 8, so 9 becomes 1 (44) and 12 becomes 4
// (41). Going from bright to dark sends the background again behind the 0, while dark to dark or
// dark to bright sends the foreground alone. A cleared screen brings the full form back, here with
// background 46.
INSTANTIATE_TEST_SUITE_P(
    DoorOutput, ColourSequenceTest,
    ::testing::Values(
        ColourCase{"BrightOnBlue", {{'C', 14, 1, Esc("[0;1;33;44m")}}},
        ColourCase{"BlinkingLightGreen", {{'C', 110, 0, Esc("[1;5;32;40m")}}},
        ColourCase{"BlinkingDark", {{'C', 104, 2, Esc("[0;5;31;42m")}}},
        ColourCase{"DarkFull", {{'C', 3, 0, Esc("[0;36;40m")}}},
        ColourCase{"BrightToDarkToDarkToBright",
                   {{'C', 14, 1, Esc("[0;1;33;44m")},
                    {'F', 2, 0, Esc("[0;32;44m")},
                    {'F', 4, 0, Esc("[0;31m")},
                    {'F', 9, 0, Esc("[1;34m")}}},
        ColourCase{"AfterClearScreenFullForm", {{'C', 4, 3, Esc("[0;31;46m")}, {'L', 0, 0, "\x0c"}, {'F', 2, 0, Esc("[0;32;46m")}}},
        ColourCase{"ForeAfterBlinkEndsBlink", {{'C', 110, 1, Esc("[1;5;32;44m")}, {'F', 3, 0, Esc("[0;36;44m")}}},
        ColourCase{"BackgroundReduced",
                   {{'B', 9, 0, Esc("[44m")}, {'B', 1, 0, Esc("[44m")}, {'B', 8, 0, Esc("[40m")}}},
        ColourCase{"BackgroundOfColourReduced", {{'C', 7, 12, Esc("[0;37;41m")}}},
        ColourCase{"StartUpColours", {{'F', 7, 0, Esc("[0;37;40m")}, {'B', 0, 0, Esc("[40m")}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DoorOutputTest, ColourOperationsDoNothingWithoutAnsi) {
  gDoorSession.AnsiOn = false;
  // Kept to show that the local attribute stays as it was too, not just the caller's side.
  uint8_t attr = gConsole.textAttr;
  DoorSetColor(14, 1);
  DoorSetFore(2);
  DoorSetBack(3);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(gConsole.textAttr, attr);
  EXPECT_EQ(gDoorOutput.CurrentFore, 7);
  EXPECT_EQ(gDoorOutput.CurrentBack, 0);
  // Still 99, the value it holds before a colour has been sent.
  EXPECT_EQ(gDoorOutput.LastColourSent, 99);
}

TEST_F(DoorOutputTest, LocalAttributesFollowColours) {
  DoorSetColor(110, 1);
  // Bit 0x80 is blink, the background sits in bits 4 to 6 and the foreground in the low four: 0x80
  // + 0x10 + 0x0A = 0x9A.
  EXPECT_EQ(gConsole.textAttr, 0x80 | 0x10 | 10); // blinking light green on blue
  DoorSetFore(4);
  // A plain foreground ends the blink and keeps the blue background.
  EXPECT_EQ(gConsole.textAttr, 0x10 | 4);
  gDoorSession.LocalColour = false;
  DoorSetFore(2);
  EXPECT_EQ(gConsole.textAttr, 0x10 | 4) << "a monochrome console keeps its attribute";
}

TEST_F(DoorOutputTest, CursorAndEraseOnlyForAnsiModes) {
  DoorGotoXY(10, 5);
  // DoorGotoXY takes the column first, the ANSI sequence the row first.
  EXPECT_EQ(Sent(), Esc("[5;10f"));
  EXPECT_EQ(ConWhereX(), 10);
  EXPECT_EQ(ConWhereY(), 5);
  DoorClearEol();
  EXPECT_EQ(Sent(), Esc("[K"));

  gDoorSession.GraphicsMode = 2;
  ConWrite("abc");
  // Puts the cursor left of the abc written at column 10, so that clearing to the end of the line
  // wipes it.
  ConGotoXY(2, 5);
  DoorGotoXY(20, 7);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(ConWhereX(), 2) << "ASCII mode does not move the local cursor";
  DoorClearEol();
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(ConRowText(5), "") << "the local line is cleared in every mode";
}

TEST_F(DoorOutputTest, TextGoesToBothSides) {
  DoorWrite("Hi");
  DoorWriteLn(" there");
  EXPECT_EQ(Sent(), "Hi there\r\n");
  EXPECT_EQ(ConRowText(1), "Hi there");
  EXPECT_EQ(ConWhereY(), 2);
}

TEST_F(DoorOutputTest, QuietModeRemovesBells) {
  DoorWrite("A\aB");
  EXPECT_EQ(Sent(), "A\aB");
  EXPECT_EQ(gConsole.beeps, 1);
  // From here the bell is taken out before the text reaches either side, so the beep count stays
  // at 1.
  gDoorSession.QuietMode = true;
  DoorWriteLn("A\aB");
  EXPECT_EQ(Sent(), "AB\r\n");
  EXPECT_EQ(gConsole.beeps, 1);
}

TEST_F(DoorOutputTest, PagingPausesAfterTheTwentyThirdLine) {
  DoorClearScreen();
  Sent();
  // Queued ahead so that the prompt finds its key and does not wait.
  KeyboardPush(13);
  for (int i = 1; i <= 22; ++i) DoorWriteLn("line");
  EXPECT_EQ(Sent().find("<Press ENTER>"), std::string::npos);
  DoorWriteLn("line");
  std::string erase;
  // The prompt is 13 characters long, and each is wiped by back, space, back.
  for (int i = 0; i < 13; ++i) erase += "\b \b";
  EXPECT_EQ(Sent(), "line\r\n<Press ENTER>" + erase);
  EXPECT_FALSE(KeyboardHit()) << "the key was taken by the prompt";
  // The counter starts again at 1, as after a cleared screen.
  EXPECT_EQ(gDoorOutput.LineCounter, 1);
}

TEST_F(DoorOutputTest, NoPagingStillWrapsTheCounter) {
  // The counter returns to 1 after 23 lines even when no prompt is shown.
  gDoorOutput.PagingOn = false;
  for (int i = 1; i <= 23; ++i) DoorWriteLn("x");
  EXPECT_EQ(gDoorOutput.LineCounter, 1);
  EXPECT_EQ(Sent().find("<Press ENTER>"), std::string::npos);
}

TEST_F(DoorOutputTest, LocalModeSendsNothing) {
  UseLocalSession();
  DoorSetColor(14, 1);
  DoorWriteLn("Local");
  DoorClearEol();
  DoorGotoXY(3, 3);
  // Comes last, so that the empty first row proves the Local line was wiped.
  DoorClearScreen();
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(gConsole.textAttr, 0x1E) << "local colours still work";
  EXPECT_EQ(ConRowText(1), "") << "and clearing";
}

} // namespace
