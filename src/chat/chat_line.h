// The typed chat line, as the line editor returns it: up to four wrapped screen lines, the first holding the
// command when the line is one.
#pragma once

#include <cstdint>
#include <string>

struct ChatLine {
  std::string Text[4]; // the screen lines in order, at most 79 characters each
  uint8_t Count = 0;   // how many of them were typed; one a command empties (the /P prefix) still counts
};
