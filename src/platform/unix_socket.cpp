// Unix sockets by path. A socket address holds at most 107 bytes of path; a longer semaphore directory is reached
// as /proc/self/fd/<its descriptor>/<name>, which the kernel resolves as any other path.
#include "platform/unix_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The address of the path; dirFd is a descriptor to close afterwards (-1 when none was needed).
bool AddressOf(const std::string& hostPath, sockaddr_un& address, int& dirFd) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  dirFd = -1;
  std::string path = hostPath;
  if (path.size() >= sizeof address.sun_path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    if (path.size() >= sizeof address.sun_path) {
      close(dirFd);
      dirFd = -1;
      errno = ENAMETOOLONG;
      return false;
    }
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

void CloseKeepingErrno(int fd) {
  if (fd < 0) return;
  int e = errno;
  close(fd);
  errno = e;
}

} // namespace

int UnixListen(const std::string& hostPath, int backlog) {
  sockaddr_un address;
  int dirFd = -1;
  if (!AddressOf(hostPath, address, dirFd)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    CloseKeepingErrno(dirFd);
    return -1;
  }
  // The socket file is born rw-------: with a later chmod another user could connect in between.
  mode_t umaskBefore = umask(0177);
  int rc = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  umask(umaskBefore);
  CloseKeepingErrno(dirFd);
  if (rc != 0 || listen(fd, backlog) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

int UnixConnect(const std::string& hostPath) {
  sockaddr_un address;
  int dirFd = -1;
  if (!AddressOf(hostPath, address, dirFd)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    CloseKeepingErrno(fd);
    fd = -1;
  }
  CloseKeepingErrno(dirFd);
  return fd;
}

bool UnixPeerIsOwnUser(int fd) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
  return peer.uid == geteuid();
}
