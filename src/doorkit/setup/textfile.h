// Reading a DOS text file as lines, the way the kit and the chat read their configuration and drop files.
#pragma once

#include <string>
#include <vector>

// Reads every line (CR LF, LF or CR ends a line; Ctrl-Z ends the text), each cut to 255 characters.
// Returns the DOS error of the open (0 on success); a failing read after the open is a run-time failure.
int ReadTextLines(const std::string& fileName, std::vector<std::string>* lines);

// Line n (1-based) of lines, or "" when the file is shorter.
const std::string& LineOf(const std::vector<std::string>& lines, size_t n);
