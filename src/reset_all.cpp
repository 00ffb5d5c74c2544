// Every room's reset, called in one place: the watch, the emulated PC and the host, the door kit, the language,
// the shared files, RemoteAccess, the log and the chat.
#include "reset_all.h"

#include "chat/settings.h"
#include "doorkit/setup/startup.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "pc/reset.h"
#include "platform/reset.h"
#include "remoteaccess/settings.h"
#include "sysop/log.h"
#include "watch/server.h"

void ResetAllState() {
  ConsoleWatchReset();
  ResetPcState();
  ResetPlatformState();
  ResetDoorState();
  ResetLanguageState();
  ResetExchangeState();
  ResetRemoteAccessState();
  ResetLogState();
  ResetChatState();
}
