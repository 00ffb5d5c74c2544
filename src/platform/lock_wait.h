// Waiting for a byte-range lock that another process holds: blocked in the lock call, so the lock is taken the
// moment its holder lets go, and never longer than a given time. Only for files on a local disk: a network file
// system's client may hang when a blocking request is interrupted (FileLockWithin makes its tries one by one there).
#pragma once

#include <fcntl.h>

#include <cstdint>

// Takes the open-file-description lock `lock` on fd, waiting at most micros for a holder to release it. Returns 0
// when taken, EAGAIN when the time ran out, or the errno of a lock call that failed otherwise (a file system that
// cannot wait for a lock, for one).
int LockWaitFor(int fd, struct flock& lock, uint32_t micros);
