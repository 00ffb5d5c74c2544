// The sysop chat: sysop and caller type freely, each side in its own colour, with word wrap at column 75.
#include "doorkit/io/hotkeys.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/video.h"
#include "doorkit/session/session.h"
#include "pc/console.h"

// Runs a typed conversation between sysop and caller inside a key wait, then puts the earlier
// screen and colours back. Two shared flags steer it: one marks a chat as on, the other makes the
// key wait return 0 so that the loop breaks off. Ending the chat therefore just raises the second
// flag, and the loop does its own tidying up.
void DoorSysopChatEnd() {
  if (gDoorInput.SysopChatOn) gDoorInput.SysopChatEnds = true;
}

void DoorSysopChat() {
  DoorInputState& in = gDoorInput;
  if (in.SysopChatOn) { // ALT-C again: a toggle, never a chat inside the chat
    DoorSysopChatEnd();
    return;
  }
  in.SysopChatOn = true;
  in.SysopChatEnds = false;
  SaveScreen();
  uint8_t fore = gDoorOutput.CurrentFore, back = gDoorOutput.CurrentBack;
  DoorSetBack(kBlack);
  DoorSetFore(kLightRed);
  DoorGotoXY(1, 24);
  DoorWriteLn("");
  DoorWriteLn("");
  DoorWrite("You are now Chatting with your SySop.");
  DoorSetFore(kWhite);
  // Written to the local console alone, so the caller does not see the hint.
  ConWrite("    Sysop command: ESC=exit Chat.");
  DoorWriteLn("");
  DoorSetFore(kYellow);

  bool remoteSide = false;
  // Column just after the last space; 0 while no space has been typed since Enter.
  int wrapColumn = 0;
  std::string word; // what was typed since the last space or Enter
  uint8_t k = 0;
  // A caller's ESC does not end the loop; the sysop's does.
  do {
    k = DoorReadKey();
    if (in.SysopChatEnds) break;
    if (gDoorInput.LastKeyRemote != remoteSide) {
      remoteSide = gDoorInput.LastKeyRemote;
      DoorSetFore(remoteSide ? kCyan : kYellow);
    }
    if (k != kKeyEscape) DoorWrite(std::string(1, static_cast<char>(k)));
    if (k == kKeyBackspace) {
      DoorWrite(" \b");
      if (!word.empty()) word.pop_back();
    }
    if (k == kKeyEnter) {
      DoorWrite("\n");
      wrapColumn = 0;
      word.clear();
    }
    if (k != ' ' && k != kKeyBackspace && k != kKeyEnter) word += static_cast<char>(k);
    if (k == ' ') {
      wrapColumn = ConWhereX();
      word.clear();
    }
    if (ConWhereX() > 75) {
      if (wrapColumn != 0) {
        // Moves the unfinished word down: if the last space left the cursor at column 71, "there"
        // brings it to 76, so five characters are rubbed out and written again on the next line.
        while (ConWhereX() > wrapColumn) {
          int before = ConWhereX();
          DoorWrite("\b \b");
          if (ConWhereX() >= before) break; // the window's left edge
        }
        DoorWriteLn("");
        DoorWrite(word);
      } else {
        DoorWriteLn("");
      }
    }
  } while (k != kKeyEscape || gDoorInput.LastKeyRemote);
  // Cleared before the key prompt below, where DoorReadKey would otherwise return without waiting.
  in.SysopChatOn = false;
  in.SysopChatEnds = false;

  DoorSetFore(static_cast<uint8_t>(gDoorOutput.DefaultFore));
  RestoreScreen();
  if (!gDoorSession.LocalMode) {
    DoorSetColor(kLightRed, kBlack);
    DoorWriteLn("");
    DoorWrite("Sysop has left chat, please press any key....");
    DoorReadKey();
    DoorRedrawScreen(24);
  }
  DoorSetColor(fore, back);
}
