// The chat session. Provisional: it shows the title block and waits for a key; the session loop with the table
// and name choice, the line editor and the commands replaces it.
#include "chat/session.h"

#include "chat/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"

void ShowTitleBlock() {
  DoorSetFore(12);
  DoorWriteLn("");
  DoorWrite("                     Oakhollow Presents:  ");
  DoorSetFore(11);
  DoorWrite("Natter!  ");
  DoorSetFore(10);
  DoorWriteLn(kProgramVersion);
  DoorWriteLn("");
}

void ChatSession() {
  DoorClearScreen();
  ShowTitleBlock();
  DoorReadKey();
}
