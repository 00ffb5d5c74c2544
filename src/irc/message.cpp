// The line reader walks the line once: tags, prefix, command, then the parameters up to the trailing one.
#include "irc/message.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// The next blank-ended word from at (moved past it), and the blanks after it skipped.
std::string_view TakeWord(std::string_view line, size_t& at) {
  size_t end = line.find(' ', at);
  if (end == std::string_view::npos) end = line.size();
  std::string_view word = line.substr(at, end - at);
  at = end;
  while (at < line.size() && line[at] == ' ') ++at;
  return word;
}

// The RFC 1459 case mapping of one byte.
char FoldNickChar(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  switch (c) {
    case '[': return '{';
    case ']': return '}';
    case '\\': return '|';
    case '~': return '^';
    default: return c;
  }
}

// Where to cut text so that it keeps at most room bytes and no UTF-8 character is split.
size_t Utf8CutAt(std::string_view text, size_t room) {
  if (text.size() <= room) return text.size();
  size_t cut = room;
  // Back over continuation bytes (10xxxxxx) to the start of the character they belong to, at most three.
  for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++i) --cut;
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = room; // not UTF-8 here: cut anywhere
  return cut;
}

std::string Clean(std::string_view param) {
  std::string out(param);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

} // namespace

bool ParseIrcLine(std::string_view line, IrcMessage* out) {
  *out = IrcMessage{};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;

  size_t at = 0;
  if (!line.empty() && line[0] == '@') {
    size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 > kIrcTagsMax) return false;
    at = space;
    while (at < line.size() && line[at] == ' ') ++at;
  }
  if (line.size() - at > kIrcLineMax - 2) return false;

  if (at < line.size() && line[at] == ':') {
    ++at;
    std::string_view prefix = TakeWord(line, at);
    if (prefix.empty()) return false;
    out->Prefix = std::string(prefix);
  } else {
    while (at < line.size() && line[at] == ' ') ++at;
  }

  std::string_view command = TakeWord(line, at);
  if (command.empty()) return false;
  bool letters = true, digits = command.size() == 3;
  for (char c : command) {
    letters = letters && IsLetter(c);
    digits = digits && IsDigitChar(c);
  }
  if (!letters && !digits) return false;
  out->Command.reserve(command.size());
  for (char c : command) out->Command += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;

  while (at < line.size()) {
    if (line[at] == ':' || out->Params.size() == kIrcParamsMax - 1) {
      if (line[at] == ':') ++at;
      out->Params.emplace_back(line.substr(at));
      break;
    }
    out->Params.emplace_back(TakeWord(line, at));
  }
  return true;
}

std::string IrcLine(std::string_view command, const std::vector<std::string>& params) {
  std::string line(command);
  for (size_t i = 0; i + 1 < params.size(); ++i) {
    std::string word = Clean(params[i]);
    if (const size_t blank = word.find(' '); blank != std::string::npos) word.erase(blank);
    if (word.empty()) word = "*";
    if (word[0] == ':') word[0] = '*';
    line += ' ';
    line += word;
  }
  if (!params.empty()) {
    std::string last = Clean(params.back());
    line += ' ';
    if (last.empty() || last[0] == ':' || last.find(' ') != std::string::npos) line += ':';
    const size_t room = line.size() < kIrcLineMax - 2 ? kIrcLineMax - 2 - line.size() : 0;
    line.append(last, 0, Utf8CutAt(last, room));
  }
  if (line.size() > kIrcLineMax - 2) line.resize(kIrcLineMax - 2);
  line += "\r\n";
  return line;
}

std::string NickOfPrefix(std::string_view prefix) {
  size_t end = prefix.find_first_of("!@");
  return std::string(prefix.substr(0, end));
}

bool SameNick(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldNickChar(a[i]) != FoldNickChar(b[i])) return false;
  return true;
}
