// bindfs mounts for tests, made with the bindfs program and taken down with umount2.
#include "support/bind_mount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// Mounts one directory over another by running the bindfs program in a child process, and unmounts
// it when the object dies. Mount checks the prerequisites, waits for the child and then confirms
// the mount by comparing device numbers. Only a confirmed target is stored, and that stored path
// is what tells the destructor to unmount.
std::string BindfsProgram() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/bindfs").c_str(), X_OK) == 0) return dir + "/bindfs";
  return "";
}

dev_t DeviceOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

} // namespace

std::string BindMountsUnavailable() {
  if (geteuid() != 0) return "FUSE mounts need root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  if (BindfsProgram().empty()) return "bindfs is not installed (apt-get install bindfs)";
  return "";
}

bool BindMount::Mount(const std::string& source, const std::string& target, const std::string& options) {
  why = BindMountsUnavailable();
  if (!why.empty()) return false;
  mkdir(target.c_str(), 0777);
  std::vector<std::string> words{BindfsProgram()};
  if (!options.empty()) words.insert(words.end(), {"-o", options});
  words.insert(words.end(), {source, target});
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stream buffers copied from
    // the parent, and 127 reaches it as a failure.
    _exit(127);
  }
  int status = -1;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "bindfs could not mount " + source + " on " + target;
    return false;
  }
  // A mounted filesystem has its own device number, so equal numbers mean target is still a plain
  // directory. Two failed stats give 0 == 0 and are refused too.
  if (DeviceOf(target) == DeviceOf(source)) {
    why = "bindfs returned, but " + target + " is no mount";
    return false;
  }
  target_ = target;
  return true;
}

BindMount::~BindMount() {
  if (target_.empty()) return;
  // A plain unmount fails while files are open there; MNT_DETACH unhooks the path at once.
  if (umount2(target_.c_str(), 0) != 0) umount2(target_.c_str(), MNT_DETACH);
}
