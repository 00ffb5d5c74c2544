// A box of three lines in the single-line characters of the PC: corners, horizontal lines, the text.
#pragma once

#include <string>

std::string BoxTop(int width);
std::string BoxBottom(int width);
void WriteBox(const std::string& inner); // the three lines on the local screen
