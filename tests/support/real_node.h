// Real nodes as a BBS starts them, for the end-to-end tests, the soak and the benchmarks alike: the DOOR.SYS a
// BBS writes for its caller, and a program started on a pseudo-terminal of its own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// DOOR.SYS as a BBS writes it for a remote ANSI caller on COM1 at 38400 bps: the 20 lines the door reads.
std::string DoorSysText(int node, const std::string& name, int minutes);

// How a program is started on a pseudo-terminal.
struct PtyStart {
  std::string dir;                 // its working directory
  std::string program;             // found on PATH when it names no directory
  std::vector<std::string> params; // after the program's own name
  int rows = 25, cols = 80;
  std::function<void()> inChild; // run in the child after the change of directory, before the program starts
};

// Starts it; the child's pid, with the terminal's master side in *master (non-blocking, and closed in every
// program started later, whose own terminal would otherwise keep this one's hang-up from the child), or -1.
pid_t StartOnPty(const PtyStart& start, int* master);
