// The one reset of the host's state: waits, exit chain, failures and clock, as at program start (the command-line
// words stay).
#pragma once

void ResetPlatformState();
