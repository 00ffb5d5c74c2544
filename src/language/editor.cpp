// The language editor. A remote sysop may sit behind a slow line, so a cursor move redraws only the rows of the old
// and new current lines and their neighbours, the default and the description; a whole page is drawn only when
// the page changes or a command changed every line.
#include "language/editor.h"

#include <cstdint>

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "language/language.h"
#include "pc/console.h"

namespace {

constexpr int kPageLines = 20;
constexpr int kLastPage = kLanguageLines - kPageLines + 1; // 81
constexpr uint8_t kDefaultRow = 22, kDescriptionRow = 23, kLabelRow = 21, kNoteColumn = 27;
constexpr size_t kFieldLength = kLanguageLineLength;
constexpr char kFiller = '\xB0'; // the light shade block

// Keys as LastKeyCode gives them: extended keys are 300 + their scan code.
constexpr int32_t kHome = 371, kUp = 372, kPageUp = 373, kLeft = 375, kRight = 377, kEnd = 379, kDown = 380,
                  kPageDown = 381, kInsert = 382, kDelete = 383;
constexpr uint8_t kCtrlA = 1, kCtrlD = 4, kCtrlU = 21;

std::string NumberText(int line) {
  std::string n = std::to_string(line);
  return std::string(3 - n.size(), ' ') + n + " ";
}

uint8_t RowOf(int line, int pageStart) { return static_cast<uint8_t>(line - pageStart + 1); }

void DrawNeighbour(int line, int pageStart) {
  const std::string& text = gLanguage.Line[line];
  DoorGotoXY(1, RowOf(line, pageStart));
  DoorSetColor(kYellow, kBlack);
  DoorWrite(NumberText(line));
  DoorSetFore(kWhite);
  DoorWrite(text.empty() ? "   " : text);
}

void DrawCurrent(int line, int pageStart) {
  const std::string& text = gLanguage.Line[line];
  DoorGotoXY(1, RowOf(line, pageStart));
  DoorSetColor(kYellow, kBlack);
  DoorWrite(NumberText(line));
  DoorSetColor(kWhite, kBlue);
  DoorWrite(text.empty() ? "---" : text);
}

// The page, the label, and the prompt; returns with the cursor at the prompt's end.
void DrawPage(int pageStart) {
  DoorClearScreen();
  for (int line = pageStart; line < pageStart + kPageLines; ++line) {
    DoorSetFore(kYellow);
    DoorWrite(NumberText(line));
    DoorSetFore(kWhite);
    DoorWriteLn(gLanguage.Line[line]);
  }
  DoorSetFore(kLightRed);
  DoorWrite("Language file: ");
  DoorSetFore(kLightGreen);
  DoorWriteLn("Natter.LAN");
  DoorWriteLn("");
  DoorWriteLn("");
  const char* const pieces[][2] = {{"ESC", "=Exit, "},
                                   {"CTL-A", "llDefault, "},
                                   {"CTL-D", "efaultCurrent, "},
                                   {"CTL-U", "pdate or "},
                                   {"ENTER", "=EditCurrent: "}};
  for (const auto& piece : pieces) {
    DoorSetFore(kLightRed);
    DoorWrite(piece[0]);
    DoorSetFore(kWhite);
    DoorWrite(piece[1]);
  }
}

// Rows 22 and 23 for the current line, and the note on row 21 for a menu line; true when the note was shown.
bool ShowDefaultAndDescription(int line) {
  const std::string builtIn = kDefaultLanguage[line];
  DoorGotoXY(1, kDefaultRow);
  if (builtIn.empty()) {
    DoorSetColor(kLightGrey, kBlack);
    DoorWrite("<unused>");
  } else {
    DoorSetColor(kBlack, kCyan);
    DoorWrite(builtIn);
    DoorSetColor(kLightGrey, kBlack);
  }
  DoorClearEol();
  std::string description = kLineDescriptions[line];
  const bool note = !description.empty() && description[0] == '@';
  if (note) {
    DoorGotoXY(kNoteColumn, kLabelRow);
    DoorSetColor(kDoorBlink + kLightRed, kBlack);
    DoorWrite("!");
    DoorSetColor(kYellow, kBlack);
    DoorWrite("First letter may be used as menu selection character");
    DoorSetColor(kDoorBlink + kLightRed, kBlack);
    DoorWrite("!");
    description.erase(0, 1);
  }
  DoorGotoXY(1, kDescriptionRow);
  DoorSetColor(kLightBlue, kBlack);
  DoorWrite(CutText(description, 79)); // the 80th column would wrap onto the prompt's row
  DoorClearEol();
  return note;
}

void EditCurrent(int line, int pageStart, bool& modified) {
  const uint8_t row = RowOf(line, pageStart);
  DoorGotoXY(5, row);
  std::string work = gLanguage.Line[line];
  EditField(work, kFieldLength);
  if (work != gLanguage.Line[line]) modified = true;
  gLanguage.Line[line] = work;
  DoorGotoXY(1, row);
  DoorSetColor(kYellow, kBlue);
  DoorWrite(NumberText(line));
  DoorSetFore(kWhite);
  DoorWrite(work);
  DoorSetBack(kBlack);
  DoorClearEol();
}

// The keys after which the page is drawn anew: the page keys (PgUp and PgDn read as "I" and "Q"), the commands
// that change every line, and ESC.
bool RedrawsPage(uint8_t key) {
  return key == kCtrlA || key == kCtrlU || key == kKeyEscape || key == '3' || key == '9' || key == 'I' || key == 'Q';
}

} // namespace

void EditField(std::string& text, size_t maxLength) {
  DoorSetColor(kWhite, kBlue);
  const int x0 = ConWhereX(), y = ConWhereY();
  const std::string filler(1, kFiller);
  if (text.size() > maxLength) text.resize(maxLength);
  DoorWrite(std::string(maxLength, kFiller));
  DoorGotoXY(static_cast<uint8_t>(x0), static_cast<uint8_t>(y));
  DoorWrite(text);
  size_t p = text.size(); // the position under the cursor, from 0
  bool insert = true;
  auto place = [&] { DoorGotoXY(static_cast<uint8_t>(x0 + static_cast<int>(p)), static_cast<uint8_t>(y)); };
  for (;;) {
    const uint8_t key = DoorReadKey();
    const int32_t code = gDoorInput.LastKeyCode;
    if (code == kKeyEnter) break;
    switch (code) {
      case kHome:
        p = 0;
        place();
        continue;
      case kEnd:
        p = text.size();
        place();
        continue;
      case kLeft:
        if (p > 0) --p;
        place();
        continue;
      case kRight:
        if (p < text.size()) ++p;
        place();
        continue;
      case kInsert: insert = !insert; continue;
      case kDelete:
        if (p < text.size()) {
          text.erase(p, 1);
          DoorWrite(text.substr(p) + filler);
          place();
        }
        continue;
      case kKeyBackspace:
        if (p > 0) {
          text.erase(--p, 1);
          DoorWrite("\b" + text.substr(p) + filler);
          place();
        }
        continue;
      default: break;
    }
    // Every other key is a character to enter, ESC and the control keys of a remote terminal's cursor keys too.
    if (p >= maxLength) continue;
    if (insert) {
      text.insert(p, 1, static_cast<char>(key));
      if (text.size() > maxLength) text.pop_back(); // pushed past the end of the field
      DoorWrite(text.substr(p));
      ++p;
      if (p < text.size()) place();
    } else {
      if (p < text.size())
        text[p] = static_cast<char>(key);
      else
        text += static_cast<char>(key);
      DoorWrite(std::string(1, static_cast<char>(key)));
      ++p;
    }
  }
  DoorSetColor(kLightGrey, kBlack);
}

void SaveLanguage(const std::string& baseName) {
  DoorSetColor(kYellow, kBlack);
  DoorWriteLn("");
  DoorWriteLn("");
  DoorWrite("Save Changes [y,n]? ");
  const uint8_t key = DoorReadKey();
  DoorWriteLn("");
  DoorWriteLn("");
  if (key == 'y' || key == 'Y') SaveLanguageFile(baseName + ".lan");
}

void LanguageEditor(const std::string& baseName) {
  bool modified = false;
  int pageStart = 1;
  uint8_t key = 0;
  do {
    DrawPage(pageStart);
    const int promptX = ConWhereX(), promptY = ConWhereY();
    int current = pageStart;
    const int last = pageStart + kPageLines - 1;
    for (;;) {
      if (current > pageStart) DrawNeighbour(current - 1, pageStart);
      DrawCurrent(current, pageStart);
      if (current < last) DrawNeighbour(current + 1, pageStart);
      const bool note = ShowDefaultAndDescription(current);
      DoorGotoXY(static_cast<uint8_t>(promptX), static_cast<uint8_t>(promptY));
      key = DoorReadKey();
      // An extended key by its code, anything else by its character (a remote terminal's cursor keys arrive as
      // control keys, so its cursor left is CTL-D: the instructions recommend the digits).
      const int32_t code = gDoorInput.LastKeyCode >= 300 ? gDoorInput.LastKeyCode : key;
      if (note) {
        DoorGotoXY(kNoteColumn, kLabelRow);
        DoorClearEol();
      }
      switch (code) {
        case kUp:
        case '8':
          if (current > pageStart) --current;
          break;
        case kDown:
        case '2':
          if (current < last) ++current;
          break;
        case kPageUp:
        case '9': pageStart = pageStart <= kPageLines ? 1 : pageStart - kPageLines; break;
        case kPageDown:
        case '3': pageStart = pageStart >= kLastPage ? kLastPage : pageStart + kPageLines; break;
        case kCtrlA:
          UseDefaultLanguage();
          modified = true;
          break;
        case kCtrlD:
          gLanguage.Line[current] = kDefaultLanguage[current];
          DoorGotoXY(1, RowOf(current, pageStart));
          DoorClearEol();
          modified = true;
          break;
        case kCtrlU:
          for (int n = 1; n <= kLanguageLines; ++n)
            if (gLanguage.Line[n].empty()) gLanguage.Line[n] = kDefaultLanguage[n];
          modified = true;
          break;
        case kKeyEnter: EditCurrent(current, pageStart, modified); break;
        default: break;
      }
      if (RedrawsPage(key)) break;
    }
  } while (key != kKeyEscape);
  if (modified) SaveLanguage(baseName);
  DoorWriteLn("");
}

void EditLanguage(const std::string& baseName) {
  const bool paging = gDoorOutput.PagingOn;
  gDoorOutput.PagingOn = false;
  DoorWriteLn("");
  DoorSetFore(kLightRed);
  DoorWriteLn("Instructions for use of the language editor:");
  DoorSetFore(kWhite);
  DoorWriteLn("  If you are remote, either turn \"DoorWay Mode\" on (normally ALT-=");
  DoorWriteLn("    for most term programs) or turn your NUM-LOCK on.");
  DoorWrite("  Use your ");
  DoorSetFore(kLightGreen);
  DoorWrite("Up(8), Down(2), PageUp(9), PageDown(3) ");
  DoorSetFore(kWhite);
  DoorWriteLn("keys to scroll");
  DoorWriteLn("    through the lines or page through the lines.");
  DoorWriteLn("  To edit selected line, press ENTER.");
  DoorWriteLn("  To make the current line default, make ALL lines default or to");
  DoorWriteLn("    Update new language additions (when upgrading) use the CTL-keys");
  DoorWriteLn("    as indicated on the bottom line of the editor.");
  DoorWriteLn("  Press ESC when editing is complete, you will be asked if you wish");
  DoorWriteLn("    to save the changes.");
  DoorSetFore(kLightRed);
  DoorWrite("Press ENTER: ");
  DoorReadKey();
  LoadLanguage(true, baseName);
  LanguageEditor(baseName);
  LoadLanguage(false, baseName);
  gDoorOutput.PagingOn = paging;
}
