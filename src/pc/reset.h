// The one reset of the emulated PC's state: screen, keyboard, FOSSIL, UARTs and speaker, as at program start.
#pragma once

void ResetPcState();
