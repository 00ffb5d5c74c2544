// Text helpers used all over the program: numbers, upper case, the date and the time of day.
#pragma once

#include <cstdint>
#include <string>

std::string IntText(int32_t n);
std::string UpperText(const std::string& text); // only a..z change
std::string DateText(); // MM-DD-YYYY
std::string TimeText(); // HH:MM
