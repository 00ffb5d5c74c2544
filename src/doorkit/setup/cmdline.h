// The kit's command-line switches, the help box and the three logons that take the place of a drop file.
#pragma once

#include <string>

// The command-line help lines: slots 1..15 of at most 75 characters; the kit fills 1..5, the host 10..13.
struct HelpLines {
  std::string slot[16];
};
extern HelpLines gHelpLines;

void ParseCommandLine();
[[noreturn]] void ShowHelpBox();
void LocalLogon();
void SysopLogon();
void MaintenanceLogon();
// A box of three lines in the single-line characters of the PC: corners, horizontal lines, the text.
std::string BoxTop(int width);
std::string BoxBottom(int width);
void WriteBox(const std::string& inner); // the three lines on the local screen
