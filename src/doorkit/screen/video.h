// Services of the local console: the adapter, the cursor shape, and saving and restoring the whole text screen.
#pragma once

#include <cstdint>

struct VideoState {
  uint8_t ScreenBuffer[4000] = {}; // cell of row r, column c at byte (r - 1) * 160 + (c - 1) * 2
  uint16_t SavedCursorX = 1, SavedCursorY = 1;
};
extern VideoState gVideo;

uint8_t AdapterType(); // 0 mono, 1 colour, 2 EGA+ mono display, 3 EGA+ colour display
uint16_t CharHeight();
uint16_t ScreenSegment();
void CursorOff();
void CursorOn();
void SaveScreen();
void RestoreScreen();
// The local console's colours, set only when the console shows colour (LocalColour); every local colour change
// of the kit goes through these two. A text colour above 15 is the blinking form of colour mod 16.
void LocalTextColor(int colour);
void LocalTextBackground(int colour);
