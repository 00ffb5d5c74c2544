// The console stand-in is always a colour VGA text screen with a 16-line font.
#include "doorkit/screen/video.h"

#include <cstring>

#include "doorkit/session/session.h"
#include "pc/console.h"

VideoState gVideo;

// Any mode other than kVideoMonoText counts as colour.
uint8_t AdapterType() { return gConsole.videoMode == kVideoMonoText ? kAdapterEgaMono : kAdapterEgaColour; }

uint16_t CharHeight() {
  switch (AdapterType()) {
    case kAdapterMono: return 14;
    case kAdapterColour: return 8;
    default: return 16;
  }
}

uint16_t ScreenSegment() {
  uint8_t t = AdapterType();
  return (t == kAdapterMono || t == kAdapterEgaMono) ? kMonoSegment : kColourSegment;
}

void CursorOff() { ConSetCursorShape(kCursorHidden, 0x00); }

void CursorOn() {
  uint16_t h = CharHeight();
  ConSetCursorShape(static_cast<uint8_t>(h - 2), static_cast<uint8_t>(h - 1));
}

// There is one slot, so a second save replaces the first. The 4000 bytes are 25 rows of 80 cells,
// two bytes each.
void SaveScreen() {
  std::memcpy(gVideo.ScreenBuffer, gConsole.cells, sizeof gVideo.ScreenBuffer);
  gVideo.SavedCursorX = static_cast<uint16_t>(ConWhereX());
  gVideo.SavedCursorY = static_cast<uint16_t>(ConWhereY());
}

// The saved copy stays in place, so it can be restored again. The current text colours are not
// part of it.
void RestoreScreen() {
  std::memcpy(gConsole.cells, gVideo.ScreenBuffer, sizeof gVideo.ScreenBuffer);
  ConGotoXY(gVideo.SavedCursorX, gVideo.SavedCursorY);
}

void LocalTextColor(int colour) {
  if (gDoorSession.LocalColour) ConTextColor(colour);
}

void LocalTextBackground(int colour) {
  if (gDoorSession.LocalColour) ConTextBackground(colour);
}
