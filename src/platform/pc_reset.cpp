// Every part of the emulated PC back to its start: each keeps its own state, and this calls each one's reset.
#include "platform/pc_reset.h"

#include "platform/console.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/uart.h"

void ResetPcState() {
  ConsoleReset();
  KeyboardReset();
  FossilReset();
  UartHardwareReset();
  SpeakerReset();
}
