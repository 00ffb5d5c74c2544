// The program's own process: its memory kept private from other processes of the same user.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child of its own, so that the test program stays as it was: dumpable before, not after.
TEST(ProcessTest, KeepMemoryPrivateMakesTheProcessNonDumpable) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1 || ProcessMemoryPrivate()) _exit(1);
    ProcessKeepMemoryPrivate();
    _exit(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && ProcessMemoryPrivate() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not dumpable to begin with, 2: still dumpable after";
}

} // namespace
