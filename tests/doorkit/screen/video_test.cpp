// Text helpers and saving and restoring the local screen.
#include "doorkit/screen/video.h"
#include "doorkit/screen/text.h"
#include "pc/console.h"
#include "support/fixture.h"

namespace {

class TextHelperTest : public DoorTest {};

TEST_F(TextHelperTest, Numbers) {
  EXPECT_EQ(IntText(0), "0");
  EXPECT_EQ(IntText(-5), "-5");
  EXPECT_EQ(IntText(115200), "115200");
}

// The two high bytes are lower-case accented letters in code page 437 and must come back
// unchanged.
TEST_F(TextHelperTest, UpperCaseChangesOnlyLatinLetters) {
  EXPECT_EQ(UpperText("Ab1-z!"), "AB1-Z!");
  EXPECT_EQ(UpperText("\x84\xa4"), "\x84\xa4");
}

TEST_F(TextHelperTest, DateAndTime) {
  ClockUseFake(ClockTime{1995, 3, 7, 9, 5, 59, 0});
  EXPECT_EQ(DateText(), "03-07-1995");
  EXPECT_EQ(TimeText(), "09:05");
  ClockUseFake(ClockTime{1995, 12, 25, 0, 0, 0, 0});
  EXPECT_EQ(DateText(), "12-25-1995");
  EXPECT_EQ(TimeText(), "00:00");
  // The clock stands at midnight, so advancing it by 23 hours and 41 minutes stays within the same
  // day.
  ClockAdvance(23 * 3600 * 1000 + 41 * 60 * 1000);
  EXPECT_EQ(TimeText(), "23:41");
}

// The status row lies outside the 24-row window that is active when the screen is saved, so this
// checks that saving and restoring cover all the cells and not just the window.
TEST_F(TextHelperTest, SaveAndRestoreTheWholeScreen) {
  ConWindow(1, 1, 80, 24);
  ConTextColor(kYellow);
  ConWrite("before");
  ConWindow(1, 1, 80, 25);
  ConGotoXY(1, 25);
  ConWrite("status row");
  ConWindow(1, 1, 80, 24);
  ConGotoXY(12, 7);
  SaveScreen();
  uint8_t before[kScreenBytes];
  std::copy(gConsole.cells, gConsole.cells + kScreenBytes, before);

  // The full window is opened so that clearing wipes row 25 as well; otherwise the status row
  // would survive without being restored.
  ConWindow(1, 1, 80, 25);
  ConTextBackground(kRed);
  ConClrScr();
  ConWrite(std::string(1500, 'x'));
  ConWindow(1, 1, 80, 24);
  ConGotoXY(3, 3);
  RestoreScreen();

  EXPECT_TRUE(std::equal(before, before + kScreenBytes, gConsole.cells)) << ConDump();
  EXPECT_EQ(ConRowText(25), "status row");
  EXPECT_EQ(ConWhereX(), 12);
  EXPECT_EQ(ConWhereY(), 7);
}

// The visible cursor fills the last two scan lines of the character cell, so its shape follows the
// character height.
TEST_F(TextHelperTest, CursorShape) {
  CursorOff();
  EXPECT_FALSE(gConsole.cursorVisible);
  CursorOn();
  EXPECT_TRUE(gConsole.cursorVisible);
  EXPECT_EQ(gConsole.cursorStart, CharHeight() - 2);
  EXPECT_EQ(gConsole.cursorEnd, CharHeight() - 1);
  EXPECT_EQ(ScreenSegment(), 0xB800);
}

} // namespace
