// The one reset of the platform stand-ins' state: screen, keyboard, waits, exit chain, failures, FOSSIL, UARTs, speaker
// and clock, as at program start (the command-line words stay).
#pragma once

void ResetPlatformState();
