// The program's own process: command-line words, the environment's COMSPEC, the chain of exit procedures,
// ending the program with an exit code and the run-time failure path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Thrown to end the program; main catches it and runs the exit chain.
struct ProgramExit {
  int code = 0;
};

// Word 0 is the executable's full path; words 1.. are the command-line parameters.
void ProcessSetArgs(int argc, char** argv);
void ProcessSetWords(const std::vector<std::string>& words); // tests
int ParamCount();
std::string ParamStr(int index); // empty beyond the last word

std::string ComSpec(); // the command interpreter named by COMSPEC, empty when unset

// Runs a program without arguments and waits for it to end; the result is its exit status, -1 when it could not
// be started. With the terminal it shares the program's standard input and output (the caller restores and takes
// back the terminal around it); without, its standard files are /dev/null. Ctrl-C and Ctrl-\ typed at the
// terminal reach the program only, never this process.
int ProcessRunProgram(const std::string& path, bool withTerminal);
std::string ProcessCurrentDirectory();               // empty when it cannot be read
bool ProcessChangeDirectory(const std::string& dir); // false when it cannot be entered

// SIGHUP (the terminal or connection hung up) and SIGTERM (the BBS or the system ends the door) are caught, so
// that the session can end through its exit procedures instead of leaving its entry behind.
void ProcessCatchEndSignals();
bool ProcessHangUpSignalled();
bool ProcessEndSignalled(); // either of the two, or SIGINT once caught
// SIGINT (Ctrl-C at the terminal of a program run in the foreground) ends it the same way as SIGTERM.
void ProcessCatchInterrupt();

// Exit procedures run in reverse order of installation when the program ends.
using ExitProcedure = void (*)();
void ExitChainInstall(ExitProcedure procedure);
void ExitChainReset();
int RunExitChain(int code); // runs and removes every procedure; returns the final exit code

[[noreturn]] void ProgramEnd(int code);

// Writes text to standard error as it stands (the program's only way there: errors nobody would see otherwise).
void ProcessWriteStderr(const std::string& text);
// The same for standard output (a report a command prints, as `natter --check-shared`).
void ProcessWriteStdout(const std::string& text);
// This machine's name (empty when it has none) and this process's id, to tell the sysop which run is which.
std::string ProcessHostName();
int ProcessId();
// Writes one line to the system log (user facility, error level, tagged natter).
void ProcessWriteSyslog(const std::string& text);

// Keeps the process's memory its own: no core dump is written of it, and no other process of the same user may
// trace it or read its memory. A node holds the sysop password, the tables' passwords and private lines; a program
// it runs (the sysop's shell) is an ordinary process again.
void ProcessKeepMemoryPrivate();
bool ProcessMemoryPrivate(); // whether it is so

// Overwrites the bytes in a way the compiler cannot leave out (what a password passed through).
void WipeBytes(void* bytes, size_t count);
// Overwrites the whole buffer of the text, its spare room included, and empties it.
void WipeText(std::string& text);

// Gives the processor to any process waiting to run on it (a node this one has just woken with a line) before going
// on; returns at once when there is none.
void ProcessYield();

// Puts this process under the batch scheduling policy: a wake of it never takes the processor from the process
// running there (the programs it starts get the normal policy back). Left as it was where the system refuses.
void ProcessWakeWithoutPreempting();

// Raises the soft limit of open descriptors to the hard one (a node keeps the message files of the nodes it sends
// to open); the programs it runs get the limit it started with. ProcessDescriptorLimit: the soft limit now.
void ProcessRaiseDescriptorLimit();
int ProcessDescriptorLimit();

// A run-time failure: an input/output error after a successful open, or an unusable file.
struct RunFailure {
  bool active = false;
  int code = 0;          // the error code (100 read error, 101 write error, or the DOS error)
  std::string operation; // what failed, for example "read Natter.onl"
};
extern RunFailure gRunFailure;

constexpr int kRunErrorRead = 100;
constexpr int kRunErrorWrite = 101;

[[noreturn]] void RunError(int code, const std::string& operation);

// This process's id.
uint32_t ProcessOwnId();
