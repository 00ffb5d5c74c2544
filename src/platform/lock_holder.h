// A lock held by a process of its own, to be killed while it holds it: what a node that dies in the middle of its
// session leaves behind, made on purpose.
#pragma once

#include <cstdint>
#include <string>

struct LockHolder {
  int pid = -1;      // the child holding the lock, -1 when none runs
  int lastErrno = 0; // why the child could not open the file or take the lock
};

// How long LockHolderStart waits for the child's word.
constexpr uint32_t kLockHolderAnswerMs = 10000;

// Starts a child process that opens the file anew (a description of its own, as a node's) and takes an exclusive
// open-file-description lock on [start, start + length), then holds it until it is killed; it is also killed when
// this process ends. kDosOk once the child holds the lock; kDosLockViolation when another holds it,
// kDosAccessDenied when the child could not open the file, lock it or start (lastErrno says why), in which case
// no child is left.
int LockHolderStart(LockHolder& holder, const std::string& name, uint64_t start, uint64_t length);
// Kills the child with SIGKILL, as kill -9 would, and waits for its end.
void LockHolderKill(LockHolder& holder);
