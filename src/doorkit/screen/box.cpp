// Boxes in the single-line characters of code page 437.
#include "doorkit/screen/box.h"

#include "pc/console.h"

namespace {
const char kVertical = static_cast<char>(0xB3);
} // namespace

// width counts only the characters between the corners, so the result is width + 2 long: 3 gives
// five. It must not be negative, since the cast would turn that into a huge length.
std::string BoxTop(int width) {
  return std::string(1, static_cast<char>(0xDA)) + std::string(static_cast<size_t>(width), static_cast<char>(0xC4)) +
         static_cast<char>(0xBF);
}

std::string BoxBottom(int width) {
  return std::string(1, static_cast<char>(0xC0)) + std::string(static_cast<size_t>(width), static_cast<char>(0xC4)) +
         static_cast<char>(0xD9);
}

// The frame takes its width from the byte count of inner, one cell for each byte.
void WriteBox(const std::string& inner) {
  int width = static_cast<int>(inner.size());
  ConWriteLn(BoxTop(width));
  ConWriteLn(std::string(1, kVertical) + inner + kVertical);
  ConWriteLn(BoxBottom(width));
}
