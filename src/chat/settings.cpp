// The chat's state tables and their reset.
#include "chat/settings.h"

#include "chat/commands.h"
#include "chat/session.h"
#include "chat/shared_locks.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/config.h"

ChatSettings gChatSettings;
ChatFiles gChatFiles;
ChatState gChatState;

int32_t ChatNumber(const std::string& text) { return KitNumber(text); }

std::string ErrorReportFile() { return gChatFiles.ProgramBase + std::to_string(gDoorSession.NodeNumber) + ".err"; }

void ResetChatState() {
  gChatSettings = ChatSettings{};
  gChatFiles = ChatFiles{};
  gChatState = ChatState{};
  gSession = SessionState{};
  gActions = ActionTable{};
  gSharedLocks = SharedLocksState{};
}
