// The kit's keys in the configuration file, and the kit's error report.
#pragma once

#include <string>

// The kit's keys of the configuration file into the session record, after the defaults; false when no file was
// named (the defaults alone). A missing file or a bad value ends the program with the kit's error.
bool ReadConfigFile(const std::string& fileName);
// Two bells, "ERROR: " + message, two bells, a two-second wait; the caller then ends the program.
void KitError(const std::string& message);
// A number as the kit reads one: decimal (or hexadecimal), blanks around it allowed; 0 when it does not read.
int32_t KitNumber(const std::string& text, bool hexadecimal = false);
