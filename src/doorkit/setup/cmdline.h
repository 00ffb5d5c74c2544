// The kit's command-line switches and the help box.
#pragma once

#include <string>

// The command-line help lines: slots 1..15 of at most 75 characters; the kit fills 1..7, the host 10..13.
struct HelpLines {
  std::string slot[16];
};
extern HelpLines gHelpLines;

// The kit's own help lines, slots 1..7.
void HelpLinesSetKit();
// One of the host program's help lines, slot 10..15, cut to 75 characters.
void HelpLineSet(int slot, const std::string& text);

void ParseCommandLine();
[[noreturn]] void ShowHelpBox();
