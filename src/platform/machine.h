// Which machine this process runs on, so that nodes sharing a directory over a network file system can tell their
// own machine's sessions from another's.
#pragma once

#include <string>

// The environment variable that names the machine in place of /etc/machine-id: for machines that share one (a
// container image copied with its machine id, two "machines" of a test on one host).
constexpr const char* kMachineIdVariable = "NATTER_MACHINE_ID";

// The machine's name for the shared files: NATTER_MACHINE_ID when set and not empty, else the first line of
// /etc/machine-id (or of /var/lib/dbus/machine-id), else the host name; "" when none can be read.
std::string MachineId();
