// The activity log: one text file of CR LF lines shared by all nodes, appended line by line with a level.
#pragma once

#include <cstdint>
#include <string>

// Appends the text as one line when its level passes LOGLEVEL; a line that cannot be written is dropped.
void LogWrite(const std::string& text, uint8_t level);
// Whether LOGLEVEL lets a line of this level through.
bool LogLevelPasses(uint8_t level);
