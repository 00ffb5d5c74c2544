// The 100 caller-visible texts of the chat ("language lines"), each at most 75 characters.
#pragma once

#include <array>
#include <string>

#include "language/lines.h"

constexpr int kLanguageLines = 100;
constexpr size_t kLanguageLineLength = 75;
static_assert(kLineSpare100 == kLanguageLines, "a name for every language line");

// One text per language line, index 1..100 (a LanguageLineId); 0 unused.
using LanguageColumn = std::array<const char*, kLanguageLines + 1>;
extern const LanguageColumn kDefaultLanguage;
extern const LanguageColumn kLineDescriptions;

struct LanguageTable {
  std::string Line[kLanguageLines + 1]; // index 1..100; 0 unused
};
extern LanguageTable gLanguage;

// Language line n (1..100): a LanguageLineId, or a number reckoned from the first name of a run of lines. Empty
// outside that range.
const std::string& LanguageLine(int n);

// Every line back to its built-in text.
void UseDefaultLanguage();
// The language table's state back to its start: the built-in texts.
void ResetLanguageState();

// Fills the table from base + ".lan", or creates that file from the built-in texts after asking. Lines are
// numbered ("[n]" in front) when /DEBUGLANG is on the command line, unless suppressNumbering.
void LoadLanguage(bool suppressNumbering, const std::string& baseName);
// Writes the table over the existing language file (the file's first 100 lines are then the table's, and nothing
// follows them), under the file's lock; a file that cannot be opened or written ends the program through the
// run-time failure path.
void SaveLanguageFile(const std::string& fileName);
// The table as loaded from these file bytes (the loader's rules without the file).
void LanguageFromBytes(const char* bytes, size_t count, bool numbering);
// The bytes of a freshly written language file: 100 lines, each ended by CR LF.
std::string LanguageFileImage();
