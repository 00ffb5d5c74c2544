// Services of the local console: the adapter, the cursor shape, and saving and restoring the whole text screen.
#pragma once

#include <cstdint>

struct VideoState {
  uint8_t ScreenBuffer[4000] = {}; // cell of row r, column c at byte (r - 1) * 160 + (c - 1) * 2
  uint16_t SavedCursorX = 1, SavedCursorY = 1;
};
extern VideoState gVideo;

// Adapter types.
constexpr uint8_t kAdapterMono = 0;      // monochrome, no EGA
constexpr uint8_t kAdapterColour = 1;    // colour, no EGA
constexpr uint8_t kAdapterEgaMono = 2;   // EGA or better with a monochrome display
constexpr uint8_t kAdapterEgaColour = 3; // EGA or better with a colour display
// Where the text screen lives: segment B000h for the monochrome types, B800h for the colour ones.
constexpr uint16_t kMonoSegment = 0xB000, kColourSegment = 0xB800;

uint8_t AdapterType();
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
