// /S: the sysop menu, given the chat's settings and the two chat operations it offers. The typed line held the
// password when it was given after /S, so the line is wiped once the menu is done with it.
#include "chat/commands.h"
#include "chat/messages.h"
#include "chat/settings.h"
#include "platform/process.h"
#include "sysop/menu.h"

void OpenSysopMenu() {
  SysopMenuSetup setup;
  setup.Password = gChatSettings.Password;
  setup.ProgramBase = gChatFiles.ProgramBase;
  setup.RaMode = gChatState.RaMode;
  setup.ShowWhosOn = ShowWhosOn;
  setup.EditActions = EditActions;
  std::string& line = gOutgoingBatch.Slot[1].Text;
  SysopMenu(line, setup);
  WipeText(line);
  WipeText(setup.Password);
  gOutgoingBatch.Slot[1].Kind = kKindNone;
}
