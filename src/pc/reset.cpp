// Every part of the emulated PC back to its start: each keeps its own state, and this calls each one's reset.
#include "pc/reset.h"

#include "pc/console.h"
#include "pc/fossil.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "pc/uart.h"

void ResetPcState() {
  ConsoleReset();
  KeyboardReset();
  FossilReset();
  UartHardwareReset();
  SpeakerReset();
}
