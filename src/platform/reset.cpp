// Every host service back to its start: each keeps its own state, and this calls each one's reset.
#include "platform/reset.h"

#include "platform/clock.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/process.h"

void ResetPlatformState() {
  EventsReset();
  ExitChainReset();
  ClockUseReal();
  gRunFailure = RunFailure{};
  gFileFaults = FileFaults{};
}
