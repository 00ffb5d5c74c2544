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
