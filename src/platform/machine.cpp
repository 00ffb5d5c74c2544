// The machine's identity: an override from the environment, the system's machine id, or the host name.
#include "platform/machine.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// The first line of a file, without blanks at either end; "" when it cannot be read.
std::string FirstLineOf(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

std::string MachineId() {
  if (const char* set = std::getenv(kMachineIdVariable); set != nullptr && *set != '\0') return set;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::string id = FirstLineOf(path);
    if (!id.empty()) return id;
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "";
  return host;
}
