// The sysop's full-screen editor of the 100 language lines: pages of 20 numbered lines, the current line's default
// and description below them, one-key commands to bring back defaults, and a question whether to save at the end.
#pragma once

#include <cstddef>
#include <string>

// The whole operation of the sysop menu: instructions, the lines fresh from the file, the editor, and the lines
// from the file again (so edits that were not saved are gone); paging is off meanwhile.
void EditLanguage(const std::string& baseName);
// The editor itself on the table in memory; asks whether to save when a line was changed.
void LanguageEditor(const std::string& baseName);
// Asks "Save Changes [y,n]?" and, on y, writes baseName + ".lan".
void SaveLanguage(const std::string& baseName);
// A one-line editor in a white-on-blue field of maxLength characters from the cursor: Home, End, the cursor keys,
// Ins (insert or overwrite), Del and backspace; ENTER ends it.
void EditField(std::string& text, size_t maxLength);
