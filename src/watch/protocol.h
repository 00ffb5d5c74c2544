// The bytes between a node with a headless console and the sysop's watchers of it. The node sends frames: the
// whole screen when a watcher attaches, then the cells that changed; a watcher sends key bytes, as the keyboard
// queue holds them (an ordinary key is its character, an extended key is 0 and its scan code).
//
// A frame is one kind byte, a 16-bit little-endian payload length and the payload. Every payload starts with the
// cursor: column (1..80), row (1..25) and a flags byte (bit 0: the cursor shows).
//   kFrameScreen  the cursor, then the 4000 bytes of the screen, (character, attribute) pairs row by row.
//   kFrameChanges the cursor, then runs: first cell (16 bits, 0..1999), number of cells (16 bits, at least 1),
//                 then the (character, attribute) pairs of those cells.
// A reader skips frames of a kind it does not know, so that later kinds can be added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/console.h"

constexpr uint8_t kFrameScreen = 'S';
constexpr uint8_t kFrameChanges = 'C';
constexpr size_t kFrameHeaderBytes = 3;
constexpr size_t kFrameCursorBytes = 3;
constexpr size_t kFrameRunHeaderBytes = 4;
constexpr uint8_t kFrameCursorShown = 1;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

// What a watcher has been shown: the cells and the cursor.
struct WatchedScreen {
  uint8_t cells[kScreenBytes] = {};
  int cursorX = 1, cursorY = 1;
  bool cursorVisible = true;
};

// The screen of the console now, as a watcher is to be shown it.
WatchedScreen WatchedScreenOf(const Console& console);

std::string EncodeScreenFrame(const WatchedScreen& screen);
// The frame that takes a watcher from shown to now: the changed cells, or the whole screen when that is shorter;
// empty when nothing (cells or cursor) changed.
std::string EncodeChangesFrame(const WatchedScreen& shown, const WatchedScreen& now);

// The watcher's reader of the node's stream: bytes arrive in any pieces and complete frames are applied.
struct FrameReader {
  std::string pending;    // the start of a frame not complete yet
  bool sawScreen = false; // the first frame must be the whole screen
};
constexpr int kFramesBad = -1;
// Takes the bytes and applies each complete frame to the screen; returns the frames applied, or kFramesBad when
// the stream breaks the layout (the reader is then of no further use).
int FramesApply(FrameReader& reader, const char* bytes, size_t count, WatchedScreen& screen);

// The node's reader of a watcher's keys: the 0 of an extended key may arrive without its scan code.
struct WatcherKeys {
  bool zeroPending = false;
};
// Decodes the keys into decoded as the keyboard queue holds them, an extended key only once its scan code is there
// (0 and 0 is dropped), up to the first key that does not fit in room bytes; returns the bytes taken. The rest are
// the watcher's to keep.
size_t WatcherKeysDecode(WatcherKeys& keys, const uint8_t* bytes, size_t count, int room, std::string& decoded);
