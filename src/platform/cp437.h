// Code page 437 glyphs as Unicode, as the PC text screen shows them (control codes as their screen glyphs).
#pragma once

#include <cstdint>
#include <string>

char32_t Cp437ToUnicode(uint8_t ch);

// Appends a character as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
