// Real ANSI screens drawn into the console's cells look as a terminal (libvterm) shows the same bytes.
#include <vterm.h>

#include "doorkit/screen/ansi.h"
#include "pc/console.h"
#include "pc/cp437.h"
#include "support/fixture.h"

namespace {

// PC colour of a libvterm cell colour (ANSI index order to PC order), bold lifting 0..7.
int PcColour(const VTermColor& c, bool bold) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
  int i = c.indexed.idx;
  int pc = kMap[i & 7] + (i & 8);
  return (bold && pc < 8) ? pc + 8 : pc;
}

class AnsiVtermTest : public DoorTest {
 protected:
  void Compare(const std::string& bytes) {
    ConWindow(1, 1, 80, 24);
    AnsiReset();
    AnsiWrite(bytes);
    VTerm* vt = vterm_new(24, 80);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    // The terminal gets the bytes as UTF-8, as the caller's terminal would show code page 437.
    std::string utf8;
    for (char ch : bytes) {
      auto b = static_cast<uint8_t>(ch);
      if (b < 32 || b == 127) {
        utf8 += ch;
      } else {
        AppendUtf8(utf8, Cp437ToUnicode(b));
      }
    }
    vterm_set_utf8(vt, 1);
    vterm_input_write(vt, utf8.data(), utf8.size());
    for (int r = 1; r <= 24; ++r) {
      for (int c = 1; c <= 80; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{r - 1, c - 1}, &cell);
        char32_t want = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
        ASSERT_EQ(Cp437ToUnicode(ConCharAt(c, r)), want) << "row " << r << " column " << c << "\n" << ConDump();
        if (want == U' ') continue;
        uint8_t attr = ConAttrAt(c, r);
        int fg = PcColour(cell.fg, cell.attrs.bold), bg = PcColour(cell.bg, false);
        if (fg >= 0) {
          ASSERT_EQ(attr & 0x0F, fg) << "row " << r << " column " << c;
        }
        if (bg >= 0) {
          ASSERT_EQ((attr >> 4) & 7, bg) << "row " << r << " column " << c;
        }
        ASSERT_EQ((attr & 0x80) != 0, cell.attrs.blink != 0) << "row " << r << " column " << c;
      }
    }
    vterm_free(vt);
  }
};

TEST_F(AnsiVtermTest, ABoxedTitleScreen) {
  std::string s = "\x1b[2J\x1b[0;1;36m";
  s += "\x1b[3;10H\xc9" + std::string(30, '\xcd') + "\xbb";
  s += "\x1b[4;10H\xba\x1b[1;33m        N A T T E R         \x1b[1;36m  \xba";
  s += "\x1b[5;10H\xc8" + std::string(30, '\xcd') + "\xbc";
  s += "\x1b[0;32m\x1b[7;12HPull up a chair!\x1b[0m\r\n";
  Compare(s);
}

TEST_F(AnsiVtermTest, ColoursBackgroundsBlinkAndRelativeMoves) {
  std::string s = "\x1b[0;44;37mBlue field\x1b[0m plain \x1b[5;31mblink\x1b[0m\r\n";
  s += "\x1b[1;32mgreen\x1b[10Cafter a jump\x1b[2Dxy\r\n";
  s += "\x1b[0;30;47mblack on grey\x1b[K\x1b[0m\r\n";
  s += "\x1b[0;35mmagenta \x1b[1mbright \x1b[0;36;41mcyan on red\x1b[0m\r\n";
  s += "\x1b[10;40Hfar\x1b[11;1Hback\r\n"; // (save and restore are left out: this libvterm lacks CSI u)
  Compare(s);
}

} // namespace
