// The language table in memory.
#include "language/language.h"

LanguageTable gLanguage;

namespace {
const std::string kNoLine;
}

const std::string& LanguageLine(int n) { return (n >= 1 && n <= kLanguageLines) ? gLanguage.Line[n] : kNoLine; }

void UseDefaultLanguage() {
  for (int n = 1; n <= kLanguageLines; ++n) gLanguage.Line[n] = kDefaultLanguage[n];
}
