// The filter is a small scanner: a sequence is kept only when it is whole and of the subset; otherwise its ESC is
// dropped and the scan goes on after it, so nothing a caller types can hide a sequence inside another.
#include "doorkit/screen/ansi_filter.h"

#include <algorithm>

#include "doorkit/screen/text.h"

namespace {

constexpr char kBell = 7, kEsc = 27, kMusicEnd = 14;
constexpr size_t kLongestSequence = 255; // what the local interpreter collects after an ESC

bool Printable(unsigned char c) { return c >= 32 && c != 127; }

// The length of the sequence of the subset starting with ESC at text[at], 0 when there is none.
size_t SubsetSequence(std::string_view text, size_t at) {
  if (at + 2 >= text.size() || text[at + 1] != '[') return 0;
  size_t end = std::min(text.size(), at + 1 + kLongestSequence);
  if (text[at + 2] == 'M') {
    // ANSI music: printable characters up to its Ctrl-N.
    for (size_t i = at + 3; i < end; ++i) {
      if (text[i] == kMusicEnd) return i - at + 1;
      if (!Printable(static_cast<unsigned char>(text[i]))) return 0;
    }
    return 0;
  }
  for (size_t i = at + 2; i < end; ++i) {
    char c = text[i];
    if (IsDigit(c) || c == ';') continue;
    return AnsiFinalUnderstood(c) ? i - at + 1 : 0;
  }
  return 0;
}

} // namespace

bool AnsiFinalUnderstood(char c) {
  switch (c) {
    case 'A': // CUU cursor up
    case 'B': // CUD cursor down
    case 'C': // CUF cursor forward
    case 'D': // CUB cursor back
    case 'H': // CUP cursor position
    case 'f': // HVP horizontal and vertical position
    case 'J': // ED erase in display
    case 'K': // EL erase in line
    case 'k': // EL as well, in lower case
    case 'm': // SGR select graphic rendition
    case 's': // SCP save cursor position
    case 'u': // RCP restore cursor position
      return true;
    default: return false;
  }
}

std::string AnsiSubsetOnly(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == kEsc) {
      size_t n = SubsetSequence(text, i);
      if (n > 0) {
        out.append(text.substr(i, n));
        i += n - 1;
      }
      continue;
    }
    if (Printable(c) || c == kBell) out += static_cast<char>(c);
  }
  return out;
}
