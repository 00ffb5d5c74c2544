// Lines of /proc/self/mountinfo: mount points and sources are names users choose (a FUSE mount of a directory of
// any name), so a line of any bytes is read without fault, and a line read has an absolute mount point and gives
// a verdict on its locks.
#include "platform/mounts.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  MountEntry e;
  if (!ParseMountInfoLine(FuzzBytes(data, size), &e)) return 0;
  FUZZ_CHECK(!e.MountPoint.empty() && e.MountPoint[0] == '/', "a mount point that is not absolute");
  const std::string why = LocksStayLocalBecause(e);
  FUZZ_CHECK(why.empty() || why.rfind(e.Type, 0) == 0, "a verdict on the locks that does not name the type");
  return 0;
}
