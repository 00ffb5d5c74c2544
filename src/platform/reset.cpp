// Every platform service back to its start: each keeps its own state, and this calls each one's reset.
#include "platform/reset.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/speaker.h"
#include "platform/uart.h"

void ResetPlatformState() {
  ConsoleReset();
  KeyboardReset();
  EventsReset();
  ExitChainReset();
  FossilReset();
  UartHardwareReset();
  SpeakerReset();
  ClockUseReal();
  gRunFailure = RunFailure{};
  gFileFaults = FileFaults{};
}
