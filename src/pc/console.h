// The PC text screen as a cell buffer: 80 x 25 (character, attribute) pairs row by row, exactly as in video
// memory, with cursor, window, text attribute, cursor shape and video mode. Writing wraps and scrolls inside the
// window like a DOS compiler's CRT unit. A backend (terminal or headless) shows the buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2; // 4000

// The PC text colours: 0..7, and 8..15 their bright forms; a background takes 0..7 only.
constexpr uint8_t kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6, kLightGrey = 7;
constexpr uint8_t kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11, kLightRed = 12, kLightMagenta = 13,
                  kYellow = 14, kWhite = 15;
// Added to a text colour: its blinking form (the blink bit of the attribute byte).
constexpr uint8_t kBlink = 128;

// BIOS video modes: 80 x 25 text in colour and on a monochrome adapter.
constexpr uint8_t kVideoColourText = 3, kVideoMonoText = 7;

// A cursor start line with this bit hides the cursor.
constexpr uint8_t kCursorHidden = 0x20;

struct Console {
  uint8_t cells[kScreenBytes] = {};
  int cursorX = 1, cursorY = 1; // absolute, 1-based
  int windowLeft = 1, windowTop = 1, windowRight = kScreenColumns, windowBottom = kScreenRows;
  uint8_t textAttr = 7;
  bool cursorVisible = true;
  uint8_t cursorStart = 14, cursorEnd = 15;
  uint8_t videoMode = kVideoColourText;
  int beeps = 0;           // bells sounded, for tests
  std::string scrolledOff; // rows scrolled off the top of the screen (bounded), for the text left on stderr
};
extern Console gConsole;

void ConsoleReset(); // blank screen, whole-screen window, light grey on black

void ConWrite(std::string_view text);
void ConWriteLn(std::string_view text);
void ConClrScr();
void ConClrEol();
void ConGotoXY(int column, int row); // window-relative; ignored when outside the window
int ConWhereX();                     // window-relative
int ConWhereY();
void ConWindow(int left, int top, int right, int bottom); // absolute; ignored when invalid
void ConTextColor(int colour);      // 0..15; above 15 (kBlink + n, say) the blinking form of colour mod 16
void ConTextBackground(int colour); // 0..7
void ConSetCursorShape(uint8_t start, uint8_t end); // kCursorHidden in start hides the cursor
void ConSetVideoMode(uint8_t mode);

uint8_t ConCharAt(int column, int row); // absolute, 1-based
uint8_t ConAttrAt(int column, int row);
std::string ConRowText(int row); // the characters of a row, trailing blanks removed
std::string ConDump();           // the whole screen as text lines

// Backends. The console starts headless; the terminal backend draws the buffer on the sysop's terminal, and a
// headless console can be watched from another terminal. Both show the buffer as presenters, registered alike:
// ConsolePresent calls them in the order they came, ConsoleShutdown ends them the other way round.
struct ConsolePresenter {
  void (*present)() = nullptr; // show the buffer now
  void (*end)() = nullptr;     // the console shuts down: show it a last time and let go
};
constexpr int kMaxPresenters = 4;
void ConsoleAddPresenter(const ConsolePresenter& presenter); // one already there (the same present) stays once
void ConsoleRemovePresenter(void (*present)());

// The terminal's bell and keyboard.
struct ConsoleBackend {
  void (*beep)() = nullptr;
  int inputFd = -1;         // descriptor the keyboard reads from, for waits; -1 when there is none
  bool inputClosed = false; // the terminal went away (hang-up): no key will ever come
};
extern ConsoleBackend gConsoleBackend;

bool ConsoleAttachTerminal(); // take over standard input and output with the terminal backend
bool ConsoleHasTerminal();
bool ConsoleInputClosed(); // the sysop's terminal hung up
void ConsolePresent();
void ConsoleShutdown(bool dumpWhenHeadless); // end the backend; a headless console may leave its text on stderr
void ConsoleSuspend();                       // hand the terminal to another program for a while
void ConsoleResume();
