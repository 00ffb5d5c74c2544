// One IRC protocol line, read and written: prefix, command and parameters, and the nick rules of the protocol.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Bytes of one line with its CR LF, IRCv3 tags aside; the tags before it may take up to kIrcTagsMax bytes more.
constexpr size_t kIrcLineMax = 512;
constexpr size_t kIrcTagsMax = 8191;
// A line holds at most this many parameters; past the 14th, the rest of the line is the last one, blanks and all.
constexpr size_t kIrcParamsMax = 15;

struct IrcMessage {
  std::string Prefix;              // without ':'; empty when none (IRCv3 tags are skipped)
  std::string Command;             // upper case; numerics as their three digits
  std::vector<std::string> Params; // the trailing parameter last, without its ':'
};

// One line, with or without its CR LF; false when it is not a well-formed line: no command, a command neither
// letters nor three digits, a NUL, CR or LF inside, or longer than the limits above.
bool ParseIrcLine(std::string_view line, IrcMessage* out);

// The line for a command and its parameters, CR LF ended, with ':' on the last parameter when it needs one. CR, LF
// and NUL in a parameter become blanks; a parameter before the last is one word (cut at its first blank, "*" when
// empty); the last is cut, never inside a UTF-8 character, so that the line holds at most kIrcLineMax bytes.
std::string IrcLine(std::string_view command, const std::vector<std::string>& params);

// "nick!user@host" -> "nick"; a server's name stays whole.
std::string NickOfPrefix(std::string_view prefix);

// Whether two nicks (or channel names) are the same under the RFC 1459 case mapping: A-Z, [ ] \ ~ are the upper
// case of a-z, { } | ^.
bool SameNick(std::string_view a, std::string_view b);
