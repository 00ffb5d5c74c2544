// What every fuzz target shares: a fresh program for each input in a temporary directory of its own, the fake
// clock, a quiet serial driver, and keys typed from the input at the local keyboard or on the caller's line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process.h"

// Each target's one input, run in the process's temporary directory (the harness's LLVMFuzzerTestOneInput enters
// it for the input and leaves it after). With NATTER_FUZZ_SHOW in the environment the local screen is printed
// after each input, to see what a replayed input did.
int FuzzOneInput(const uint8_t* data, size_t size);

// Every state table back to its start, the temporary directory emptied, the fake clock, the quiet driver in both
// slots, no keys waiting and the command line "natter 1".
void FuzzReset();

// The caller types these keys, one at a time as the program asks for them, at the local keyboard or on the caller's
// line. Once they are used up a few Enters follow; then a caller on the line hangs up, and at the local keyboard
// nothing more comes, so a wait for more ends through the time limit like any session that stalls.
void FuzzTypeLocal(std::string_view keys);
void FuzzTypeRemote(std::string_view keys);
// Whether keys of the input are still to come (the closing Enters do not count).
bool FuzzKeysLeft();

// A caller on the line with ANSI (what is sent goes nowhere), or a session at the sysop's keyboard, each with an
// hour or two left from the fake clock's start.
void FuzzRemoteAnsiCaller();
void FuzzLocalSession();
// Output as the chat has it: the local screen through the ANSI interpreter, no paging.
void FuzzChatOutput();
// The shared files in "sem\" (made here) for nodes 1..totNodes, in the chat's settings and the shared-file layer
// alike; this process is node 1.
void FuzzSharedFiles(uint8_t totNodes);

void FuzzWriteFile(const std::string& name, std::string_view bytes);
inline std::string_view FuzzBytes(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Runs f; false when it ended the program, which bad input may do (a missing or unusable file, a run-time failure).
template <typename F>
bool FuzzRun(F&& f) {
  try {
    f();
    return true;
  } catch (const ProgramExit&) {
    return false;
  }
}

// Ends the run as a finding when a property of the code does not hold, with a line on what and where.
#define FUZZ_CHECK(condition, what)                       \
  do {                                                    \
    if (!(condition)) FuzzFail(__FILE__, __LINE__, what); \
  } while (0)
[[noreturn]] void FuzzFail(const char* file, int line, const std::string& what);
