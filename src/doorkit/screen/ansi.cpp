// The local ANSI interpreter: a small state machine over gAnsi, one character at a time, no allocation per
// character. A sequence split across two calls is completed by the later one. Malformed input is shown as text.
#include "doorkit/screen/ansi.h"

#include "doorkit/screen/ansi_filter.h"
#include "doorkit/screen/text.h"
#include "doorkit/screen/video.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "pc/speaker.h"

AnsiState gAnsi;

namespace {

// PC colour of each ANSI colour index (black, red, green, yellow, blue, magenta, cyan, white), dark and bright.
constexpr uint8_t kNormal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kBright[8] = {8, 12, 10, 14, 9, 13, 11, 15};
constexpr uint16_t kAnsiWhite = 7; // the ANSI colour index a reset goes back to, shown as light grey
constexpr uint16_t kOctave3[12] = {262, 278, 294, 312, 330, 350, 370, 392, 416, 440, 466, 494};

// Control characters with a meaning of their own here.
constexpr char kTab = 9, kFormFeed = 12, kCr = 13, kEsc = 27;

// Final characters: the character that ends a sequence and says what it does.
constexpr char kCursorUp = 'A';         // CUU, cursor up
constexpr char kCursorDown = 'B';       // CUD, cursor down
constexpr char kCursorForward = 'C';    // CUF, cursor forward
constexpr char kCursorBack = 'D';       // CUB, cursor back
constexpr char kCursorPosition = 'H';   // CUP, cursor position
constexpr char kHorizVertPos = 'f';     // HVP, horizontal and vertical position: as CUP
constexpr char kEraseInDisplay = 'J';   // ED, erase in display: parameters as for SGR, where 2 clears
constexpr char kEraseInLine = 'K';      // EL, erase in line: to the end of the line
constexpr char kEraseInLineAlt = 'k';   // this interpreter's lower-case erase-line alias
constexpr char kGraphicRendition = 'm'; // SGR, select graphic rendition
constexpr char kSaveCursor = 's';       // SCP, save cursor position
constexpr char kRestoreCursor = 'u';    // RCP, restore cursor position
constexpr char kMusicEnd = 14;          // Ctrl-N ends ANSI music
// ESC [M starts ANSI music: note letters A..D inside it end nothing until the Ctrl-N.
constexpr char kMusicStart = 'M';

// SGR parameters this interpreter knows; any other is ignored.
constexpr int kSgrReset = 0;
constexpr int kSgrBold = 1;
constexpr int kSgrClearScreen = 2; // clears the window, so that ESC [2J clears the screen
constexpr int kSgrBlink = 5;
constexpr int kSgrForeFirst = 30, kSgrForeLast = 37; // foreground: ANSI colour index n - 30
constexpr int kSgrBackFirst = 40, kSgrBackLast = 47; // background: ANSI colour index n - 40

// The finals of the subset, as the filter of what travels between callers has them, and the music's Ctrl-N.
bool EndsSequence(char c) { return c == kMusicEnd || AnsiFinalUnderstood(c); }

void Plain(std::string_view text) { ConWrite(text); }

void PlainChar(char c) { ConWrite(std::string_view(&c, 1)); }

void ClearPending() { gAnsi.PendingLength = 0; }

std::string_view PendingText() { return std::string_view(gAnsi.Pending, gAnsi.PendingLength); }

// ESC and what was collected, as text.
void WriteOpenSequence() {
  PlainChar(kEsc);
  Plain(PendingText());
  ClearPending();
}

// One or two digits at s[p] (default 1 when there is none); p is left after them.
int ReadCount(std::string_view s, size_t& p) {
  if (p >= s.size() || !IsDigit(s[p])) return 1;
  int n = s[p++] - '0';
  if (p < s.size() && IsDigit(s[p])) n = n * 10 + (s[p++] - '0');
  return n;
}

void Attribute(int n) {
  AnsiState& a = gAnsi;
  if (n == kSgrReset) {
    a.ResetSeen = a.AttributeSeen = true;
    gAnsi.BlinkOn = false;
    a.Bold = false;
  } else if (n == kSgrBold) {
    a.Bold = true; // not an attribute seen
  } else if (n == kSgrClearScreen) {
    ConClrScr();
    a.AttributeSeen = true;
  } else if (n == kSgrBlink) {
    gAnsi.BlinkOn = true;
    a.AttributeSeen = true;
  } else if (n >= kSgrForeFirst && n <= kSgrForeLast) {
    int i = n - kSgrForeFirst;
    a.Foreground = static_cast<uint16_t>(i);
    a.ForegroundGiven = a.AttributeSeen = true;
    LocalTextColor((a.Bold ? kBright[i] : kNormal[i]) + (gAnsi.BlinkOn ? kBlink : 0));
  } else if (n >= kSgrBackFirst && n <= kSgrBackLast) {
    LocalTextBackground(kNormal[n - kSgrBackFirst]);
    a.BackgroundGiven = a.AttributeSeen = true;
  }
}

void Attributes(std::string_view s) {
  AnsiState& a = gAnsi;
  for (size_t p = 1; p + 1 < s.size(); ++p) {
    if (!IsDigit(s[p])) continue;
    int n = s[p] - '0';
    if (IsDigit(s[p + 1])) n = n * 10 + (s[++p] - '0');
    Attribute(n);
  }
  const bool blink = gAnsi.BlinkOn;
  if (a.ResetSeen) {
    if (!a.ForegroundGiven && !a.BackgroundGiven) {
      LocalTextColor(kLightGrey);
      LocalTextBackground(kBlack);
      a.Foreground = kAnsiWhite;
    }
    if (a.BackgroundGiven && !a.ForegroundGiven) {
      LocalTextColor(kLightGrey);
      a.Foreground = kAnsiWhite;
    }
    const uint8_t now = static_cast<uint8_t>(a.Foreground & 7);
    if (a.Bold && !a.ForegroundGiven) LocalTextColor(kBright[now]);
    if (blink && !a.ForegroundGiven) LocalTextColor(kNormal[now] + kBlink);
    if (blink && a.Bold && !a.ForegroundGiven) LocalTextColor(kBright[now] + kBlink);
    if (a.ForegroundGiven && !a.BackgroundGiven) LocalTextBackground(kBlack);
  }
  if (!a.AttributeSeen) LocalTextColor(kBright[a.Foreground & 7]);
  if (a.Bold && !a.ForegroundGiven) LocalTextColor(kBright[a.Foreground & 7]);
  a.ResetSeen = a.AttributeSeen = a.ForegroundGiven = a.BackgroundGiven = false;
}

// A number after a music command: all following digits, at most 65535 (a longer number counts as 65535 rather
// than wrapping round into a note or length it never said); i is left on the last digit.
uint16_t MusicNumber(std::string_view m, size_t& i) {
  uint32_t v = 0;
  while (i + 1 < m.size() && IsDigit(m[i + 1])) {
    v = v * 10 + static_cast<uint32_t>(m[++i] - '0');
    if (v > UINT16_MAX) v = UINT16_MAX;
  }
  return static_cast<uint16_t>(v);
}

// The whole milliseconds of a music time, 0 for none, and never more than the budget (anything longer is cut to
// it anyway): the conversion of 1.5 to the power of 250 dots stays defined.
uint32_t WholeMs(double ms) {
  if (!(ms > 0)) return 0;
  if (ms >= kMusicBudgetMs) return kMusicBudgetMs;
  return static_cast<uint32_t>(ms);
}

// A note's sound and its silence, within left, what the music may still take of the budget of the text being
// written: beyond it they make no sound and take no time, the one that reaches it is cut, and when the wait hook
// reports a key nothing more plays.
void Sound(uint16_t frequency, uint32_t ms, uint32_t& left) {
  if (left == 0) return;
  const uint32_t take = ms < left ? ms : left;
  left = SpeakerTone(frequency, take) ? left - take : 0;
}

void Silence(uint32_t ms, uint32_t& left) {
  if (left == 0) return;
  const uint32_t take = ms < left ? ms : left;
  left = SpeakerRest(take) ? left - take : 0;
}

void PlayNote(int entry, std::string_view m, size_t& i, bool modifiers, uint32_t& left) {
  AnsiState& a = gAnsi;
  double t = a.MusicTempo * 4 * a.MusicLength;
  if (modifiers) {
    if (i + 1 < m.size() && (m[i + 1] == '#' || m[i + 1] == '+')) {
      ++entry;
      ++i;
    } else if (i + 1 < m.size() && m[i + 1] == '-') {
      --entry;
      ++i;
    }
    if (i + 1 < m.size() && IsDigit(m[i + 1])) {
      uint16_t k = MusicNumber(m, i);
      if (k != 0)
        t = a.MusicTempo * 4 / k;
      else
        entry = 0; // a length of 0 would divide by zero: silence for the default length
    }
  }
  double factor = 1;
  while (modifiers && i + 1 < m.size() && m[i + 1] == '.') {
    factor *= 1.5;
    ++i;
  }
  const uint32_t sound = WholeMs(WholeMs(t * a.MusicMode) * factor);
  const uint32_t silence = WholeMs(t * (1 - a.MusicMode));
  // Entries outside the table (a sharp of the last note, a flat of the rest) play silence.
  Sound(NoteFrequency(entry), sound, left);
  Silence(silence, left);
}

// Marks music as sounding while a string plays, also when the wait hook ends the program in the middle.
struct MusicSounding {
  MusicSounding() { gAnsi.MusicPlaying = true; }
  ~MusicSounding() { gAnsi.MusicPlaying = false; }
  MusicSounding(const MusicSounding&) = delete;
  MusicSounding& operator=(const MusicSounding&) = delete;
};

// Walks the music string, keeping its settings, and sounds what fits in left; left is what remains afterwards.
void WalkMusic(std::string_view m, uint32_t& left) {
  AnsiState& a = gAnsi;
  static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
  for (size_t i = 0; i + 1 < m.size(); ++i) {
    char c = UpperChar(m[i]);
    if (c >= 'A' && c <= 'G') {
      PlayNote(12 * a.MusicOctave + kSemitone[c - 'A'] + 1, m, i, true, left);
    } else if (c == '<') {
      if (a.MusicOctave > 0) --a.MusicOctave;
    } else if (c == '>') {
      if (a.MusicOctave < 6) ++a.MusicOctave;
    } else if (c == 'O') {
      char d = m[++i];
      a.MusicOctave = (d >= '0' && d <= '6') ? static_cast<uint16_t>(d - '0') : 4;
    } else if (c == 'L') {
      uint16_t k = MusicNumber(m, i);
      if (k > 0) a.MusicLength = 1.0 / k;
    } else if (c == 'M') {
      char d = m[++i];
      if (d == 'N') a.MusicMode = 7.0 / 8.0;
      if (d == 'L') a.MusicMode = 1;
      if (d == 'S') a.MusicMode = 3.0 / 4.0;
    } else if (c == 'N') {
      uint16_t k = MusicNumber(m, i);
      if (k >= 1 && k <= 84)
        PlayNote(k, m, i, false, left);
      else if (k == 0)
        Silence(WholeMs(a.MusicTempo * 4 * a.MusicLength * a.MusicMode), left);
      else
        PlayNote(0, m, i, false, left); // no such note: silence of its length
    } else if (c == 'P') {
      uint16_t k = MusicNumber(m, i);
      if (k < 1) k = 1;
      if (k > 64) k = 64;
      Silence(WholeMs(a.MusicTempo * 4 / k), left);
    } else if (c == 'T') {
      uint16_t k = MusicNumber(m, i);
      if (k != 0) a.MusicTempo = 60.0 / k * 1000; // T0 keeps the tempo
    }
  }
}

// Plays a music string (already copied out of the parser state) within what the text being written may still
// take. A remote session sounds nothing: its console has nobody at it, the stand-in speaker is silent, and the
// caller's terminal plays its own copy. Music in text written while music sounds (by the wait hook) is skipped
// whole, settings and all, so that the string sounding goes on as it began.
void PlayMusic(std::string_view text) {
  AnsiState& a = gAnsi;
  if (a.MusicPlaying) return;
  char buffer[260];
  size_t n = text.size() < 255 ? text.size() : 255;
  for (size_t k = 0; k < n; ++k) buffer[k] = text[k];
  buffer[n++] = ' ';
  const std::string_view m(buffer, n);
  uint32_t left = gDoorSession.LocalMode ? a.MusicBudgetMs : 0;
  if (left == 0) {
    WalkMusic(m, left); // the settings still count
    return;
  }
  MusicSounding sounding;
  WalkMusic(m, left);
  a.MusicBudgetMs = left;
  SpeakerOff();
}

void Execute() {
  AnsiState& a = gAnsi;
  std::string_view s = PendingText();
  if (s.back() == kMusicEnd) {
    // Out of the parser state before a note sounds: the wait hook may write text, and that text starts afresh.
    char music[256];
    const std::string_view text = s.size() > 3 ? s.substr(2, s.size() - 3) : std::string_view();
    text.copy(music, text.size());
    ClearPending();
    a.InEscape = false;
    PlayMusic(std::string_view(music, text.size()));
    return;
  }
  if (s.size() >= 2 && s[1] == kMusicStart) return; // music: collecting until its Ctrl-N
  a.InEscape = false;
  for (size_t p = 1; p + 1 < s.size(); ++p) {
    if (!IsDigit(s[p]) && s[p] != ';') {
      Plain(s);
      ClearPending();
      return;
    }
  }
  const char final = s.back();
  const int column = ConWhereX(), row = ConWhereY();
  const int rows = gConsole.windowBottom - gConsole.windowTop + 1;
  size_t p = 1;
  switch (final) {
    case kEraseInLine: // EL
    case kEraseInLineAlt: ConClrEol(); break;
    case kSaveCursor: // SCP
      a.SavedColumn = static_cast<uint16_t>(column);
      a.SavedRow = static_cast<uint16_t>(row);
      break;
    case kRestoreCursor: ConGotoXY(a.SavedColumn, a.SavedRow); break; // RCP
    case kCursorUp: {                                                 // CUU
      int n = ReadCount(s, p);
      if (row - n >= 1) ConGotoXY(column, row - n);
      break;
    }
    case kCursorDown: { // CUD
      int n = ReadCount(s, p);
      if (row + n <= kScreenRows && row + n <= rows) ConGotoXY(column, row + n);
      break;
    }
    case kCursorForward: { // CUF
      int n = ReadCount(s, p);
      if (column + n <= kScreenColumns) ConGotoXY(column + n, row);
      break;
    }
    case kCursorBack: { // CUB
      int n = ReadCount(s, p);
      if (column - n >= 1) ConGotoXY(column - n, row);
      break;
    }
    case kCursorPosition: // CUP
    case kHorizVertPos: { // HVP
      int r = ReadCount(s, p);
      if (p < s.size() && s[p] == ';') ++p;
      int c = ReadCount(s, p);
      ConGotoXY(c, r);
      break;
    }
    case kGraphicRendition:                     // SGR
    case kEraseInDisplay: Attributes(s); break; // ED
    default: break;
  }
  ClearPending();
}

} // namespace

uint16_t NoteFrequency(int entry) {
  if (entry < 1 || entry > 84) return 0;
  int index = (entry - 1) % 12, octave = (entry - 1) / 12; // octave 2 holds entries 25..36
  int f = kOctave3[index];
  if (octave >= 2) return static_cast<uint16_t>(f << (octave - 2));
  if (octave == 1) return static_cast<uint16_t>(f / 2);
  return static_cast<uint16_t>((f / 2) / 2);
}

void AnsiReset() { gAnsi = AnsiState{}; }

void AnsiWrite(std::string_view text) {
  AnsiState& a = gAnsi;
  if (!a.MusicPlaying) a.MusicBudgetMs = kMusicBudgetMs; // a budget per text, not per text the wait hook writes
  for (char c : text) {
    if (c == kFormFeed) {
      ConClrScr();
    } else if (c == kTab) {
      do PlainChar(' ');
      while (ConWhereX() % 8 != 0 && ConWhereX() < kScreenColumns);
    } else if (c == kEsc) {
      if (a.InEscape) WriteOpenSequence();
      a.InEscape = a.JustEscaped = true;
    } else if (a.InEscape) {
      if (a.JustEscaped && c != '[') {
        a.Bold = false;
        gAnsi.BlinkOn = false;
        a.InEscape = false;
        a.JustEscaped = false;
        WriteOpenSequence();
        PlainChar(c);
        continue;
      }
      a.JustEscaped = false;
      if (a.PendingLength >= 255 && c != kCr) continue; // beyond 255: dropped, a final too, so it stays open
      if (a.PendingLength < 255) a.Pending[a.PendingLength++] = c;
      if (c == kCr) {
        a.InEscape = false;
        WriteOpenSequence();
      } else if (EndsSequence(c)) {
        Execute();
      }
    } else {
      PlainChar(c);
    }
  }
}
