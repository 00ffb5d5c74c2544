// The common test fixture: fresh state tables, a fake clock, the recording serial driver, an empty keyboard
// and a temporary directory that is the current directory while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A remote ANSI caller (bytes go to the recorder) or a local session.
  void UseRemoteAnsiCaller();
  void UseLocalSession();

  std::string dir; // the temporary directory, with a trailing "/"
  std::string savedCwd;
};

// The shared files in the semaphore directory (a DOS name such as "sem\\", made by the test) for nodes 1..totNodes,
// set alike in the chat's settings and the shared-file layer; this process plays node 1.
void UseSharedFiles(const std::string& semaphore, uint8_t totNodes);
// This process plays node n from now on: the kit's node number and the shared-file layer's own node.
void BeNode(int n);
// Node n enters the chat under this name, as the chat's start-up has it do; the process stays node n.
void JoinAs(int n, const std::string& name);
// The activity log goes to file from level on.
void UseLog(const std::string& file, uint8_t level);

// Writes a file with the given bytes.
void WriteFile(const std::string& path, const std::string& bytes);
// The console's 25 rows of 80 characters one after the other, so that a text wrapped at the edge reads whole.
std::string ScreenText();
// Reads a whole file; "" when it is missing.
std::string ReadFile(const std::string& path);

// Runs f and returns the exit code it ended the program with; fails the test when it returns normally.
template <typename F>
int ExitCodeOf(F&& f);

#include "platform/process.h"
template <typename F>
int ExitCodeOf(F&& f) {
  try {
    f();
  } catch (const ProgramExit& e) {
    return e.code;
  }
  ADD_FAILURE() << "the program did not end";
  return -1;
}
