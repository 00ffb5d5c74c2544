// The console cell buffer and its CRT-style writing; backends only show what is here.
#include "pc/console.h"

#include "pc/cp437.h"
#include "platform/events.h"
#include "platform/process.h"

#include <unistd.h>

#include <cstring>

Console gConsole;
ConsoleBackend gConsoleBackend;

namespace {

struct Presenters {
  ConsolePresenter list[kMaxPresenters];
  int count = 0;
} gPresenters;

// The wait's view of the console: it shows the screen before it sleeps and waits on the terminal's keys.
int KeyboardFdForWait() { return gConsoleBackend.inputClosed ? -1 : gConsoleBackend.inputFd; }
void KeyboardHungUp() { gConsoleBackend.inputClosed = true; }

uint8_t* CellAt(int column, int row) { return &gConsole.cells[((row - 1) * kScreenColumns + (column - 1)) * 2]; }

void FillRow(int row, int from, int to, uint8_t attr) {
  for (int c = from; c <= to; ++c) {
    uint8_t* cell = CellAt(c, row);
    cell[0] = ' ';
    cell[1] = attr;
  }
}

void ScrollWindowUp() {
  Console& k = gConsole;
  if (k.windowTop == 1 && k.windowLeft == 1 && k.windowRight == kScreenColumns && k.scrolledOff.size() < 16384)
    k.scrolledOff += ConRowText(1) + "\n";
  for (int r = k.windowTop; r < k.windowBottom; ++r)
    std::memcpy(CellAt(k.windowLeft, r), CellAt(k.windowLeft, r + 1), (k.windowRight - k.windowLeft + 1) * 2);
  FillRow(k.windowBottom, k.windowLeft, k.windowRight, k.textAttr);
}

void LineFeed() {
  Console& k = gConsole;
  if (k.cursorY < k.windowBottom)
    ++k.cursorY;
  else
    ScrollWindowUp();
}

void PutChar(uint8_t ch) {
  Console& k = gConsole;
  switch (ch) {
    case 7:
      ++k.beeps;
      if (gConsoleBackend.beep) gConsoleBackend.beep();
      return;
    case 8:
      if (k.cursorX > k.windowLeft) --k.cursorX;
      return;
    case 10: LineFeed(); return;
    case 13: k.cursorX = k.windowLeft; return;
    default: break;
  }
  uint8_t* cell = CellAt(k.cursorX, k.cursorY);
  cell[0] = ch;
  cell[1] = k.textAttr;
  if (++k.cursorX > k.windowRight) {
    k.cursorX = k.windowLeft;
    LineFeed();
  }
}

} // namespace

void ConsoleReset() {
  ConsoleBackend keep = gConsoleBackend;
  gConsole = Console{};
  gConsoleBackend = keep;
  for (int i = 0; i < kScreenBytes; i += 2) {
    gConsole.cells[i] = ' ';
    gConsole.cells[i + 1] = 7;
  }
  EventsSetHooks(EventsHooks{ConsolePresent, KeyboardFdForWait, KeyboardHungUp});
}

void ConsoleAddPresenter(const ConsolePresenter& presenter) {
  for (int i = 0; i < gPresenters.count; ++i)
    if (gPresenters.list[i].present == presenter.present) return;
  if (gPresenters.count < kMaxPresenters) gPresenters.list[gPresenters.count++] = presenter;
}

void ConsoleRemovePresenter(void (*present)()) {
  for (int i = 0; i < gPresenters.count; ++i)
    if (gPresenters.list[i].present == present) {
      for (int j = i + 1; j < gPresenters.count; ++j) gPresenters.list[j - 1] = gPresenters.list[j];
      gPresenters.list[--gPresenters.count] = ConsolePresenter{};
      return;
    }
}

void ConWrite(std::string_view text) {
  for (char c : text) PutChar(static_cast<uint8_t>(c));
}

void ConWriteLn(std::string_view text) {
  ConWrite(text);
  PutChar(13);
  PutChar(10);
}

void ConClrScr() {
  Console& k = gConsole;
  for (int r = k.windowTop; r <= k.windowBottom; ++r) FillRow(r, k.windowLeft, k.windowRight, k.textAttr);
  k.cursorX = k.windowLeft;
  k.cursorY = k.windowTop;
}

void ConClrEol() { FillRow(gConsole.cursorY, gConsole.cursorX, gConsole.windowRight, gConsole.textAttr); }

void ConGotoXY(int column, int row) {
  Console& k = gConsole;
  int x = k.windowLeft + column - 1;
  int y = k.windowTop + row - 1;
  if (column < 1 || row < 1 || x > k.windowRight || y > k.windowBottom) return;
  k.cursorX = x;
  k.cursorY = y;
}

int ConWhereX() { return gConsole.cursorX - gConsole.windowLeft + 1; }
int ConWhereY() { return gConsole.cursorY - gConsole.windowTop + 1; }

void ConWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right || top > bottom) return;
  Console& k = gConsole;
  k.windowLeft = left;
  k.windowTop = top;
  k.windowRight = right;
  k.windowBottom = bottom;
  k.cursorX = left;
  k.cursorY = top;
}

void ConTextColor(int colour) {
  uint8_t& a = gConsole.textAttr;
  if (colour > 15)
    a = static_cast<uint8_t>((a & 0x70) | (colour & 0x0F) | 0x80);
  else
    a = static_cast<uint8_t>((a & 0x70) | (colour & 0x0F));
}

void ConTextBackground(int colour) {
  uint8_t& a = gConsole.textAttr;
  a = static_cast<uint8_t>((a & 0x8F) | ((colour & 0x07) << 4));
}

void ConSetCursorShape(uint8_t start, uint8_t end) {
  gConsole.cursorStart = start;
  gConsole.cursorEnd = end;
  gConsole.cursorVisible = (start & kCursorHidden) == 0;
}

void ConSetVideoMode(uint8_t mode) {
  gConsole.videoMode = mode;
  ConWindow(1, 1, kScreenColumns, kScreenRows);
  uint8_t keep = gConsole.textAttr;
  gConsole.textAttr = 7;
  ConClrScr();
  gConsole.textAttr = keep;
}

uint8_t ConCharAt(int column, int row) { return CellAt(column, row)[0]; }
uint8_t ConAttrAt(int column, int row) { return CellAt(column, row)[1]; }

std::string ConRowText(int row) {
  std::string s;
  for (int c = 1; c <= kScreenColumns; ++c) s += static_cast<char>(ConCharAt(c, row));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string ConDump() {
  std::string s;
  for (int r = 1; r <= kScreenRows; ++r) s += ConRowText(r) + "\n";
  return s;
}

void ConsolePresent() {
  for (int i = 0; i < gPresenters.count; ++i) gPresenters.list[i].present();
}

void ConsoleShutdown(bool dumpWhenHeadless) {
  const bool terminal = ConsoleHasTerminal();
  while (gPresenters.count > 0) {
    ConsolePresenter last = gPresenters.list[gPresenters.count - 1];
    ConsoleRemovePresenter(last.present);
    if (last.end) last.end();
  }
  if (terminal || !dumpWhenHeadless) return;
  // Nobody saw the screen: leave its text where a person or the BBS's log will see it.
  std::string before;
  for (char c : gConsole.scrolledOff) {
    if (c == '\n')
      before += c;
    else
      AppendUtf8(before, Cp437ToUnicode(static_cast<uint8_t>(c)));
  }
  ProcessWriteStderr(before);
  int last = 0;
  for (int r = 1; r <= kScreenRows; ++r)
    if (!ConRowText(r).empty()) last = r;
  for (int r = 1; r <= last; ++r) {
    std::string line;
    for (char c : ConRowText(r)) AppendUtf8(line, Cp437ToUnicode(static_cast<uint8_t>(c)));
    ProcessWriteStderr(line + "\n");
  }
}

bool ConsoleInputClosed() { return gConsoleBackend.inputClosed; }
