// The kit's keys in the configuration file, and the kit's error report.
#pragma once

#include <string>

void ReadConfigFile(const std::string& fileName);
// Two bells, "ERROR: " + message, two bells, a two-second wait; the caller then ends the program.
void KitError(const std::string& message);
// A number as the kit reads one: decimal (or hexadecimal), blanks around it allowed; 0 when it does not read.
int32_t KitNumber(const std::string& text, bool hexadecimal = false);
