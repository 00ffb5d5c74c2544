// The chat's exit procedure, run last at every end of the program: the departure, the farewell that fits the
// reason, or the error report after a run-time failure.
#pragma once

#include <string>
#include <vector>

enum class ExitReason { RunTimeError, Normal, Booted, CarrierLost, OutOfTime, FileError, Inactivity };

ExitReason DecideExitReason();
void ChatExit();
// A start-up problem: "ERROR: " + message between bells on the local screen, a pause, then the program ends.
[[noreturn]] void FatalError(const std::string& message);
// Where the sysop looks for the start-up failure noted (none: nothing): the activity log when the configuration
// names one, else natter.log in the door directory, else the system log.
void LogStartupFailure();
// Announces the departure to the table and frees the own entry; nothing until the chat is active.
void LeaveChat();
// A shared file the node cannot go on without (its own message file, gone with the semaphore directory, say)
// cannot be used: the program ends as after a run-time failure with the DOS error code and "<what> <file>", and the
// caller gets the file-error farewell, the table the departure where it can still be told.
[[noreturn]] void EndOnSharedFile(int code, const std::string& what, const std::string& file);

// Appends a block to the node's error report (program base + node + ".err", with its header when the file is new):
// a blank line, then the lines given. A report that cannot be written is left out.
void AppendErrorReport(const std::vector<std::string>& lines);

// Whom the error report asks to be told.
extern const char* const kReportContact;
