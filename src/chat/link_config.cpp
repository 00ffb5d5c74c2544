// Reading the IRC link's keys: one word a key, matched whole (in any case), the values checked so that what reaches
// the server is a nick, a channel and a host it can take.
#include "chat/link_config.h"

#include "chat/startup.h"
#include "doorkit/screen/text.h"
#include "doorkit/setup/textfile.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
    size_t end = line.find_first_of(" \t", at);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

bool Digits(const std::string& s) {
  return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

bool NickChar(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (std::string_view("[]\\`_^{|}").find(c) != std::string_view::npos) return true;
  return !first && ((c >= '0' && c <= '9') || c == '-');
}

bool ValidNick(const std::string& s) {
  if (s.empty() || s.size() > 30) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (!NickChar(s[i], i == 0)) return false;
  return true;
}

bool ValidChannel(const std::string& s) {
  if (s.size() < 2 || s.size() > 50 || std::string_view("#&+!").find(s[0]) == std::string_view::npos) return false;
  for (unsigned char c : s)
    if (c <= 32 || c == ',' || c == 7 || c == 127) return false;
  return true;
}

bool ValidTag(const std::string& s) {
  if (s.empty() || s.size() > kLinkTagMax) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// A host name or an IP literal: letters, digits, dots, hyphens and the colons of IPv6.
bool ValidHost(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == ':'))
      return false;
  return true;
}

bool Fail(std::string* error, size_t line, const std::string& what) {
  *error = (line > 0 ? "line " + std::to_string(line) + ": " : "") + what;
  return false;
}

// What a link must have, once its keys are read.
bool Complete(const LinkTableConfig& t, std::string* error) {
  const std::string link = "the link of table " + std::to_string(t.Table);
  if (t.Host.empty()) return Fail(error, 0, link + " has no IRCSERVER");
  if (t.Channel.empty()) return Fail(error, 0, link + " has no IRCCHANNEL");
  if (t.Nick.empty()) return Fail(error, 0, link + " has no IRCNICK");
  if (!t.SaslAccount.empty() && !t.Tls && !t.Insecure)
    return Fail(error, 0, link + " would send its SASL password without TLS (add TLS to IRCSERVER, or IRCINSECURE)");
  return true;
}

} // namespace

bool ReadLinkConfig(const std::string& fileName, LinkConfig* config, std::string* error) {
  const ChatConfig chat = ReadChatConfig(fileName);
  LinkConfig c;
  c.Semaphore = chat.Semaphore;
  c.TotNodes = chat.TotNodes;
  c.Log = chat.Log;
  c.LogLevel = chat.LogLevel;
  std::vector<std::string> lines;
  const int rc = ReadTextLines(fileName, &lines);
  if (rc != kDosOk) RunError(rc, "open " + fileName);
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t at = i + 1;
    const std::string& line = lines[i];
    const std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == ';') continue;
    const std::string key = UpperText(w[0]);
    if (key.compare(0, 3, "IRC") != 0) continue; // the door's and the chat's keys
    if (key == "IRCTABLE") {
      const int table = w.size() == 2 && Digits(w[1]) ? std::stoi(w[1]) : 0;
      if (table < 1 || table > 255) return Fail(error, at, "IRCTABLE must be a table number, 1 to 255");
      for (const LinkTableConfig& t : c.Tables)
        if (t.Table == table) return Fail(error, at, "table " + w[1] + " is linked twice");
      if (!c.Tables.empty() && !Complete(c.Tables.back(), error)) return false;
      c.Tables.emplace_back();
      c.Tables.back().Table = static_cast<uint8_t>(table);
      continue;
    }
    if (c.Tables.empty()) return Fail(error, at, key + " comes before any IRCTABLE");
    LinkTableConfig& t = c.Tables.back();
    std::vector<std::string> v(w.begin() + 1, w.end());
    // The values may hold ';' (a password); a comment of its own starts a word.
    for (size_t k = 0; k < v.size(); ++k)
      if (v[k][0] == ';') v.resize(k);
    if (key == "IRCSERVER") {
      if (v.empty() || v.size() > 3 || !ValidHost(v[0])) return Fail(error, at, "IRCSERVER needs a host [port] [TLS]");
      t.Host = v[0];
      for (size_t k = 1; k < v.size(); ++k) {
        const std::string u = UpperText(v[k]);
        if (u == "TLS" || u == "SSL")
          t.Tls = true;
        else if (u == "PLAIN")
          t.Tls = false;
        else if (Digits(v[k]) && std::stoi(v[k]) >= 1 && std::stoi(v[k]) <= 65535)
          t.Port = static_cast<uint16_t>(std::stoi(v[k]));
        else
          return Fail(error, at, "IRCSERVER: " + v[k] + " is neither a port (1 to 65535) nor TLS");
      }
      if (t.Port == 0) t.Port = t.Tls ? 6697 : 6667;
    } else if (key == "IRCCHANNEL") {
      if (v.empty() || v.size() > 2 || !ValidChannel(v[0]))
        return Fail(error, at, "IRCCHANNEL needs a channel name such as #bbs, and may have a key");
      t.Channel = v[0];
      t.ChannelKey = v.size() == 2 ? v[1] : "";
    } else if (key == "IRCNICK") {
      if (v.size() != 1 || !ValidNick(v[0])) return Fail(error, at, "IRCNICK needs one IRC nick");
      t.Nick = v[0];
    } else if (key == "IRCTAG") {
      if (v.size() != 1 || !ValidTag(v[0]))
        return Fail(error, at, "IRCTAG needs a short name (letters, digits, - and _; at most 8)");
      t.Tag = v[0];
    } else if (key == "IRCPASSWORD") {
      if (v.size() != 1) return Fail(error, at, "IRCPASSWORD needs one word");
      t.ServerPassword = v[0];
    } else if (key == "IRCSASL") {
      if (v.size() != 2) return Fail(error, at, "IRCSASL needs an account and a password");
      t.SaslAccount = v[0];
      t.SaslPassword = v[1];
    } else if (key == "IRCCAFILE") {
      if (v.size() != 1) return Fail(error, at, "IRCCAFILE needs a file");
      t.CaFile = v[0];
    } else if (key == "IRCINSECURE") {
      t.Insecure = true;
    } else if (key == "IRCQUIET") {
      t.Quiet = true;
    } else if (key == "IRCCOLOUR" || key == "IRCCOLOR") {
      const int colour = v.size() == 1 && Digits(v[0]) ? std::stoi(v[0]) : 0;
      if (colour < 1 || colour > 7) return Fail(error, at, key + " must be 1 to 7");
      t.Colour = static_cast<uint8_t>(colour);
    } else if (key == "IRCPACE") {
      const long pace = v.size() == 1 && Digits(v[0]) && v[0].size() <= 6 ? std::stol(v[0]) : 0;
      if (pace < 200 || pace > 10000) return Fail(error, at, "IRCPACE must be 200 to 10000 (milliseconds a line)");
      t.PaceMs = static_cast<uint32_t>(pace);
    } else if (key == "IRCPEERS") {
      for (const std::string& p : v)
        if (!ValidNick(p)) return Fail(error, at, "IRCPEERS: " + p + " is not an IRC nick");
      t.Peers.insert(t.Peers.end(), v.begin(), v.end());
    } else {
      return Fail(error, at, "no such key: " + w[0]);
    }
  }
  if (c.Tables.empty()) return Fail(error, 0, "no IRCTABLE: no table is linked");
  if (!Complete(c.Tables.back(), error)) return false;
  for (LinkTableConfig& t : c.Tables)
    if (t.Tag.empty()) t.Tag = t.Nick.substr(0, kLinkTagMax);
  *config = std::move(c);
  return true;
}
