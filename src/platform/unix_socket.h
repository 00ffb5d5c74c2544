// Unix stream sockets by path, for the console watch: a path longer than a socket address holds is reached through
// its directory's descriptor, and the process at the other end is known by its user.
#pragma once

#include <string>

// A listening socket (non-blocking, close-on-exec) created at the host path with mode rw------- whatever the
// umask; -1 with errno set when it cannot be made (a file already there makes it fail).
int UnixListen(const std::string& hostPath, int backlog);
// A connected socket (close-on-exec) to the host path; -1 with errno set.
int UnixConnect(const std::string& hostPath);
// The process at the other end runs as this process's own user (its effective user id, from SO_PEERCRED).
bool UnixPeerIsOwnUser(int fd);
