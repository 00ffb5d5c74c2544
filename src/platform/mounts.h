// The mount a path lives on, from /proc/self/mountinfo, and what its type and options say of byte-range locks:
// some network and FUSE file systems keep every lock on the machine that takes it, so nodes on two machines never
// see each other's.
#pragma once

#include <string>
#include <string_view>

struct MountEntry {
  std::string MountPoint; // octal escapes (\040 for a blank) decoded
  std::string Type;       // "ext4", "nfs4", "fuse.sshfs", ...
  std::string Source;
  std::string Options; // the mount's options, a comma, then the file system's own (super block) options
};

// One line of /proc/<pid>/mountinfo; false when it is not one.
bool ParseMountInfoLine(std::string_view line, MountEntry* entry);
// The mount that holds the path (an existing file or directory); false when it cannot be found.
bool MountOfPath(const std::string& path, MountEntry* entry);
// Why locks taken on this mount stay on this machine ("" when nothing is known against it): sshfs and the other
// FUSE file systems that do not pass locks on, NFS mounted with nolock or local_lock, SMB mounted with nobrl.
std::string LocksStayLocalBecause(const MountEntry& entry);
