// The chat's keys in the configuration file, over a file of any bytes, and what the start-up does with them next:
// the node number and the shared files' names.
#include "chat/settings.h"
#include "chat/startup.h"
#include "doorkit/session/session.h"
#include "exchange/shared_files.h"
#include "platform/files.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  FuzzWriteFile("Natter1.CTL", FuzzBytes(data, size));
  ChatConfig c;
  if (!FuzzRun([&c] { c = ReadChatConfig("Natter1.CTL"); })) return 0;
  SettleNodeNumber(c.TotNodes);
  std::string semaphore = c.Semaphore.empty() || c.Semaphore.back() == '\\' ? c.Semaphore : c.Semaphore + "\\";
  (void)DirExists(semaphore);
  ExchangeSetup(semaphore, c.TotNodes, gDoorSession.NodeNumber);
  (void)NodeMessageFile(c.TotNodes);
  (void)ErrorReportFile();
  return 0;
}
