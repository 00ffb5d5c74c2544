// The language file: its bytes as the loader reads them, with and without the line numbers of /DEBUGLANG, and the
// same bytes loaded from the file itself.
#include "language/language.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  const char* bytes = reinterpret_cast<const char*>(data);
  LanguageFromBytes(bytes, size, false);
  LanguageFromBytes(bytes, size, true);
  for (int n = 1; n <= kLanguageLines; ++n)
    FUZZ_CHECK(LanguageLine(n).size() <= kLanguageLineLength, "language line " + std::to_string(n) + " is too long");

  FuzzWriteFile("Natter.lan", FuzzBytes(data, size));
  ProcessSetWords({"natter", "1", "/DEBUGLANG"});
  FuzzRun([] { LoadLanguage(false, "Natter"); });
  return 0;
}
