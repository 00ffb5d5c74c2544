// Text between the BBS side (code page 437, PC colours as ANSI) and IRC (UTF-8, mIRC colour and formatting codes),
// and the splitting of a long text into lines that fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Code page 437 bytes as UTF-8; bytes below 128 stay as they are.
std::string Cp437ToUtf8(std::string_view cp437);
// UTF-8 as code page 437: '?' where no cp437 glyph fits (typographic quotes, dashes and the ellipsis become their
// plain forms); a byte that is not part of a well-formed UTF-8 character is read as Windows-1252. Controls stay.
std::string Utf8ToCp437(std::string_view utf8);

// The PC colour (0..15) a text is shown in where its own colour codes do not say otherwise; a reset goes back to it.
constexpr uint8_t kIrcTextDefaultColour = 7;
// IRC text (UTF-8 with mIRC colour, bold, reverse and reset codes) as BBS text: cp437, the colour codes as ANSI SGR
// sequences that set the whole colour (ESC [ 0 ; ... m, colour and bright only), the text's colour back to
// baseColour at its end when it changed it, a tab as a blank, every other control byte dropped. Italic, underline,
// strike-through and monospace have no PC form and are dropped.
std::string IrcTextToBbs(std::string_view irc, uint8_t baseColour);
std::string IrcTextToBbs(std::string_view irc);
// BBS text (cp437, which may hold a caller's ANSI) as IRC text: SGR colours as mIRC colour codes (black, grey and
// white as the IRC client's own colour, so that no text vanishes on a light or dark window), every other sequence,
// ANSI music and control byte dropped (a tab becomes a blank), UTF-8 out.
std::string BbsTextToIrc(std::string_view bbs);

// Splits at a blank (the blank at the split goes) into pieces of at most maxBytes bytes each; a word longer than
// that is split inside it, but never inside a UTF-8 character or an mIRC colour code. Never drops other text; an
// empty text gives no piece. maxBytes below kIrcSplitMin counts as kIrcSplitMin.
constexpr size_t kIrcSplitMin = 16;
std::vector<std::string> SplitIrcText(std::string_view utf8, size_t maxBytes);
// The same for BBS text, never inside an ANSI sequence (of up to kBbsSequenceMax bytes; a longer one is plain
// bytes), and each continuing piece starts with one SGR sequence that sets the colour in force there, when the text
// set one before. maxBytes below kBbsSplitMin counts as kBbsSplitMin.
constexpr size_t kBbsSequenceMax = 32;
constexpr size_t kBbsSplitMin = 48;
std::vector<std::string> SplitBbsText(std::string_view bbs, size_t maxBytes);
