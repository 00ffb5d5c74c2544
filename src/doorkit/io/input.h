// Door input: keys from the sysop's keyboard and the caller's line, the carrier and inactivity watch, the
// translation of the caller's ANSI cursor keys, and line and field editing.
#pragma once

#include <cstdint>
#include <string>

using HotKeyProcedure = void (*)();

struct DoorInputState {
  int32_t LastKeyCode = 0; // 0..255, or 300 + scan code for an extended key
  bool LastKeyRemote = false;
  uint8_t PendingKey = 0;
  int16_t LastActivity = 0;
  bool InactivityWarned = false;
  bool InactivityTimeout = false;
  bool CarrierDropped = false;
  HotKeyProcedure HotKeyTable[256] = {};
  uint32_t IdlePasses = 0; // passes of the host's idle wait since the last status update
  // Run about once a second while a key is waited for, for the host program's own watch (it may end the
  // program); it must not write to either screen.
  HotKeyProcedure BackgroundCheck = nullptr;
  uint32_t BackgroundPasses = 0;
  bool SysopChatOn = false;
  bool SysopChatEnds = false; // the sysop chat ends at once: a key wait inside it returns 0
};
extern DoorInputState gDoorInput;

// The kit start-up's steps for input: no key pending and no carrier lost before the line is open; once the
// caller's time is known, inactivity counted from now.
void DoorInputStart();
void DoorInputWatchFromNow();
// The host program's own watch, run about once a second while a key is waited for (see BackgroundCheck).
void DoorInputSetBackgroundCheck(HotKeyProcedure check);

// Cursor keys as the WordStar control keys.
constexpr uint8_t kKeyUp = 5, kKeyDown = 24, kKeyRight = 19, kKeyLeft = 4;
// Editing keys as their control characters.
constexpr uint8_t kKeyBackspace = 8, kKeyTab = 9, kKeyLineFeed = 10, kKeyEnter = 13, kKeyEscape = 27;

bool DoorInputReady();
uint8_t DoorWaitKey();
bool RemoteReadKey(uint8_t& ch);
uint8_t DoorReadKey();
uint8_t DoorReadPrintable();
void DoorReadLine(std::string& text);
void DoorReadField(std::string& text, uint16_t maxLength, bool field);
void DoorPause(int32_t count);
void HotKeyDispatch(uint8_t& code);
// One turn of a host program's own idle wait, which had waited that many milliseconds: runs the hot keys at the
// front of the local keyboard and keeps the status bar's clock and the time limit going as the key wait does.
void DoorIdleTurn(uint32_t waited);
