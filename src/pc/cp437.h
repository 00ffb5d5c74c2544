// Code page 437 glyphs as Unicode, as the PC text screen shows them (control codes as their screen glyphs).
#pragma once

#include <cstdint>
#include <string>

char32_t Cp437ToUnicode(uint8_t ch);
// The code page 437 character a key typed as Unicode stands for (the PC's own glyphs from 128 up, and 0x2302 for
// 127); -1 when code page 437 has no such character.
int Cp437FromUnicode(char32_t c);

// Appends a character as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
