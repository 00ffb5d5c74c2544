// Door input. Waiting blocks in poll() on the keyboard and the caller's line instead of spinning; a wait of
// d milliseconds counts as d passes, so the status line still comes about once a second.
#include "doorkit/io/input.h"

#include <algorithm>

#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/process.h"

DoorInputState gDoorInput;

namespace {

constexpr uint32_t kStatusPasses = 1000;

bool IsCursorFinal(uint8_t k) {
  return k == 'A' || k == 'H' || k == 'B' || k == 'P' || k == 'C' || k == 'M' || k == 'D' || k == 'K';
}

uint8_t CursorKeyOf(uint8_t k) {
  switch (k) {
    case 'A':
    case 'H': return kKeyUp;
    case 'B':
    case 'P': return kKeyDown;
    case 'C':
    case 'M': return kKeyRight;
    case 'D':
    case 'K': return kKeyLeft;
    default: return 0;
  }
}

uint8_t PrintableOf(uint8_t key) {
  if (key == 0 || key == kKeyBackspace || key == kKeyTab || key == kKeyEnter || (key >= 32 && key <= 126)) return key;
  return '.';
}

// A key for a line or a field: a bare line feed is no part of either (a client's Enter may bring one along).
uint8_t ReadLineKey() {
  uint8_t key;
  do key = DoorReadKey();
  while (key == kKeyLineFeed);
  return PrintableOf(key);
}

} // namespace

bool DoorInputReady() {
  DoorInputState& in = gDoorInput;
  const DoorSession& s = gDoorSession;
  // A session the system ends (SIGTERM, or the sysop's terminal hanging up, with or without its SIGHUP) goes the
  // way of a lost carrier.
  if ((!s.LocalMode && !ComCarrier()) || (s.LocalMode && ConsoleInputClosed()) || ProcessEndSignalled()) {
    ConWriteLn("");
    ConWriteLn("Carrier Dropped, returning to BBS.");
    in.CarrierDropped = true;
    ProgramEnd(0);
  }
  bool ready = !s.LocalMode && ComCharReady();
  if (!ready) ready = KeyboardHit();
  if (ready) {
    in.LastActivity = DoorTimeLeft();
    in.InactivityWarned = false;
  }
  if (s.LocalMode) return ready;
  int16_t left = DoorTimeLeft();
  if (left < in.LastActivity - 4) {
    in.InactivityTimeout = true;
    ProgramEnd(0);
  } else if (left < in.LastActivity - 3 && !in.InactivityWarned) {
    uint8_t fore = gDoorOutput.CurrentFore, back = gDoorOutput.CurrentBack;
    DoorWriteLn("");
    DoorSetColor(kLightRed, kBlack);
    DoorWriteLn("Warning, you are about to be disconnected for inactivity!");
    DoorSetColor(kLightRed, kBlack);
    DoorSetColor(fore, back);
    in.InactivityWarned = true;
  }
  return ready;
}

namespace {

// Whether another key comes within this many milliseconds: the time base that tells an ESC sequence from a lone
// ESC, and the scan code of a caller's NUL + scan-code key from a NUL alone. It is waited for only while nothing
// is behind the key yet; keys already waiting are taken at once.
constexpr uint32_t kSequenceMs = 20;

bool KeyFollows(bool (*ready)()) {
  uint64_t from = ClockMillis();
  for (;;) {
    if (ready()) return true;
    // A byte of the caller's that made no key (the LF after a CR) came within the time: it is counted from there.
    from = std::max(from, ComLastByteAt());
    const uint64_t since = ClockMillis() - from;
    if (since >= kSequenceMs) return false;
    WaitForEvents(static_cast<uint32_t>(kSequenceMs - since));
  }
}

} // namespace

bool RemoteReadKey(uint8_t& ch) {
  if (!ComCharReady()) return false;
  ch = ComReceive();
  gDoorInput.LastKeyCode = ch;
  if (ch != 0) return true;
  while (KeyFollows(ComCharReady)) {
    ch = ComReceive();
    if (ch != 0) gDoorInput.LastKeyCode = ch + 300;
  }
  return true;
}

uint8_t DoorWaitKey() {
  DoorInputState& in = gDoorInput;
  uint8_t key = 0;
  uint32_t passes = 0;
  in.LastKeyCode = 0;
  in.LastKeyRemote = false;
  do {
    uint32_t waited = 0;
    if (DoorInputReady()) {
      if (KeyboardHit()) {
        key = KeyboardRead();
        in.LastKeyCode = key;
        if (key == 0 && KeyboardHit()) {
          // Only the scan code belongs to the 0: reading on while keys wait would swallow type-ahead.
          key = KeyboardRead();
          if (key != 0) {
            in.LastKeyCode = key + 300;
            HotKeyDispatch(key);
          }
        }
      } else if (!gDoorSession.LocalMode) {
        if (RemoteReadKey(key)) in.LastKeyRemote = true;
      }
    } else {
      uint32_t timeout = gDoorSession.StatusLineOn ? kStatusPasses - passes : kStatusPasses;
      // The wait ends when the time for the NUL or LF of the caller's last Enter is over, to see what came in it.
      const uint32_t enterTail = gDoorSession.LocalMode ? 0 : ComEnterTailLeft();
      if (enterTail > 0 && enterTail < timeout) timeout = enterTail;
      waited = WaitForEvents(timeout);
    }
    in.BackgroundPasses += waited > 1 ? waited : 1;
    if (in.BackgroundPasses >= kStatusPasses) {
      in.BackgroundPasses = 0;
      if (in.BackgroundCheck) in.BackgroundCheck();
    }
    if (gDoorSession.StatusLineOn) {
      bool first = passes == 0;
      passes += waited > 1 ? waited : 1;
      if (first) DoorStatusUpdate();
      if (passes >= kStatusPasses) passes = 0;
    }
  } while (key == 0 && !in.SysopChatEnds);
  return key;
}

uint8_t DoorReadKey() {
  DoorInputState& in = gDoorInput;
  gDoorOutput.LineCounter = 1;
  uint8_t key = 0;
  do {
    if (in.PendingKey != 0) {
      key = in.PendingKey;
      in.PendingKey = 0;
      continue;
    }
    uint8_t k1 = DoorWaitKey();
    if (in.SysopChatEnds) return 0;
    if (k1 == kKeyEscape && KeyFollows(DoorInputReady)) {
      uint8_t k2 = DoorWaitKey();
      if (k2 == '[') {
        uint8_t k3 = DoorWaitKey();
        if (k3 >= '1' && k3 <= '9' && KeyFollows(DoorInputReady)) k3 = DoorWaitKey();
        key = IsCursorFinal(k3) ? CursorKeyOf(k3) : 0;
      } else {
        key = kKeyEscape;
        in.PendingKey = k2;
      }
    } else {
      key = k1;
    }
  } while (key == 0);
  return key;
}

uint8_t DoorReadPrintable() { return PrintableOf(DoorReadKey()); }

void DoorReadLine(std::string& text) {
  gDoorOutput.LineCounter = 1;
  text.clear();
  uint8_t c = 0;
  do {
    c = ReadLineKey();
    if (c != kKeyBackspace && c != kKeyEnter) {
      if (text.size() < 255) text += static_cast<char>(c);
      DoorWrite(std::string(1, static_cast<char>(c)));
    } else if (c == kKeyBackspace && !text.empty()) {
      text.pop_back();
      DoorWrite("\b \b");
    }
  } while (c != kKeyEnter);
  DoorWriteLn("");
}

void DoorReadField(std::string& text, uint16_t maxLength, bool field) {
  uint8_t keptFore = gDoorOutput.CurrentFore, keptBack = gDoorOutput.CurrentBack;
  text.clear();
  if (!gDoorSession.AnsiOn) field = false;
  int startColumn = 0;
  if (field) {
    DoorSetFore(kLightGrey);
    DoorSetBack(kBlue);
    for (int i = 0; i < maxLength; ++i) DoorWrite(" ");
    for (int i = 0; i < maxLength; ++i) DoorWrite("\b");
    startColumn = ConWhereX();
  }
  uint8_t c = 0;
  do {
    c = ReadLineKey();
    if (c != kKeyBackspace && c != kKeyEnter && text.size() < maxLength) {
      text += static_cast<char>(c);
      DoorWrite(std::string(1, static_cast<char>(c)));
    }
    if (text.size() > 200) text.erase(0, 1);
    if (c == kKeyBackspace && !text.empty()) {
      text.pop_back();
      DoorWrite("\b");
      DoorWrite(" ");
      DoorWrite("\b");
    }
  } while (c != kKeyEnter);
  if (field) {
    DoorSetFore(kWhite);
    DoorSetBack(keptBack);
    while (ConWhereX() > startColumn) {
      int before = ConWhereX();
      DoorWrite("\b");
      if (ConWhereX() == before) break; // the left edge of the window
    }
    DoorWrite(text);
    while (ConWhereX() < startColumn + maxLength) {
      int before = ConWhereX();
      DoorWrite(" ");
      if (ConWhereX() <= before) break; // wrapped at the right edge
    }
    DoorSetFore(keptFore);
  }
}

void DoorPause(int32_t count) {
  ConsolePresent(); // what led to the pause is on the screen while it lasts
  for (int32_t i = 0; i < count / 20; ++i) {
    DoorInputReady();
    Delay(10);
  }
}

void DoorIdleTurn(uint32_t waited) {
  DoorInputState& in = gDoorInput;
  for (int scan; KeyboardPeek(0) == 0 && (scan = KeyboardPeek(1)) > 0 && in.HotKeyTable[scan];) {
    KeyboardRead();
    uint8_t code = KeyboardRead();
    in.LastKeyCode = code + 300;
    in.LastKeyRemote = false;
    HotKeyDispatch(code);
  }
  if (!gDoorSession.StatusLineOn) return;
  in.IdlePasses += waited > 1 ? waited : 1;
  if (in.IdlePasses >= kStatusPasses) {
    in.IdlePasses = 0;
    DoorStatusUpdate();
  }
}

void HotKeyDispatch(uint8_t& code) {
  if (HotKeyProcedure p = gDoorInput.HotKeyTable[code]) {
    p();
    code = 0;
  }
}

void DoorInputStart() {
  gDoorInput.PendingKey = 0;
  gDoorInput.CarrierDropped = false;
}

void DoorInputWatchFromNow() {
  gDoorInput.LastActivity = DoorTimeLeft();
  gDoorInput.InactivityTimeout = false;
}

void DoorInputSetBackgroundCheck(HotKeyProcedure check) { gDoorInput.BackgroundCheck = check; }
