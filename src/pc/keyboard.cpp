// A fixed ring of key bytes, like the BIOS type-ahead buffer but larger.
#include "pc/keyboard.h"

void (*gKeyboardPump)() = nullptr;

namespace {

constexpr int kQueueSize = 256;
struct KeyQueue {
  uint8_t bytes[kQueueSize] = {};
  int head = 0, tail = 0;
} gKeys;

} // namespace

void KeyboardReset() { gKeys = KeyQueue{}; }

void KeyboardPush(uint8_t ch) {
  int next = (gKeys.tail + 1) % kQueueSize;
  if (next == gKeys.head) return; // full: the key is lost, as with a full BIOS buffer
  gKeys.bytes[gKeys.tail] = ch;
  gKeys.tail = next;
}

void KeyboardPushExtended(uint8_t scan) {
  if ((gKeys.tail + 2) % kQueueSize == gKeys.head || (gKeys.tail + 1) % kQueueSize == gKeys.head) return;
  KeyboardPush(0);
  KeyboardPush(scan);
}

bool KeyboardHit() {
  if (gKeys.head == gKeys.tail && gKeyboardPump) gKeyboardPump();
  return gKeys.head != gKeys.tail;
}

uint8_t KeyboardRead() {
  if (!KeyboardHit()) return 0;
  uint8_t ch = gKeys.bytes[gKeys.head];
  gKeys.bytes[gKeys.head] = 0; // a key read is not kept in the ring: it may be part of a password
  gKeys.head = (gKeys.head + 1) % kQueueSize;
  return ch;
}

int KeyboardPeek(int index) {
  KeyboardHit();
  int count = (gKeys.tail - gKeys.head + kQueueSize) % kQueueSize;
  if (index < 0 || index >= count) return -1;
  return gKeys.bytes[(gKeys.head + index) % kQueueSize];
}

int KeyboardRoom() { return kQueueSize - 1 - (gKeys.tail - gKeys.head + kQueueSize) % kQueueSize; }

uint8_t AltScanOf(char letter) {
  static constexpr uint8_t kAltScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (letter >= 'a' && letter <= 'z') return kAltScan[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kAltScan[letter - 'A'];
  return 0;
}
