// The terminal backend: draws the console's cell buffer on the sysop's terminal with ncursesw (code page 437
// glyphs as Unicode, the 16 PC colours, blink) and decodes the terminal's keys into BIOS key pairs.
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "pc/console.h"
#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "platform/events.h"

namespace {

struct Terminal {
  SCREEN* screen = nullptr;
  bool sixteenColours = false;
  uint8_t shown[kScreenBytes] = {}; // what the terminal shows now
  bool fullRedraw = true;
} gTerm;

constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void InitColours() {
  if (!has_colors()) return;
  start_color();
  gTerm.sixteenColours = COLORS >= 16 && COLOR_PAIRS >= 129;
  if (gTerm.sixteenColours) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                  kCursesColour[bg]);
  } else {
    assume_default_colors(COLOR_BLACK, COLOR_BLACK); // pair 0 becomes black on black
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (bg * 8 + fg != 0) init_pair(static_cast<short>(bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
  }
}

void DrawCell(int index) {
  uint8_t ch = gConsole.cells[index];
  uint8_t attr = gConsole.cells[index + 1];
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  attr_t a = A_NORMAL;
  short pair = 0;
  if (gTerm.sixteenColours) {
    pair = static_cast<short>(1 + bg * 16 + fg);
  } else {
    pair = static_cast<short>(bg * 8 + (fg & 7));
    if (fg & 8) a |= A_BOLD;
  }
  if (attr & 0x80) a |= A_BLINK;
  wchar_t wc[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), 0};
  cchar_t cc;
  setcchar(&cc, wc, a, pair, nullptr);
  int cell = index / 2;
  mvwadd_wch(stdscr, cell / kScreenColumns, cell % kScreenColumns, &cc);
}

bool TooSmall() { return LINES < kScreenRows || COLS < kScreenColumns; }

// On a terminal smaller than the PC screen, the last row it has says so over what fits.
void DrawSizeNote() {
  std::string note =
      " Natter needs an 80 x 25 terminal; this one is " + std::to_string(COLS) + " x " + std::to_string(LINES) + " ";
  if (static_cast<int>(note.size()) > COLS) note.resize(static_cast<size_t>(COLS > 0 ? COLS : 0));
  attr_t a = A_REVERSE;
  mvwaddnstr(stdscr, LINES - 1, 0, note.c_str(), COLS);
  mvwchgat(stdscr, LINES - 1, 0, static_cast<int>(note.size()), a, 0, nullptr);
}

void Present() {
  if (!gTerm.screen) return;
  for (int i = 0; i < kScreenBytes; i += 2) {
    if (gTerm.fullRedraw || gConsole.cells[i] != gTerm.shown[i] || gConsole.cells[i + 1] != gTerm.shown[i + 1])
      DrawCell(i);
  }
  std::memcpy(gTerm.shown, gConsole.cells, kScreenBytes);
  gTerm.fullRedraw = false;
  if (TooSmall()) {
    DrawSizeNote();
    gTerm.fullRedraw = true; // the note covers cells that are to come back whole
  }
  curs_set(gConsole.cursorVisible ? 1 : 0);
  wmove(stdscr, gConsole.cursorY - 1, gConsole.cursorX - 1);
  wrefresh(stdscr);
}

// After a resize the terminal keeps only what ncurses could carry over: everything is drawn again.
void Resized() {
  gTerm.fullRedraw = true;
  wclear(stdscr);
  Present();
}

void Beep() {
  if (gTerm.screen) beep();
}

void PushCursesKey(int ch) {
  switch (ch) {
    case KEY_UP: KeyboardPushExtended(kScanUp); return;
    case KEY_DOWN: KeyboardPushExtended(kScanDown); return;
    case KEY_LEFT: KeyboardPushExtended(kScanLeft); return;
    case KEY_RIGHT: KeyboardPushExtended(kScanRight); return;
    case KEY_HOME: KeyboardPushExtended(kScanHome); return;
    case KEY_END: KeyboardPushExtended(kScanEnd); return;
    case KEY_PPAGE: KeyboardPushExtended(kScanPgUp); return;
    case KEY_NPAGE: KeyboardPushExtended(kScanPgDn); return;
    case KEY_IC: KeyboardPushExtended(kScanIns); return;
    case KEY_DC: KeyboardPushExtended(kScanDel); return;
    case KEY_BACKSPACE: KeyboardPush(8); return;
    case KEY_ENTER: KeyboardPush(13); return;
    case 127: KeyboardPush(8); return;
    default: break;
  }
  if (ch >= KEY_F(1) && ch <= KEY_F(10)) {
    KeyboardPushExtended(static_cast<uint8_t>(kScanF1 + (ch - KEY_F(1))));
    return;
  }
  if (ch == KEY_F(11) || ch == KEY_F(12)) {
    KeyboardPushExtended(static_cast<uint8_t>(ch == KEY_F(11) ? 133 : 134));
    return;
  }
  if (ch >= 0 && ch <= 255) KeyboardPush(static_cast<uint8_t>(ch));
}

// One key as the terminal sent it: a function key, or a character, which goes in as its code page 437 byte (the
// files and the screen are code page 437; a terminal in UTF-8 sends "é" as two bytes, the PC had 82h).
void PushTyped(int kind, wint_t wc) {
  if (kind == KEY_CODE_YES) {
    if (wc == KEY_RESIZE)
      Resized();
    else
      PushCursesKey(static_cast<int>(wc));
    return;
  }
  if (wc < 0x80 || wc == 127) {
    PushCursesKey(static_cast<int>(wc));
    return;
  }
  int b = Cp437FromUnicode(static_cast<char32_t>(wc));
  KeyboardPush(static_cast<uint8_t>(b >= 0 ? b : '?'));
}

void Pump() {
  if (!gTerm.screen) return;
  if (EventsFdQuiet(STDIN_FILENO)) return; // the wait just now found no key on the terminal
  wint_t wc = 0;
  for (int kind = wget_wch(stdscr, &wc); kind != ERR; kind = wget_wch(stdscr, &wc)) {
    if (kind != KEY_CODE_YES && wc == 27) {
      // ESC with a letter right behind it is the terminal's form of ALT+letter.
      wint_t next = 0;
      int nextKind = wget_wch(stdscr, &next);
      if (nextKind == OK && next < 128 && AltScanOf(static_cast<char>(next)) != 0) {
        KeyboardPushExtended(AltScanOf(static_cast<char>(next)));
        continue;
      }
      KeyboardPush(27);
      if (nextKind != ERR) PushTyped(nextKind, next);
      continue;
    }
    PushTyped(kind, wc);
  }
}

void Shutdown() {
  if (!gTerm.screen) return;
  Present();
  endwin();
  delscreen(gTerm.screen);
  gTerm = Terminal{};
  gKeyboardPump = nullptr;
  ConsoleRemovePresenter(Present);
  gConsoleBackend = ConsoleBackend{};
}

} // namespace

bool ConsoleHasTerminal() { return gTerm.screen != nullptr; }

bool ConsoleAttachTerminal() {
  if (gTerm.screen) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  set_escdelay(25);
  gTerm.screen = newterm(nullptr, stdout, stdin);
  if (!gTerm.screen) return false;
  set_term(gTerm.screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  InitColours();
  gTerm.fullRedraw = true;
  gConsoleBackend.beep = Beep;
  gConsoleBackend.inputFd = STDIN_FILENO;
  ConsoleAddPresenter(ConsolePresenter{Present, Shutdown});
  gKeyboardPump = Pump;
  Present();
  return true;
}

void ConsoleSuspend() {
  if (!gTerm.screen) return;
  def_prog_mode();
  endwin();
}

void ConsoleResume() {
  if (!gTerm.screen) return;
  reset_prog_mode();
  clearok(stdscr, TRUE);
  gTerm.fullRedraw = true;
  Present();
}
