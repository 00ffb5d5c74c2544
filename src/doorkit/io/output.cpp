// Door output and its colour cache: most colour changes go to the caller as a short sequence.
#include "doorkit/io/output.h"

#include "doorkit/io/input.h"
#include "doorkit/screen/ansi.h"
#include "doorkit/screen/video.h"
#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "pc/console.h"

// Puts text, cursor moves and colours on the local console and, unless the session is local, sends
// the matching bytes down the caller's line. The colour setters keep the current colours and the
// last foreground sent in one shared state, from which DoorSetFore picks a short or a full
// sequence. DoorWriteLn also counts lines there and stops for a key when a screenful is out. At
// start-up DoorOutputDefaults must run before DoorOutputReady, which copies the defaults into the
// current colours.
DoorOutputState gDoorOutput;

namespace {

// The SGR colour parameter of each PC colour; 100 more marks a bright form, sent as bold with the dark colour.
constexpr int kForeCode[16] = {30, 34, 32, 36, 31, 35, 33, 37, 130, 134, 132, 136, 131, 135, 133, 137};
constexpr int kBackCode[8] = {40, 44, 42, 46, 41, 45, 43, 47};
const std::string kEsc = "\x1b";
const std::string kPressEnter = "<Press ENTER>";

std::string WithoutBells(const std::string& text) {
  if (!gDoorSession.QuietMode) return text;
  std::string s;
  for (char c : text)
    if (c != '\a') s += c;
  return s;
}

std::string Num(int n) { return std::to_string(n); }

void SendUnlessLocal(const std::string& bytes) {
  if (!gDoorSession.LocalMode) DoorSendRemote(bytes);
}

} // namespace

// Does not look at LocalMode itself, so callers test it first, as SendUnlessLocal and the colour
// setters do.
void DoorSendRemote(const std::string& text) {
  for (char c : text) ComSend(static_cast<uint8_t>(c));
}

void DoorFlushOutput() {
  if (!gDoorSession.LocalMode) ComFlushOutput();
}

// Leaves LineCounter alone, so line breaks inside the text do not count towards the more-prompt.
void DoorWrite(const std::string& text) {
  std::string copy = WithoutBells(text);
  if (gDoorOutput.LocalAnsi)
    AnsiWrite(copy);
  else
    ConWrite(copy);
  SendUnlessLocal(copy);
}

void DoorWriteLn(const std::string& text) {
  std::string copy = WithoutBells(text);
  SendUnlessLocal(copy + "\r\n");
  if (gDoorOutput.LocalAnsi)
    AnsiWrite(copy + "\r\n");
  else
    ConWriteLn(copy);
  // The counter starts at 1 and reaches 24 after 23 lines, which leaves a row for the prompt. It
  // wraps with paging off too.
  if (++gDoorOutput.LineCounter >= 24) {
    gDoorOutput.LineCounter = 1;
    if (gDoorOutput.PagingOn) DoorPressEnter();
  }
}

void DoorPressEnter() {
  DoorWrite(kPressEnter);
  DoorReadKey();
  // DoorWrite kept the cursor on the prompt's line, so backing over its 13 characters wipes it on
  // both sides.
  for (size_t i = 0; i < kPressEnter.size(); ++i) {
    DoorWrite("\b");
    DoorWrite(" ");
    DoorWrite("\b");
  }
}

void DoorClearScreen() {
  SendUnlessLocal("\x0c");
  ConClrScr();
  gDoorOutput.LineCounter = 1;
  // 99 counts as bright in DoorSetFore, so a dark colour set next goes out with a reset and its
  // background.
  gDoorOutput.LastColourSent = kNoColourSent;
}

void DoorClearEol() {
  if (gDoorSession.GraphicsMode >= kGraphicsAnsi) SendUnlessLocal(kEsc + "[K");
  ConClrEol();
}

// Without ANSI neither side moves, which keeps the two cursors in step. The row goes first: column
// 1, row 24 is sent as ESC[24;1f.
void DoorGotoXY(uint8_t column, uint8_t row) {
  if (gDoorSession.GraphicsMode < kGraphicsAnsi) return;
  ConGotoXY(column, row);
  SendUnlessLocal(kEsc + "[" + Num(row) + ";" + Num(column) + "f");
}

void DoorSetColor(uint8_t fore, uint8_t back) {
  if (!gDoorSession.AnsiOn) return;
  DoorOutputState& o = gDoorOutput;
  // Both fields take the value before the blink offset comes off: CurrentFore can then be saved
  // and passed back here, and a LastColourSent above 99 tells DoorSetFore that the caller's text
  // blinks.
  o.CurrentFore = fore;
  o.LastColourSent = fore;
  gAnsi.BlinkOn = fore >= kDoorBlink;
  if (gAnsi.BlinkOn) fore = static_cast<uint8_t>(fore - kDoorBlink);
  fore &= 0x0F;
  LocalTextColor(gAnsi.BlinkOn ? fore + kBlink : fore);
  if (back >= 8) back = static_cast<uint8_t>(back - 8);
  back &= 0x07;
  LocalTextBackground(back);
  o.CurrentBack = back;
  if (gDoorSession.LocalMode) return;
  int code = kForeCode[fore];
  std::string bg = Num(kBackCode[back]);
  bool bright = code > 100;
  std::string seq;
  // For example, 112 on black is colour 12 blinking; its code 131 means bold 31, so ESC[1;5;31;40m
  // goes out.
  if (gAnsi.BlinkOn)
    seq = bright ? "[1;5;" + Num(code - 100) : "[0;5;" + Num(code);
  else
    seq = bright ? "[0;1;" + Num(code - 100) : "[0;" + Num(code);
  DoorSendRemote(kEsc + seq + ";" + bg + "m");
}

void DoorSetFore(uint8_t fore) {
  if (!gDoorSession.AnsiOn) return;
  DoorOutputState& o = gDoorOutput;
  if (gAnsi.BlinkOn || o.LastColourSent > kNoColourSent) { // blinking now, or a blinking colour sent last
    DoorSetColor(fore, o.CurrentBack);
    return;
  }
  fore &= 0x0F;
  bool wasBright = o.LastColourSent > 7;
  o.LastColourSent = fore;
  LocalTextColor(fore);
  o.CurrentFore = fore;
  if (gDoorSession.LocalMode) return;
  // Bold lasts until a reset, and the reset drops the background too, so both colours follow it:
  // from 12 to 4 on black sends ESC[0;31;40m.
  if (fore < 8 && wasBright)
    DoorSendRemote(kEsc + "[0;" + Num(kForeCode[fore]) + ";" + Num(kBackCode[o.CurrentBack & 7]) + "m");
  else if (fore < 8)
    DoorSendRemote(kEsc + "[0;" + Num(kForeCode[fore]) + "m");
  else
    DoorSendRemote(kEsc + "[1;" + Num(kForeCode[fore] - 100) + "m");
}

void DoorSetBack(uint8_t back) {
  if (!gDoorSession.AnsiOn) return;
  while (back >= 8) back = static_cast<uint8_t>(back - 8);
  LocalTextBackground(back);
  gDoorOutput.CurrentBack = back;
  SendUnlessLocal(kEsc + "[" + Num(kBackCode[back]) + "m");
}

void DoorOutputStart() {
  gDoorOutput.LastColourSent = kNoColourSent;
  gDoorOutput.LocalAnsi = false;
}

void DoorOutputDefaults() {
  gDoorOutput.DefaultFore = kLightGrey;
  gDoorOutput.DefaultBack = kBlack;
}

void DoorOutputReady() {
  DoorOutputState& o = gDoorOutput;
  // Set directly because the two setters below return at once when ANSI is off.
  o.CurrentFore = static_cast<uint8_t>(o.DefaultFore);
  o.CurrentBack = static_cast<uint8_t>(o.DefaultBack);
  DoorSetFore(kLightGrey);
  DoorSetBack(kBlack);
  o.PagingOn = true;
  o.LineCounter = 1;
}

void DoorPaging(bool on) { gDoorOutput.PagingOn = on; }

void DoorLocalAnsi(bool on) { gDoorOutput.LocalAnsi = on; }
