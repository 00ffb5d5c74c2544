// The console cell buffer: writing, wrapping and scrolling inside the window, and the cell layout.
#include "pc/console.h"

#include "support/fixture.h"

namespace {

class ConsoleTest : public DoorTest {};

std::string gShown;
void PresentA() { gShown += 'a'; }
void EndA() { gShown += 'A'; }
void PresentB() { gShown += 'b'; }
void EndB() { gShown += 'B'; }

TEST_F(ConsoleTest, PresentersShowInTurnAndEndTheOtherWayRound) {
  gShown.clear();
  ConsoleAddPresenter({PresentA, EndA});
  ConsoleAddPresenter({PresentB, EndB});
  ConsoleAddPresenter({PresentA, EndA});
  ConsolePresent();
  EXPECT_EQ(gShown, "ab") << "each once, in the order they came";
  ConsoleRemovePresenter(PresentA);
  ConsolePresent();
  EXPECT_EQ(gShown, "abb");
  ConsoleAddPresenter({PresentA, EndA});
  ConsoleShutdown(false);
  EXPECT_EQ(gShown, "abbAB") << "the last to come ends first";
  ConsolePresent();
  EXPECT_EQ(gShown, "abbAB") << "none is left after the shutdown";
}

TEST_F(ConsoleTest, CellsAreCharacterThenAttributeRowByRow) {
  ConTextColor(14);
  ConTextBackground(1);
  ConGotoXY(3, 2);
  ConWrite("A");
  int at = (2 - 1) * 160 + (3 - 1) * 2;
  EXPECT_EQ(gConsole.cells[at], 'A');
  EXPECT_EQ(gConsole.cells[at + 1], 0x1E);
  ConTextColor(12 + 16);
  EXPECT_EQ(gConsole.textAttr, 0x80 | 0x10 | 12) << "above 15 selects blink";
}

TEST_F(ConsoleTest, WrapsAndScrollsInsideTheWindowOnly) {
  ConGotoXY(1, 25);
  ConWrite("status");
  ConWindow(1, 1, 80, 24);
  ConGotoXY(1, 24);
  ConWrite(std::string(80, 'a') + "b");
  EXPECT_EQ(ConRowText(23), std::string(80, 'a'));
  EXPECT_EQ(ConRowText(24), "b");
  EXPECT_EQ(ConRowText(25), "status") << "row 25 is outside the window";
}

TEST_F(ConsoleTest, ControlCharacters) {
  ConWrite("abc\b\bX\rY\n");
  EXPECT_EQ(ConRowText(1), "YXc");
  EXPECT_EQ(ConWhereX(), 2) << "LF keeps the column";
  EXPECT_EQ(ConWhereY(), 2);
  ConWrite("\a");
  EXPECT_EQ(gConsole.beeps, 1);
  ConWrite(std::string(1, '\x01'));
  EXPECT_EQ(ConCharAt(2, 2), 1) << "other control codes show as glyphs";
}

TEST_F(ConsoleTest, ClearToEndOfLineUsesTheAttribute) {
  ConWrite("hello world");
  ConGotoXY(6, 1);
  ConTextBackground(1);
  ConClrEol();
  EXPECT_EQ(ConRowText(1), "hello");
  EXPECT_EQ(ConAttrAt(80, 1), 0x17);
  EXPECT_EQ(ConAttrAt(5, 1), 0x07);
}

} // namespace
