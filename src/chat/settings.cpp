// The chat's state tables.
#include "chat/settings.h"

#include "doorkit/session/session.h"
#include "doorkit/setup/startup.h"
#include "exchange/online_table.h"
#include "language/language.h"

ChatSettings gChatSettings;
ChatFiles gChatFiles;
ChatState gChatState;

std::string NodeMessageFile(int node) { return gChatSettings.Semaphore + kProgramName + "." + std::to_string(node); }

std::string ErrorReportFile() {
  return gChatFiles.ProgramBase + std::to_string(gDoorSession.NodeNumber) + ".err";
}

void ResetChatState() {
  ResetDoorState();
  gChatSettings = ChatSettings{};
  gChatFiles = ChatFiles{};
  gChatState = ChatState{};
  gOnlineTable = OnlineTable{};
  UseDefaultLanguage();
}
