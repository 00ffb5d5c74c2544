// The caller's line as bytes: telnet, the forms of Enter, UTF-8. The decoder runs telnet first (its commands
// are bytes of the connection, not of the text), then UTF-8, then the Enter rule on the characters that result.
#include "doorkit/serial/line.h"

#include "pc/cp437.h"

namespace {

constexpr uint8_t kNul = 0, kLf = 10, kCr = 13, kEsc = 27, kMusicEnd = 14;
constexpr uint8_t kUnknown = '?'; // what a character code page 437 lacks, or a broken UTF-8 sequence, becomes

// Where the telnet decoder is within a command.
enum TelnetState : uint8_t { kData, kAfterIac, kOption, kSub, kSubAfterIac };

// Where the UTF-8 encoder is within what must go out unchanged.
enum EscapeState : uint8_t { kText, kAfterEsc, kCsiStart, kCsi, kMusic };

// Telnet: the data byte the line byte stands for, or -1 when it belongs to a command.
int TelnetData(LineDecoder& d, uint8_t b) {
  switch (d.TelnetState) {
    case kData:
      if (b != kTelnetIac) return b;
      d.TelnetState = kAfterIac;
      return -1;
    case kAfterIac:
      if (b == kTelnetIac) {
        d.TelnetState = kData;
        return kTelnetIac;
      }
      if (b >= kTelnetWill && b <= kTelnetDont)
        d.TelnetState = kOption;
      else if (b == kTelnetSb) {
        d.TelnetState = kSub;
        d.SubLength = 0;
      } else
        d.TelnetState = kData; // a command of its own: NOP, GA, AYT, BRK, IP and the rest
      return -1;
    case kOption: d.TelnetState = kData; return -1;
    case kSub:
      // No client's subnegotiation runs this long: its IAC SE was lost or never sent. Waiting on for it would
      // swallow every later key, /Q included, until the caller hung up; reading the line as data again from here
      // costs at most a few stray characters of the broken command, and a late IAC SE is then a command of its own.
      if (++d.SubLength > kTelnetSubLongest) {
        d.TelnetState = kData;
        return b == kTelnetIac ? TelnetData(d, b) : b;
      }
      if (b == kTelnetIac) d.TelnetState = kSubAfterIac;
      return -1;
    default: // kSubAfterIac: IAC SE ends the subnegotiation; IAC IAC is a data byte inside it
      d.TelnetState = b == kTelnetSe ? kData : kSub;
      return -1;
  }
}

// The Enter rule: false for the NUL or LF that completes a CR.
bool KeepAfterCr(LineDecoder& d, uint8_t c) {
  if (d.AfterCr && (c == kNul || c == kLf)) {
    d.AfterCr = false;
    return false;
  }
  d.AfterCr = c == kCr;
  return true;
}

uint8_t Cp437Of(uint32_t code) {
  int b = Cp437FromUnicode(static_cast<char32_t>(code));
  return b >= 0 ? static_cast<uint8_t>(b) : kUnknown;
}

// UTF-8 into code page 437: appends the characters the byte completes to out at n.
void Utf8Byte(LineDecoder& d, uint8_t b, uint8_t out[2], int& n) {
  if (d.Utf8Missing > 0) {
    if ((b & 0xC0) == 0x80) {
      d.Utf8Code = (d.Utf8Code << 6) | (b & 0x3Fu);
      if (--d.Utf8Missing > 0) return;
      static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
      bool sound = d.Utf8Code >= kLeast[d.Utf8Length] && d.Utf8Code <= 0x10FFFF &&
                   !(d.Utf8Code >= 0xD800 && d.Utf8Code <= 0xDFFF);
      out[n++] = sound ? Cp437Of(d.Utf8Code) : kUnknown;
      return;
    }
    // The sequence broke off: it stands as one unknown character, and this byte starts afresh.
    d.Utf8Missing = 0;
    out[n++] = kUnknown;
  }
  if (b < 0x80) {
    out[n++] = b;
  } else if (b >= 0xC2 && b <= 0xF4) {
    d.Utf8Length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    d.Utf8Missing = static_cast<uint8_t>(d.Utf8Length - 1);
    d.Utf8Code = b & (0x7Fu >> d.Utf8Length);
  } else {
    out[n++] = kUnknown; // a continuation byte alone, or a byte no UTF-8 text holds
  }
}

// The controls a terminal acts on, which go out as they are; the other control codes show their glyphs.
bool TerminalControl(uint8_t c) { return c == kNul || (c >= 7 && c <= 10) || c == 12 || c == kCr || c == kEsc; }

int PutUtf8(uint8_t ch, uint8_t out[3]) {
  char32_t u = Cp437ToUnicode(ch);
  if (ch >= 0x20 && ch < 0x7F) u = ch; // the table has the same, but plain text needs no look-up
  if (u < 0x80) {
    out[0] = static_cast<uint8_t>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<uint8_t>(0xE0 | (u >> 12)); // every code page 437 glyph lies below U+10000
  out[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
  return 3;
}

int Raw(uint8_t ch, uint8_t out[3]) {
  out[0] = ch;
  return 1;
}

} // namespace

int LineDecode(LineDecoder& d, uint8_t byte, uint8_t out[2]) {
  int c = d.Telnet ? TelnetData(d, byte) : byte;
  if (c < 0) return 0;
  uint8_t chars[2];
  int n = 0;
  if (d.Utf8)
    Utf8Byte(d, static_cast<uint8_t>(c), chars, n);
  else
    chars[n++] = static_cast<uint8_t>(c);
  int kept = 0;
  for (int i = 0; i < n; ++i)
    if (KeepAfterCr(d, chars[i])) out[kept++] = chars[i];
  return kept;
}

void LineEndEnter(LineDecoder& d) { d.AfterCr = false; }

int LineEncode(LineEncoder& e, uint8_t ch, uint8_t out[3]) {
  if (!e.Utf8) {
    out[0] = ch;
    if (e.Telnet && ch == kTelnetIac) {
      out[1] = kTelnetIac;
      return 2;
    }
    return 1;
  }
  switch (e.EscapeState) {
    case kAfterEsc:
      if (ch == '[') {
        e.EscapeState = kCsiStart;
        return Raw(ch, out);
      }
      if (ch == kEsc) return Raw(ch, out);
      e.EscapeState = kText;
      return ch < 0x80 ? Raw(ch, out) : PutUtf8(ch, out);
    case kCsiStart:
      if (ch == 'M') { // ESC [M: ANSI music, up to its Ctrl-N
        e.EscapeState = kMusic;
        return Raw(ch, out);
      }
      e.EscapeState = kCsi;
      [[fallthrough]];
    case kCsi:
      if (ch == kEsc) {
        e.EscapeState = kAfterEsc;
      } else if (ch >= 0x80) {
        e.EscapeState = kText; // no sequence holds such a byte: it is text again
        return PutUtf8(ch, out);
      } else if (ch >= 0x40 && ch <= 0x7E) {
        e.EscapeState = kText; // the final character
      }
      return Raw(ch, out);
    case kMusic:
      if (ch == kMusicEnd) e.EscapeState = kText;
      if (ch == kEsc) e.EscapeState = kAfterEsc;
      return ch < 0x80 ? Raw(ch, out) : PutUtf8(ch, out);
    default:
      if (ch == kEsc) {
        e.EscapeState = kAfterEsc;
        return Raw(ch, out);
      }
      return TerminalControl(ch) ? Raw(ch, out) : PutUtf8(ch, out);
  }
}
