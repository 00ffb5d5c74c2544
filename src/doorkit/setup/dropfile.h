// Reading the caller from the BBS's drop file, or from one of the logons the command line asks for.
#pragma once

#include <string>

void ReadDropFile();
// Up to the first space the first name; every further non-space character goes to the last name.
void SplitName(const std::string& line, std::string& first, std::string& last);
// One leading space removed, trailing spaces removed, then read as a decimal number.
int32_t TrimmedNumber(const std::string& line);
