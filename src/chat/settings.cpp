// The chat's state tables, and the reset of every state table of the program.
#include "chat/settings.h"

#include "chat/commands.h"
#include "chat/messages.h"
#include "chat/session.h"
#include "chat/shared_locks.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/config.h"
#include "doorkit/setup/startup.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "platform/reset.h"
#include "remoteaccess/settings.h"
#include "sysop/log.h"

ChatSettings gChatSettings;
ChatFiles gChatFiles;
ChatState gChatState;

int32_t ChatNumber(const std::string& text) { return KitNumber(text); }

std::string ErrorReportFile() {
  return gChatFiles.ProgramBase + std::to_string(gDoorSession.NodeNumber) + ".err";
}

void ResetChatState() {
  gChatSettings = ChatSettings{};
  gChatFiles = ChatFiles{};
  gChatState = ChatState{};
  gSession = SessionState{};
  gOutgoingBatch = OutgoingBatch{};
  gActions = ActionTable{};
  gSharedLocks = SharedLocksState{};
}

void ResetAllState() {
  ResetPlatformState();
  ResetDoorState();
  ResetLanguageState();
  ResetExchangeState();
  ResetRemoteAccessState();
  ResetLogState();
  ResetChatState();
}
