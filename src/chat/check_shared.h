// natter --check-shared <dir> [--wait <seconds>]: run at once on two machines (or twice on one), it tells the
// sysop whether nodes on them can meet in the directory: locks seen across, data current under a lock, a killed
// holder's lock freed.
#pragma once

// Exit codes: every check held, some failed (or the check could not run), the command line was wrong.
constexpr int kCheckExitHeld = 0, kCheckExitFailed = 1, kCheckExitUsage = 2;
constexpr int kCheckDefaultWaitSeconds = 120, kCheckMaxWaitSeconds = 86400;

// The command line asks for the check: its first word is --check-shared.
bool SharedCheckRequested();
// The whole check, from the command line to the exit code.
int SharedCheckMain();
