// The BIOS keyboard queue: an ordinary key is its character, an extended key is 0 followed by its scan code.
#pragma once

#include <cstdint>

void KeyboardReset();
void KeyboardPush(uint8_t ch);
void KeyboardPushExtended(uint8_t scan);
bool KeyboardHit(); // a key waits (asks the backend for new keys first)
uint8_t KeyboardRead();
int KeyboardPeek(int index); // the byte that many places from the front, without taking it; -1 beyond the end
int KeyboardRoom();          // the bytes the queue can take before it is full

// Scan codes of the keys the door uses.
constexpr uint8_t kScanAltA = 30, kScanAltS = 31, kScanAltD = 32, kScanAltH = 35, kScanAltC = 46, kScanAltB = 48,
                  kScanAltI = 23;
constexpr uint8_t kScanF1 = 59, kScanHome = 71, kScanUp = 72, kScanPgUp = 73, kScanLeft = 75, kScanRight = 77,
                  kScanEnd = 79, kScanDown = 80, kScanPgDn = 81, kScanIns = 82, kScanDel = 83;

// Scan code of ALT with a letter (either case); 0 for anything else.
uint8_t AltScanOf(char letter);

// The backend that feeds the queue (the terminal), called by KeyboardHit.
extern void (*gKeyboardPump)();
