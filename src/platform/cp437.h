// Code page 437 glyphs as Unicode, as the PC text screen shows them (control codes as their screen glyphs).
#pragma once

#include <cstdint>

char32_t Cp437ToUnicode(uint8_t ch);
