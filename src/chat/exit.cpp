// The chat's exit procedure. For now it takes the caller out of the online table at every end but a run-time
// failure (which leaves the entry as it was); the farewells and the error report come with the language file.
#include "chat/exit.h"

#include "exchange/online_table.h"
#include "platform/process.h"

void ChatExit() {
  if (gRunFailure.active) return;
  LeaveChat();
}
