// What of a text from outside (a caller's line, a record another process wrote) may reach other callers'
// terminals: printable characters, the bell, and the ANSI subset the local interpreter carries out: colour (SGR),
// cursor moves and positions, erase in display and line, cursor save and restore, and ANSI music. Every other
// control character, and the ESC of every other sequence (title sets, device controls, private modes), is dropped;
// what followed such an ESC shows as plain text. A bell only sounds: a receiver who wants none sets QUIET.
#pragma once

#include <string>
#include <string_view>

std::string AnsiSubsetOnly(std::string_view text);
// Whether the local interpreter carries out a CSI sequence with this final character.
bool AnsiFinalUnderstood(char c);
