// Number, case, date and time texts.
#include "doorkit/screen/text.h"

#include "platform/clock.h"

namespace {

// Pads a single digit only: 7 gives "07", while 12 stays as it is.
std::string TwoDigits(int n) {
  std::string s = std::to_string(n);
  return n < 10 ? "0" + s : s;
}

} // namespace

std::string IntText(int32_t n) { return std::to_string(n); }

std::string UpperText(const std::string& text) {
  std::string s = text;
  for (char& c : s) c = UpperChar(c);
  return s;
}

std::string CutText(const std::string& text, size_t n) { return text.size() > n ? text.substr(0, n) : text; }

// One clock reading supplies all three parts, so they cannot straddle midnight. The cut to ten
// characters holds the fixed width even for a longer year.
std::string DateText() {
  ClockTime t = ClockNow();
  return (TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + std::to_string(t.year)).substr(0, 10);
}

std::string TimeText() {
  ClockTime t = ClockNow();
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
}

std::string PrintableOnly(const std::string& text) {
  std::string s;
  // The cast matters where char is signed: without it, bytes from 128 up would compare as negative
  // and be dropped.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 32 && c != 127) s += c;
  return s;
}
