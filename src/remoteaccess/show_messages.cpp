// The reader of RemoteAccess text: lines of at most 300 bytes (of which 255 are shown), control codes carried out
// (colours, clear screen, bells, pauses) or removed (RemoteAccess's own display codes and the command of a
// forced entry). What is shown as text passes the same filter as a caller's line: printable characters and the
// ANSI subset, so a file in the shared directory cannot send other sequences to the caller's terminal.
#include "remoteaccess/show_messages.h"

#include <algorithm>

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/ansi_filter.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "remoteaccess/online_messages.h"

namespace {

constexpr size_t kPieceBytes = 300;
constexpr size_t kLineShown = 255;
const std::string kControls = {kRaWaitKey, kRaCode,        kRaBell,   kRaBackspace, kRaTab,    kRaLineFeed,
                               kRaDisplay, kRaClearScreen, kRaReturn, kRaPause,     kRaCommand};

void WriteText(const std::string& text) {
  if (!text.empty()) DoorWrite(AnsiSubsetOnly(text));
}

// The Ctrl-F codes RemoteAccess fills in for its own screens; the chat has nothing to fill in and drops them.
bool KnownCode(char c) {
  c = UpperChar(c);
  return (c >= '!' && c <= '+') || (c >= '0' && c <= '>') || (c >= 'A' && c <= 'Z');
}

// RemoteAccess display codes after Ctrl-K that show nothing here.
bool SilentDisplayCode(char c) {
  return (c >= 'A' && c <= 'Z' && c != 'C') || c == '0' || c == '1' || c == '2' || c == '!';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = UpperChar(c);
  return (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
}

// Ctrl-K "[" XY: background X, foreground Y, set only for an ANSI caller; two characters that are not
// hexadecimal set nothing.
void SetColourCode(const std::string& digits) {
  int value = 0;
  for (char c : digits) {
    int d = HexDigit(c);
    if (d < 0) return;
    value = value * 16 + d;
  }
  if (digits.empty() || gDoorSession.GraphicsMode < kGraphicsAnsi) return;
  DoorSetColor(static_cast<uint8_t>(value % 16), static_cast<uint8_t>(value / 16));
}

// Ctrl-K "]" and three digits: a text of RemoteAccess's own language, of which three have a line of ours. Returns
// how many characters after the "]" the code takes.
size_t ShowTextReference(const std::string& rest) {
  std::string digits = rest.substr(0, 3);
  if (digits == "497") {
    DoorWrite(LanguageLine(kLineRaMessageFrom));
  } else if (digits == "496") {
    DoorWrite(LanguageLine(kLineRaMessageOn) + LanguageLine(kLineWhoNode));
  } else if (digits != "258") {
    return std::min<size_t>(2, rest.size());
  }
  return std::min<size_t>(4, rest.size()); // the digits and the character after them
}

// Shows one line; returns whether it held the command of a forced entry (a Ctrl-X command up to "|").
bool ShowLine(const std::string& line) {
  bool command = false;
  size_t i = 0;
  while (i < line.size()) {
    size_t c = line.find_first_of(kControls, i);
    if (c == std::string::npos) {
      WriteText(line.substr(i));
      break;
    }
    WriteText(line.substr(i, c - i));
    i = c + 1;
    const bool more = i < line.size();
    const char next = more ? line[i] : 0;
    switch (line[c]) {
      case kRaWaitKey: break;
      case kRaCode:
        // An unknown code is written as it stands; what follows it is shown as any other text.
        if (more && KnownCode(next))
          ++i;
        else
          DoorWrite(std::string(1, kRaCode));
        break;
      case kRaBell:
        if (gDoorSession.LocalMode)
          DoorWrite(std::string(1, kRaBell));
        else
          DoorSendRemote(std::string(1, kRaBell));
        break;
      case kRaBackspace:
      case kRaLineFeed:
      case kRaReturn: DoorWrite(std::string(1, line[c])); break;
      case kRaTab: DoorWrite(std::string(8, ' ')); break;
      case kRaClearScreen: DoorClearScreen(); break;
      case kRaPause: DoorPause(2000); break; // about a second, watching the carrier
      case kRaDisplay:
        if (more && next == '[') {
          SetColourCode(line.substr(i + 1, 2));
          i = std::min(line.size(), i + 3);
        } else if (more && next == ']') {
          i += 1 + ShowTextReference(line.substr(i + 1));
        } else if (more && next == '\\') {
          DoorClearEol();
          ++i;
        } else if (more && SilentDisplayCode(UpperChar(next))) {
          ++i;
        } else {
          DoorWrite(std::string(1, kRaDisplay));
        }
        break;
      case kRaCommand: {
        size_t bar = line.find(kRaCommandEnd, i);
        if (bar != std::string::npos) {
          i = bar + 1; // RemoteAccess's command: for RemoteAccess to run, never shown
          command = true;
        } else {
          DoorWrite(std::string(1, kRaCommand));
        }
        break;
      }
    }
  }
  return command;
}

} // namespace

void ShowRaText(const std::string& text) {
  const std::string& dropIn = LanguageLine(kLineRaDropInAgain);
  bool afterCommand = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t window = std::min(kPieceBytes, text.size() - at);
    size_t end = at + window;
    size_t lf = text.find('\n', at);
    if (lf != std::string::npos && lf < end) end = lf + 1;
    size_t z = text.find(kRaEndOfText, at);
    bool last = z != std::string::npos && z < end;
    if (last) end = z;
    std::string line = text.substr(at, std::min(end - at, kLineShown));
    // The closing words of a forced entry belong to RemoteAccess's screen after the chat, not to the chat.
    if (afterCommand && !dropIn.empty() && line.find(dropIn) != std::string::npos) line = " \b";
    afterCommand = ShowLine(line);
    if (last) break;
    at = end;
  }
}

void ShowRaMessages() {
  std::string text;
  if (!TakeRaText(gExchange.OwnNode, &text)) return;
  DoorWrite("\b"); // back over the prompt
  ShowRaText(text);
  DoorSetColor(3, 0);
  DoorWrite(LanguageLine(kLineInputPrompt).substr(0, 1));
  DoorSetColor(7, 0);
}
