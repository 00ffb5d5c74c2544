// The chat's exit procedure, run last at every end of the program: the departure, the farewell that fits the
// reason, or the error report after a run-time failure.
#pragma once

#include <string>

enum class ExitReason { RunTimeError, Normal, Booted, CarrierLost, OutOfTime, FileError, Inactivity };

ExitReason DecideExitReason();
void ChatExit();

// Whom the error report asks to be told.
extern const char* const kReportContact;
