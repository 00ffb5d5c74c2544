// FUSE mounts of a test's directory through bindfs: bindfs leaves locking to the kernel, which keeps the locks of
// each FUSE mount to itself, so two mounts of one directory behave as two machines whose locks are not shared,
// while the data is. Tests that need one skip, saying why, where it cannot be made.
#pragma once

#include <string>

// Why bindfs mounts cannot be made here ("" when they can): not root, no /dev/fuse, or no bindfs.
std::string BindMountsUnavailable();

// One mount, taken down with the object.
class BindMount {
 public:
  BindMount() = default;
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  ~BindMount();
  // Mounts source on target (made when missing), with bindfs's -o options when given; false (why set) on failure.
  bool Mount(const std::string& source, const std::string& target, const std::string& options = "");
  std::string why;

 private:
  std::string target_;
};
