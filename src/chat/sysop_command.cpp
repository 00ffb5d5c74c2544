// /S: the sysop menu, given the chat's settings and the two chat operations it offers. The typed line holds the
// password when it was given after /S: the command table wipes it once the menu is done with it.
#include "chat/commands.h"
#include "chat/settings.h"
#include "platform/process.h"
#include "sysop/menu.h"

void OpenSysopMenu(const ChatLine& line) {
  SysopMenuSetup setup;
  setup.Password = gChatSettings.Password;
  setup.ProgramBase = gChatFiles.ProgramBase;
  setup.RaMode = gChatState.RaMode;
  setup.ShowWhosOn = ShowWhosOn;
  setup.EditActions = EditActions;
  SysopMenu(line.Text[0], setup);
  WipeText(setup.Password);
}
