// Door output: every character the door shows goes to the local screen and, unless the session is local, to the
// caller as text with ANSI colour, cursor and erase sequences.
#pragma once

#include <cstdint>
#include <string>

#include "pc/console.h"

// A door foreground of kDoorBlink + n is colour n blinking.
constexpr uint8_t kDoorBlink = 100;
// LastColourSent before any colour went to the caller (and after a clear screen).
constexpr uint8_t kNoColourSent = 99;

struct DoorOutputState {
  uint8_t CurrentFore = kLightGrey; // 0..15, or 100..115 for a blinking foreground
  uint8_t CurrentBack = kBlack;     // 0..7
  uint8_t LastColourSent = kNoColourSent;
  int16_t LineCounter = 1;
  bool PagingOn = true;
  bool LocalAnsi = false;
  int16_t DefaultFore = kLightGrey, DefaultBack = kBlack;
};
extern DoorOutputState gDoorOutput;

// The kit start-up's three steps for output: before the configuration (no colour sent yet, the local screen
// without ANSI), the default colours after it, and, once the caller's line is open, the default colours current
// with paging on from the first line.
void DoorOutputStart();
void DoorOutputDefaults();
void DoorOutputReady();
// The host program's choices: the more prompt every screenful (off for a chat, whose lines scroll), and the
// local screen's ANSI (on: what the caller is sent is drawn on it as the caller's terminal draws it).
void DoorPaging(bool on);
void DoorLocalAnsi(bool on);

void DoorWrite(const std::string& text);
void DoorWriteLn(const std::string& text);
void DoorSendRemote(const std::string& text);
// What was written reaches the caller now, not at the next look at the line.
void DoorFlushOutput();
void DoorClearScreen();
void DoorClearEol();
void DoorGotoXY(uint8_t column, uint8_t row);
void DoorSetColor(uint8_t fore, uint8_t back);
void DoorSetFore(uint8_t fore);
void DoorSetBack(uint8_t back);
void DoorPressEnter();
