// The shared-file layer's own record and the names of the files in the semaphore directory.
#include "exchange/shared_files.h"

#include "exchange/liveness.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "platform/machine.h"

// Keeps the layer's settings and wait hooks as global state. ExchangeSetup has to run before the
// file-name functions, which only prepend the stored Semaphore, and ResetExchangeState puts
// everything back to defaults.
ExchangeSettings gExchange;
ExchangeWaitHooks gExchangeWait;

void ExchangeKeyCheck() {
  if (gExchangeWait.KeyCheck) gExchangeWait.KeyCheck();
}

void ExchangeTimeCheck() {
  if (gExchangeWait.TimeCheck) gExchangeWait.TimeCheck();
}

void ExchangeSetup(const std::string& semaphore, uint8_t totNodes, uint8_t ownNode) {
  gExchange.Semaphore = semaphore;
  gExchange.OnlineFile = semaphore + kSharedFileBase + ".onl";
  gExchange.TotNodes = totNodes;
  gExchange.OwnNode = ownNode;
  // An id longer than kMachineIdLength is cut to it; a shorter one stays whole.
  gExchange.Machine = MachineId().substr(0, kMachineIdLength);
}

std::string NodeMessageFile(int node) { return gExchange.Semaphore + kSharedFileBase + "." + std::to_string(node); }

// Node 3 gives "Natter3.con" here but "Natter.3" in NodeMessageFile, so the two never collide.
std::string ConsoleSocketFile(int node) {
  return gExchange.Semaphore + kSharedFileBase + std::to_string(node) + ".con";
}

void ResetExchangeState() {
  DropNodeToken();
  gTakeOverHooks = TakeOverHooks{};
  gExchangeWait = ExchangeWaitHooks{};
  CloseMessageFiles();
  gExchange = ExchangeSettings{};
  // Closed before the next line overwrites the table, which would otherwise lose the open file.
  FileClose(gOnlineTable.Looked);
  gOnlineTable = OnlineTable{};
  gJoinFailure = JoinFailure{};
}
