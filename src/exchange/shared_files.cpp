// The shared-file layer's own record and the names of the files in the semaphore directory.
#include "exchange/shared_files.h"

#include "exchange/liveness.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"

ExchangeSettings gExchange;

void ExchangeSetup(const std::string& semaphore, uint8_t totNodes, uint8_t ownNode) {
  gExchange.Semaphore = semaphore;
  gExchange.OnlineFile = semaphore + kSharedFileBase + ".onl";
  gExchange.TotNodes = totNodes;
  gExchange.OwnNode = ownNode;
}

std::string NodeMessageFile(int node) { return gExchange.Semaphore + kSharedFileBase + "." + std::to_string(node); }

std::string ConsoleSocketFile(int node) {
  return gExchange.Semaphore + kSharedFileBase + std::to_string(node) + ".con";
}

void ResetExchangeState() {
  DropNodeToken();
  gTakeOverHooks = TakeOverHooks{};
  CloseMessageFiles();
  gExchange = ExchangeSettings{};
  FileClose(gOnlineTable.Looked);
  gOnlineTable = OnlineTable{};
  gJoinFailure = JoinFailure{};
}
