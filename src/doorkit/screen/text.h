// Text helpers used all over the program: numbers, upper case, digits, cutting, the date and the time of day.
#pragma once

#include <cstdint>
#include <string>

std::string IntText(int32_t n);
std::string UpperText(const std::string& text); // only a..z change
std::string DateText();                         // MM-DD-YYYY
std::string TimeText();                         // HH:MM
// Text cut to at most n characters.
std::string CutText(const std::string& text, size_t n);

// Only the characters a name or a password may hold: control characters (below 32, and 127) are dropped.
std::string PrintableOnly(const std::string& text);

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only a..z change, as in UpperText.
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
