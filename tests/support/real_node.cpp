// DOOR.SYS for a real node, and a program started on a pseudo-terminal.
#include "support/real_node.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

std::string DoorSysText(int node, const std::string& name, int minutes) {
  std::string lines[20];
  lines[0] = "COM1:";
  lines[3] = std::to_string(node);
  lines[4] = "38400";
  lines[9] = name;
  lines[14] = "10";
  lines[18] = std::to_string(minutes);
  lines[19] = "GR";
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

pid_t StartOnPty(const PtyStart& start, int* master) {
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(start.rows);
  ws.ws_col = static_cast<unsigned short>(start.cols);
  pid_t pid = forkpty(master, nullptr, nullptr, &ws);
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(start.dir.c_str()) != 0) _exit(127);
    if (start.inChild) start.inChild();
    std::vector<std::string> words{start.program};
    words.insert(words.end(), start.params.begin(), start.params.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(start.program.c_str(), argv.data());
    _exit(127);
  }
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(*master, F_SETFL, fcntl(*master, F_GETFL) | O_NONBLOCK);
  return pid;
}
