// The conversions are single passes over the text with a small record of the colour in force; the splitters walk
// the text by units (a character, a colour code or an ANSI sequence) so that no cut falls inside one.
#include "irc/text.h"

#include <algorithm>

#include "pc/cp437.h"

namespace {

constexpr char kEsc = 27;
constexpr char kMusicEnd = 14; // Ctrl-N ends ANSI music

// mIRC's formatting codes.
constexpr char kIrcBold = 0x02, kIrcColour = 0x03, kIrcHexColour = 0x04, kIrcReset = 0x0F, kIrcMonospace = 0x11,
               kIrcReverse = 0x16, kIrcItalic = 0x1D, kIrcStrike = 0x1E, kIrcUnderline = 0x1F;

// --- Characters -------------------------------------------------------------------------------------------------

// Windows-1252's characters 0x80..0x9F (0 where it has none).
constexpr char32_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char32_t kUnknown = 0xFFFD;

char32_t Cp1252(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kCp1252High[b - 0x80] ? kCp1252High[b - 0x80] : kUnknown;
  return b;
}

// The character at text[at] and its length in bytes: a well-formed UTF-8 character (no overlong form, no
// surrogate, nothing past U+10FFFF), else the one byte read as Windows-1252.
char32_t DecodeAt(std::string_view text, size_t at, size_t* length) {
  const unsigned char b = static_cast<unsigned char>(text[at]);
  *length = 1;
  if (b < 0x80) return b;
  size_t n = 0;
  char32_t c = 0, least = 0;
  if ((b & 0xE0) == 0xC0)
    n = 2, c = b & 0x1F, least = 0x80;
  else if ((b & 0xF0) == 0xE0)
    n = 3, c = b & 0x0F, least = 0x800;
  else if ((b & 0xF8) == 0xF0)
    n = 4, c = b & 0x07, least = 0x10000;
  else
    return Cp1252(b);
  if (at + n > text.size()) return Cp1252(b);
  for (size_t i = 1; i < n; ++i) {
    const unsigned char f = static_cast<unsigned char>(text[at + i]);
    if ((f & 0xC0) != 0x80) return Cp1252(b);
    c = (c << 6) | (f & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return Cp1252(b);
  *length = n;
  return c;
}

// The plain form of a few typographic characters code page 437 lacks.
const char* PlainForm(char32_t c) {
  switch (c) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032: return "'";
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033: return "\"";
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212: return "-";
    case 0x2026: return "...";
    case 0x2022: return "\xF9"; // the bullet as cp437's small dot
    default: return nullptr;
  }
}

// Appends the cp437 form of one character, '?' when none fits.
void AppendCp437(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  const int b = Cp437FromUnicode(c);
  if (b >= 0x80) {
    out += static_cast<char>(b);
  } else if (const char* plain = PlainForm(c)) {
    out += plain;
  } else {
    out += '?';
  }
}

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// --- Colours ----------------------------------------------------------------------------------------------------

// The PC colour of each of mIRC's sixteen base colours.
constexpr uint8_t kMircToPc[16] = {15, 0, 1, 2, 12, 4, 5, 6, 14, 10, 3, 11, 9, 13, 8, 7};
// The mIRC colour of each PC colour.
constexpr uint8_t kPcToMirc[16] = {1, 2, 3, 10, 5, 6, 7, 15, 14, 12, 9, 11, 4, 13, 8, 0};
// ANSI's colour number (30 + n, 40 + n) of each PC colour 0..7, and back.
constexpr uint8_t kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC palette and mIRC's extended colours 16..98, as RGB.
constexpr uint32_t kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr uint32_t kMircExtendedRgb[83] = {
    0x470000, 0x472100, 0x474700, 0x324700, 0x004700, 0x00472C, 0x004747, 0x002747, 0x000047, 0x2E0047, 0x470047,
    0x47002A, 0x740000, 0x743A00, 0x747400, 0x517400, 0x007400, 0x007449, 0x007474, 0x004074, 0x000074, 0x4B0074,
    0x740074, 0x740045, 0xB50000, 0xB56300, 0xB5B500, 0x7DB500, 0x00B500, 0x00B571, 0x00B5B5, 0x0063B5, 0x0000B5,
    0x7500B5, 0xB500B5, 0xB5006B, 0xFF0000, 0xFF8C00, 0xFFFF00, 0xB2FF00, 0x00FF00, 0x00FFA0, 0x00FFFF, 0x008CFF,
    0x0000FF, 0xA500FF, 0xFF00FF, 0xFF0098, 0xFF5959, 0xFFB459, 0xFFFF71, 0xCFFF60, 0x6FFF6F, 0x65FFC9, 0x6DFFFF,
    0x59B4FF, 0x5959FF, 0xC459FF, 0xFF66FF, 0xFF59BC, 0xFF9C9C, 0xFFD39C, 0xFFFF9C, 0xE2FFAD, 0xABFFAB, 0x9CFFDB,
    0x9CFFFF, 0x9CD3FF, 0x9C9CFF, 0xDC9CFF, 0xFF9CFF, 0xFF94D3, 0x000000, 0x131313, 0x282828, 0x363636, 0x4D4D4D,
    0x656565, 0x818181, 0x9F9F9F, 0xBCBCBC, 0xE2E2E2, 0xFFFFFF};

// The PC colour nearest to an RGB colour; a colour that is not almost black never becomes black, so that text in a
// dark colour stays readable on the black screen.
int NearestPc(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  const bool nearBlack = std::max({r, g, b}) < 0x30;
  int best = 0;
  long bestDistance = -1;
  for (int pc = nearBlack ? 0 : 1; pc < 16; ++pc) {
    const int pr = (kPcRgb[pc] >> 16) & 0xFF, pg = (kPcRgb[pc] >> 8) & 0xFF, pb = kPcRgb[pc] & 0xFF;
    const long d = long(r - pr) * (r - pr) + long(g - pg) * (g - pg) + long(b - pb) * (b - pb);
    if (bestDistance < 0 || d < bestDistance) best = pc, bestDistance = d;
  }
  return best;
}

// The PC colour of an mIRC colour number, -1 for 99 (the client's own colour).
int MircToPc(int mirc) {
  if (mirc < 16) return kMircToPc[mirc];
  if (mirc < 99) return NearestPc(kMircExtendedRgb[mirc - 16]);
  return -1;
}

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Up to two digits at text[at] as a number (at moved past them), -1 when there is no digit.
int TakeColourNumber(std::string_view text, size_t& at) {
  if (at >= text.size() || !IsDigitChar(text[at])) return -1;
  int n = text[at++] - '0';
  if (at < text.size() && IsDigitChar(text[at])) n = n * 10 + (text[at++] - '0');
  return n;
}

// Six hex digits at text[at] as RGB (at moved past them), -1 when they are not there.
long TakeHexColour(std::string_view text, size_t& at) {
  if (at + 6 > text.size()) return -1;
  long rgb = 0;
  for (size_t i = 0; i < 6; ++i) {
    const int v = HexValue(text[at + i]);
    if (v < 0) return -1;
    rgb = rgb * 16 + v;
  }
  at += 6;
  return rgb;
}

// The length of an mIRC colour code at text[at] (\x03 with its numbers, \x04 with its hex colours), 0 if none.
size_t IrcColourCodeLength(std::string_view text, size_t at) {
  size_t i = at + 1;
  if (text[at] == kIrcColour) {
    if (TakeColourNumber(text, i) < 0) return 1;
    size_t j = i + 1;
    if (i < text.size() && text[i] == ',' && TakeColourNumber(text, j) >= 0) i = j;
  } else if (text[at] == kIrcHexColour) {
    if (TakeHexColour(text, i) < 0) return 1;
    size_t j = i + 1;
    if (i < text.size() && text[i] == ',' && TakeHexColour(text, j) >= 0) i = j;
  } else {
    return 0;
  }
  return i - at;
}

// The SGR sequence that sets PC colour fore on background back (-1: the default black) whole.
std::string SgrFor(int fore, int back) {
  std::string s = "\x1b[0";
  if (fore > 7) s += ";1";
  s += ";3";
  s += static_cast<char>('0' + kPcToAnsi[fore & 7]);
  if (back >= 0) {
    s += ";4";
    s += static_cast<char>('0' + kPcToAnsi[back & 7]);
  }
  s += 'm';
  return s;
}

// --- ANSI sequences in BBS text ---------------------------------------------------------------------------------

// The colour state a caller's SGR sequences leave (ANSI colour numbers 0..7, -1 for the default).
struct SgrState {
  int Fore = -1, Back = -1;
  bool Bright = false, Blink = false;
  bool Set = false; // some SGR sequence was seen
};

void ApplySgr(SgrState& s, std::string_view params) {
  s.Set = true;
  size_t at = 0;
  for (;;) {
    size_t end = params.find(';', at);
    std::string_view p = params.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    int n = 0;
    for (char c : p) n = std::min(n * 10 + (c - '0'), 1000);
    if (n == 0)
      s = SgrState{.Set = true};
    else if (n == 1)
      s.Bright = true;
    else if (n == 2 || n == 22)
      s.Bright = false;
    else if (n == 5)
      s.Blink = true;
    else if (n == 25)
      s.Blink = false;
    else if (n >= 30 && n <= 37)
      s.Fore = n - 30;
    else if (n == 39)
      s.Fore = -1;
    else if (n >= 40 && n <= 47)
      s.Back = n - 40;
    else if (n == 49)
      s.Back = -1;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
}

// The one sequence that sets the state whole.
std::string SgrOfState(const SgrState& s) {
  std::string out = "\x1b[0";
  if (s.Bright) out += ";1";
  if (s.Blink) out += ";5";
  if (s.Fore >= 0) out += ";3" + std::string(1, static_cast<char>('0' + s.Fore));
  if (s.Back >= 0) out += ";4" + std::string(1, static_cast<char>('0' + s.Back));
  return out + "m";
}

// An ANSI control sequence at text[at]: ESC [ digits and semicolons, then a final byte. Its length (0 when there
// is none), its final byte and its parameters.
size_t AnsiSequenceAt(std::string_view text, size_t at, char* final, std::string_view* params) {
  if (text[at] != kEsc || at + 2 >= text.size() || text[at + 1] != '[') return 0;
  const size_t end = std::min(text.size(), at + kBbsSequenceMax);
  for (size_t i = at + 2; i < end; ++i) {
    const char c = text[i];
    if (IsDigitChar(c) || c == ';') continue;
    if (c < 0x40 || c > 0x7E) return 0;
    *final = c;
    *params = text.substr(at + 2, i - at - 2);
    return i - at + 1;
  }
  return 0;
}

// --- Splitting --------------------------------------------------------------------------------------------------

// The length of the unit (what no cut may fall inside) at text[at].
using UnitLength = size_t (*)(std::string_view text, size_t at);

size_t IrcUnitLength(std::string_view text, size_t at) {
  if (size_t n = IrcColourCodeLength(text, at)) return n;
  size_t n = 1;
  DecodeAt(text, at, &n);
  return n;
}

size_t BbsUnitLength(std::string_view text, size_t at) {
  char final = 0;
  std::string_view params;
  if (size_t n = AnsiSequenceAt(text, at, &final, &params)) return n;
  return 1;
}

// Whether a BBS text holds only ANSI sequences and blanks.
bool NothingShown(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const size_t n = BbsUnitLength(text, at);
    if (n == 1) return false;
    at += n;
  }
  return true;
}

// How much of rest goes into a piece of room bytes: the end of the piece and where the next begins (past the blank
// at a split at a blank).
void PieceEnd(std::string_view rest, size_t room, UnitLength unitLength, size_t* end, size_t* next) {
  if (rest.size() <= room) {
    *end = *next = rest.size();
    return;
  }
  size_t lastBlank = 0, lastCut = 0;
  for (size_t at = 0; at <= room && at < rest.size();) {
    if (rest[at] == ' ' && at > 0) lastBlank = at;
    const size_t n = unitLength(rest, at);
    if (at + n > room) break;
    at += n;
    lastCut = at;
  }
  if (lastBlank > 0) {
    *end = lastBlank;
    *next = lastBlank + 1;
  } else {
    *end = *next = lastCut > 0 ? lastCut : unitLength(rest, 0);
  }
}

} // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out += ch;
    else
      AppendUtf8(out, Cp437ToUnicode(b));
  }
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    size_t n = 1;
    AppendCp437(out, DecodeAt(utf8, at, &n));
    at += n;
  }
  return out;
}

std::string IrcTextToBbs(std::string_view irc, uint8_t baseColour) {
  const int base = baseColour & 0x0F;
  int fore = -1, back = -1; // PC colours, -1: the base colour, the default background
  bool bold = false, reverse = false;
  int shownFore = base, shownBack = -1;
  std::string out;
  out.reserve(irc.size());
  for (size_t at = 0; at < irc.size();) {
    const char c = irc[at];
    if (c == kIrcColour || c == kIrcHexColour) {
      size_t i = at + 1;
      if (c == kIrcColour) {
        const int f = TakeColourNumber(irc, i);
        if (f < 0) {
          fore = back = -1;
        } else {
          fore = MircToPc(f);
          size_t j = i + 1;
          if (i < irc.size() && irc[i] == ',' && TakeColourNumber(irc, j) >= 0) {
            back = MircToPc(TakeColourNumber(irc, ++i));
          }
        }
      } else {
        const long f = TakeHexColour(irc, i);
        if (f < 0) {
          fore = back = -1;
        } else {
          fore = NearestPc(static_cast<uint32_t>(f));
          size_t j = i + 1;
          if (i < irc.size() && irc[i] == ',' && TakeHexColour(irc, j) >= 0) {
            back = NearestPc(static_cast<uint32_t>(TakeHexColour(irc, ++i)));
          }
        }
      }
      at = i;
      continue;
    }
    switch (c) {
      case kIrcBold:
        bold = !bold;
        ++at;
        continue;
      case kIrcReverse:
        reverse = !reverse;
        ++at;
        continue;
      case kIrcReset:
        fore = back = -1, bold = reverse = false;
        ++at;
        continue;
      case kIrcItalic:
      case kIrcUnderline:
      case kIrcStrike:
      case kIrcMonospace: ++at; continue;
      default: break;
    }
    size_t n = 1;
    char32_t ch = DecodeAt(irc, at, &n);
    at += n;
    if (ch == '\t') ch = ' ';
    if (IsControl(ch)) continue;
    // The colour this character is shown in.
    int f = fore >= 0 ? fore : base;
    if (bold && f < 8) f += 8;
    int b = back;
    if (reverse) {
      const int shownAsBack = f & 7;
      f = (b >= 0 ? b & 7 : 0) + (bold ? 8 : 0);
      b = shownAsBack;
    }
    if (b >= 0) b &= 7;
    if (f != shownFore || b != shownBack) {
      out += SgrFor(f, b);
      shownFore = f, shownBack = b;
    }
    const size_t before = out.size();
    AppendCp437(out, ch);
    // Byte 127 is the house glyph on the PC screen, but a terminal takes it for delete.
    for (size_t i = before; i < out.size(); ++i)
      if (out[i] == 0x7F) out[i] = '?';
  }
  if (shownFore != base || shownBack != -1) out += SgrFor(base, -1);
  return out;
}

std::string IrcTextToBbs(std::string_view irc) { return IrcTextToBbs(irc, kIrcTextDefaultColour); }

std::string BbsTextToIrc(std::string_view bbs) {
  SgrState state;
  int shownFore = -1, shownBack = -1; // mIRC colours, -1: the client's own
  std::string out;
  out.reserve(bbs.size());
  for (size_t at = 0; at < bbs.size();) {
    const unsigned char c = static_cast<unsigned char>(bbs[at]);
    if (c == kEsc) {
      char final = 0;
      std::string_view params;
      if (const size_t n = AnsiSequenceAt(bbs, at, &final, &params)) {
        if (final == 'm') ApplySgr(state, params);
        at += n;
        if (final == 'M' && n == 3) {
          // ANSI music: its notes up to the Ctrl-N go with it.
          size_t end = bbs.find(kMusicEnd, at);
          if (end != std::string_view::npos && end - at < 255) at = end + 1;
        }
        continue;
      }
      ++at;
      continue;
    }
    ++at;
    if ((c < 0x20 && c != '\t') || c == 0x7F) continue;
    // The colour of this character on IRC.
    int fore = -1, back = -1;
    const int pc = state.Fore >= 0 ? kAnsiToPc[state.Fore] + (state.Bright ? 8 : 0) : -1;
    if (pc >= 0 && pc != 0 && pc != 7 && pc != 15) fore = kPcToMirc[pc];
    if (state.Back > 0) back = kPcToMirc[kAnsiToPc[state.Back]];
    if (fore != shownFore || back != shownBack) {
      if (back < 0 && shownBack >= 0) {
        out += kIrcReset;
        shownFore = shownBack = -1;
      }
      if (fore < 0 && back < 0) {
        if (shownFore >= 0) out += kIrcReset;
      } else {
        char code[8];
        const int f = fore >= 0 ? fore : 99;
        int len = 0;
        code[len++] = kIrcColour;
        code[len++] = static_cast<char>('0' + f / 10);
        code[len++] = static_cast<char>('0' + f % 10);
        if (back >= 0) {
          code[len++] = ',';
          code[len++] = static_cast<char>('0' + back / 10);
          code[len++] = static_cast<char>('0' + back % 10);
        }
        out.append(code, len);
        // A comma right after the colour would be read as the start of a background.
        if (back < 0 && c == ',') out += "\x02\x02";
      }
      shownFore = fore, shownBack = back;
    }
    if (c == '\t')
      out += ' ';
    else if (c < 0x80)
      out += static_cast<char>(c);
    else
      AppendUtf8(out, Cp437ToUnicode(c));
  }
  return out;
}

std::vector<std::string> SplitIrcText(std::string_view utf8, size_t maxBytes) {
  const size_t room = std::max(maxBytes, kIrcSplitMin);
  std::vector<std::string> pieces;
  while (!utf8.empty()) {
    size_t end = 0, next = 0;
    PieceEnd(utf8, room, IrcUnitLength, &end, &next);
    pieces.emplace_back(utf8.substr(0, end));
    utf8.remove_prefix(next);
  }
  return pieces;
}

std::vector<std::string> SplitBbsText(std::string_view bbs, size_t maxBytes) {
  const size_t limit = std::max(maxBytes, kBbsSplitMin);
  std::vector<std::string> pieces;
  SgrState state;
  while (!bbs.empty()) {
    const std::string prefix = pieces.empty() || !state.Set ? std::string() : SgrOfState(state);
    const size_t room = limit - prefix.size();
    size_t end = 0, next = 0;
    PieceEnd(bbs, room, BbsUnitLength, &end, &next);
    // What is left may be colour alone (a text's colour set back at its end), which would show as an empty line:
    // then the cut moves back far enough for some of the text to go with it.
    const size_t tail = bbs.size() - next;
    if (next < bbs.size() && NothingShown(bbs.substr(next)) && tail < room) {
      PieceEnd(bbs, room - tail, BbsUnitLength, &end, &next);
    }
    const std::string_view piece = bbs.substr(0, end);
    pieces.push_back(prefix + std::string(piece));
    // The colour in force after the piece.
    for (size_t at = 0; at < piece.size();) {
      char final = 0;
      std::string_view params;
      const size_t n = AnsiSequenceAt(piece, at, &final, &params);
      if (n > 0 && final == 'm') ApplySgr(state, params);
      at += n > 0 ? n : 1;
    }
    bbs.remove_prefix(next);
  }
  return pieces;
}
