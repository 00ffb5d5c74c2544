// Reading /proc/self/mountinfo: the fields of a line, the mount that holds a path, and the types and options known
// to keep locks on the local machine. A FUSE file system that does not implement locking leaves it to the kernel,
// which keeps the locks of each mount to itself; NFS with nolock (local_lock=all) and SMB with nobrl do the same.
#include "platform/mounts.h"

#include <stdlib.h>

#include <fstream>
#include <vector>

namespace {

// The next blank-separated field of line from pos, with \ooo escapes decoded.
bool NextField(std::string_view line, size_t& pos, std::string* out) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos >= line.size()) return false;
  out->clear();
  while (pos < line.size() && line[pos] != ' ') {
    const char c = line[pos];
    if (c == '\\' && pos + 3 < line.size() && line[pos + 1] >= '0' && line[pos + 1] <= '3' && line[pos + 2] >= '0' &&
        line[pos + 2] <= '7' && line[pos + 3] >= '0' && line[pos + 3] <= '7') {
      out->push_back(static_cast<char>((line[pos + 1] - '0') * 64 + (line[pos + 2] - '0') * 8 + (line[pos + 3] - '0')));
      pos += 4;
      continue;
    }
    out->push_back(c);
    ++pos;
  }
  return true;
}

bool HasOption(const std::string& options, std::string_view name) {
  size_t start = 0;
  while (start <= options.size()) {
    size_t comma = options.find(',', start);
    if (comma == std::string::npos) comma = options.size();
    if (std::string_view(options).substr(start, comma - start) == name) return true;
    start = comma + 1;
  }
  return false;
}

// Whether mountPoint holds path: the same, or a parent at a component boundary.
bool Holds(const std::string& mountPoint, const std::string& path) {
  if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
  return path.size() == mountPoint.size() || mountPoint == "/" || path[mountPoint.size()] == '/';
}

} // namespace

bool ParseMountInfoLine(std::string_view line, MountEntry* entry) {
  // id parent major:minor root mount-point mount-options [optional fields...] - type source super-options
  size_t pos = 0;
  std::string field;
  std::vector<std::string> head;
  for (int i = 0; i < 6; ++i) {
    if (!NextField(line, pos, &field)) return false;
    head.push_back(field);
  }
  do {
    if (!NextField(line, pos, &field)) return false;
  } while (field != "-");
  std::string type, source, super;
  if (!NextField(line, pos, &type) || !NextField(line, pos, &source)) return false;
  NextField(line, pos, &super);
  if (head[4].empty() || head[4][0] != '/') return false;
  entry->MountPoint = head[4];
  entry->Type = type;
  entry->Source = source;
  entry->Options = head[5] + (super.empty() ? "" : "," + super);
  return true;
}

bool MountOfPath(const std::string& path, MountEntry* entry) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string full = resolved;
  free(resolved);
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  bool found = false;
  size_t best = 0;
  MountEntry e;
  // A later line for the same mount point is a mount on top of the earlier one.
  while (std::getline(in, line))
    if (ParseMountInfoLine(line, &e) && Holds(e.MountPoint, full) && (!found || e.MountPoint.size() >= best)) {
      *entry = e;
      best = e.MountPoint.size();
      found = true;
    }
  return found;
}

std::string LocksStayLocalBecause(const MountEntry& entry) {
  const std::string& t = entry.Type;
  // FUSE file systems known to leave locks to the kernel of each client (their type is "fuse." + the program).
  for (const char* local : {"sshfs", "rclone", "s3fs", "gcsfuse", "goofys", "curlftpfs", "bindfs"})
    if (t == std::string("fuse.") + local) return t + ", which keeps locks on the machine that takes them";
  if (t == "nfs" || t == "nfs4") {
    if (HasOption(entry.Options, "nolock")) return t + " mounted with nolock, which keeps locks on this machine";
    if (HasOption(entry.Options, "local_lock=all") || HasOption(entry.Options, "local_lock=posix"))
      return t + " mounted with local_lock, which keeps locks on this machine";
  }
  if ((t == "cifs" || t == "smb3") && HasOption(entry.Options, "nobrl"))
    return t + " mounted with nobrl, which keeps locks on this machine";
  return "";
}
