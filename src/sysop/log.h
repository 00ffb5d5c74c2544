// The activity log: one text file of CR LF lines shared by all nodes, appended line by line with a level.
#pragma once

#include <cstdint>
#include <string>

// The levels a line is written with; a line reaches the file when its level is at least LOGLEVEL (0: none).
constexpr uint8_t kLogChat = 1;    // chat lines and private-message deliveries
constexpr uint8_t kLogAction = 2;  // actions and private-message headers
constexpr uint8_t kLogSession = 8; // arrivals, departures and sysop operations
constexpr uint8_t kLogWarning = 9; // wrong sysop passwords and lost carriers

// The byte, far past any end, that a writer locks while it appends a line: lines of two nodes never mix.
constexpr uint64_t kLogAppendLock = uint64_t{1} << 61;

// Where the log goes and from which level, filled at start-up from LOG and LOGLEVEL.
struct LogSettings {
  std::string File; // empty: nothing is logged
  uint8_t Level = 0;
};
extern LogSettings gLog;

// The log's file (empty: none) and level, as the configuration names them.
void LogSetup(const std::string& file, uint8_t level);

// Appends the text as one line when its level passes LOGLEVEL; a line that cannot be written is dropped. Control
// bytes (C0 and DEL) are written in caret notation (ESC as ^[), so no line can move the cursor on a terminal.
void LogWrite(const std::string& text, uint8_t level);
// Whether LOGLEVEL lets a line of this level through.
bool LogLevelPasses(uint8_t level);

void ResetLogState();
