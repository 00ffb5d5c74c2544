// Reading the caller from the BBS's drop file, or from one of the logons the command line asks for.
#pragma once

#include <cstdint>
#include <string>

void ReadDropFile();
// The drop file's directory as the sysop wrote it (BBSPATH or /P, case and separators kept), ending in a
// separator, for messages; "" when none was given.
std::string DropFilePathShown();
// A directory with the separator its own path uses ("\\" when it holds only those, else "/") at its end.
std::string WithSeparator(std::string dir);
// Up to the first space the first name; every further non-space character goes to the last name.
void SplitName(const std::string& line, std::string& first, std::string& last);
// One leading space removed, trailing spaces removed, then read as a decimal number.
int32_t TrimmedNumber(const std::string& line);
