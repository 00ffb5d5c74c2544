// The caller's line as bytes, between the port interface and its driver: the telnet protocol on a telnet
// connection (0xFF doubled on the way out; commands and option negotiation read and skipped on the way in), the
// three forms of Enter a caller's client may send, and a caller's terminal that speaks UTF-8 (code page 437 goes
// out as UTF-8, UTF-8 comes in as code page 437). Small state machines, one byte at a time, no allocation.
#pragma once

#include <cstdint>

// The telnet bytes this layer reads and writes.
constexpr uint8_t kTelnetIac = 255;  // "interpret as command"; doubled, it is the data byte 255
constexpr uint8_t kTelnetDont = 254; // DONT, DO, WONT, WILL: an option negotiation, one option byte follows
constexpr uint8_t kTelnetWill = 251;
constexpr uint8_t kTelnetSb = 250; // subnegotiation, up to IAC SE
constexpr uint8_t kTelnetSe = 240;

// The longest subnegotiation read as one (terminal type, window size and environment take a few dozen bytes).
constexpr uint16_t kTelnetSubLongest = 512;

struct LineDecoder {
  bool Telnet = false;
  bool Utf8 = false;
  uint8_t TelnetState = 0; // where in an IAC command the last byte left off
  uint16_t SubLength = 0;  // bytes of the subnegotiation so far
  bool AfterCr = false;    // the last character given out was CR: a NUL or LF right behind it is that Enter's
  uint32_t Utf8Code = 0;   // the character being put together
  uint8_t Utf8Missing = 0; // continuation bytes still to come
  uint8_t Utf8Length = 0;  // bytes of the whole sequence, to refuse overlong forms
};

// Takes one byte from the line and puts the characters it completes (none, one or two) into out, in order;
// returns how many. A NUL or LF right after a CR is not given out while the Enter is open: CR NUL, CR LF and CR
// alone are one Enter.
int LineDecode(LineDecoder& d, uint8_t byte, uint8_t out[2]);
// The time for the NUL or LF of the last Enter is over: a NUL from now on is a key of its own (the start of a
// NUL + scan-code key), and an LF a line feed.
void LineEndEnter(LineDecoder& d);

struct LineEncoder {
  bool Telnet = false;
  bool Utf8 = false;
  uint8_t EscapeState = 0; // inside an escape sequence or ANSI music, whose bytes go out as they are
};

// One code page 437 character for the caller as the bytes that go on the line: with UTF-8 the glyph the PC
// screen shows (box lines, blocks, accents, and the glyphs of control codes that have no action on a terminal),
// while escape sequences, ANSI music and the controls a terminal acts on (bell, backspace, tab, line feed, form
// feed, carriage return, escape) go as they are; on a telnet line a byte 255 is doubled. Returns the count (1..3).
int LineEncode(LineEncoder& e, uint8_t ch, uint8_t out[3]);
