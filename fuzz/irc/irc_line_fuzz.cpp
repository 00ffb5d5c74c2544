// What comes from an IRC server, and what goes back to it: a line read is one the writer writes back the same; IRC
// text reaches the table inside the ANSI subset with no other control byte; BBS text reaches IRC as UTF-8 with only
// its colour codes; a split keeps every byte but the blanks it splits at, each piece within its limit and no
// character or sequence cut; and the client, fed the input as server lines, only ever queues whole, clean lines.
#include <set>
#include <vector>

#include "doorkit/screen/ansi_filter.h"
#include "irc/client.h"
#include "irc/message.h"
#include "irc/text.h"
#include "support/harness.h"

namespace {

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The length of an SGR sequence at the start of s, 0 if none.
size_t LeadingSgr(std::string_view s) {
  if (s.size() < 3 || s[0] != '\x1b' || s[1] != '[') return 0;
  for (size_t i = 2; i < s.size(); ++i) {
    if ((s[i] >= '0' && s[i] <= '9') || s[i] == ';') continue;
    return s[i] == 'm' ? i + 1 : 0;
  }
  return 0;
}

// Whether the pieces, in order, are the text with a blank left out at some of their joins (and at the very end);
// a continuing piece may start with an added SGR sequence when colourPrefix is set.
bool Rejoins(std::string_view text, const std::vector<std::string>& pieces, bool colourPrefix) {
  std::set<size_t> at = {0};
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::set<size_t> next;
    std::vector<std::string_view> forms = {pieces[i]};
    if (colourPrefix && i > 0)
      if (size_t n = LeadingSgr(pieces[i])) forms.push_back(std::string_view(pieces[i]).substr(n));
    for (size_t pos : at)
      for (std::string_view form : forms)
        for (size_t skip = 0; skip <= (i > 0 ? 1u : 0u); ++skip) {
          if (skip == 1 && (pos >= text.size() || text[pos] != ' ')) continue;
          if (text.substr(pos + skip, form.size()) == form) next.insert(pos + skip + form.size());
        }
    at = std::move(next);
    if (at.empty()) return false;
  }
  if (pieces.empty()) return text.empty();
  return at.count(text.size()) > 0 || (text.back() == ' ' && at.count(text.size() - 1) > 0);
}

void CheckLine(std::string_view line) {
  IrcMessage m;
  if (!ParseIrcLine(line, &m)) return;
  FUZZ_CHECK(!m.Command.empty() && m.Params.size() <= kIrcParamsMax, "command or parameter count");
  for (size_t i = 0; i + 1 < m.Params.size(); ++i)
    FUZZ_CHECK(!m.Params[i].empty() && m.Params[i].find(' ') == std::string::npos && m.Params[i][0] != ':',
               "a middle parameter that is not one word: " + m.Params[i]);
  const std::string again = IrcLine(m.Command, m.Params);
  FUZZ_CHECK(again.size() <= kIrcLineMax, "written line too long");
  IrcMessage n;
  FUZZ_CHECK(ParseIrcLine(again, &n), "the line written back is refused: " + again);
  if (again.size() < kIrcLineMax)
    FUZZ_CHECK(n.Command == m.Command && n.Params == m.Params, "read back differently: " + again);
}

void CheckText(std::string_view text, uint8_t base) {
  const std::string bbs = IrcTextToBbs(text, base);
  FUZZ_CHECK(AnsiSubsetOnly(bbs) == bbs, "IRC text outside the ANSI subset");
  for (size_t i = 0; i < bbs.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bbs[i]);
    if (c == 0x1b) {
      const size_t n = LeadingSgr(std::string_view(bbs).substr(i));
      FUZZ_CHECK(n > 0, "an ESC that starts no SGR sequence");
      i += n - 1;
      continue;
    }
    FUZZ_CHECK(c >= 0x20 && c != 0x7F, "a control byte from IRC text: " + std::to_string(c));
  }
  const std::string irc = BbsTextToIrc(text);
  FUZZ_CHECK(ValidUtf8(irc), "BBS text as IRC is not UTF-8");
  for (char ch : irc) {
    const unsigned char c = static_cast<unsigned char>(ch);
    FUZZ_CHECK(c >= 0x20 ? c != 0x7F : (c == 0x02 || c == 0x03 || c == 0x0F), "a control byte to IRC");
  }
  FUZZ_CHECK(Utf8ToCp437(Cp437ToUtf8(text)) == text, "code page 437 does not come back through UTF-8");
  Utf8ToCp437(text);
}

void CheckSplits(std::string_view text, size_t max) {
  const std::vector<std::string> irc = SplitIrcText(text, max);
  const size_t ircMax = std::max(max, kIrcSplitMin);
  for (const std::string& p : irc) {
    FUZZ_CHECK(!p.empty() && p.size() <= ircMax, "an IRC piece of " + std::to_string(p.size()) + " bytes");
    if (ValidUtf8(text)) FUZZ_CHECK(ValidUtf8(p), "a UTF-8 character cut in two");
  }
  FUZZ_CHECK(Rejoins(text, irc, false), "the IRC pieces are not the text");
  const std::vector<std::string> bbs = SplitBbsText(text, max);
  const size_t bbsMax = std::max(max, kBbsSplitMin);
  for (const std::string& p : bbs) FUZZ_CHECK(!p.empty() && p.size() <= bbsMax, "a BBS piece too long");
  FUZZ_CHECK(Rejoins(text, bbs, true), "the BBS pieces are not the text");
}

void CheckClient(std::string_view input) {
  IrcClient c;
  IrcLinkConfig cfg;
  cfg.Host = "irc.example.net";
  cfg.Channel = "#bbs";
  cfg.Nick = "NatterXYZ";
  cfg.Tag = "XYZ";
  cfg.SaslAccount = input.size() % 2 ? "bbs" : "";
  cfg.SaslPassword = "pw";
  cfg.Peers = {"NatterABC"};
  uint64_t now = 1000;
  IrcClientStart(c, cfg, now);
  size_t at = 0;
  while (at < input.size()) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    IrcMessage m;
    if (ParseIrcLine(input.substr(at, end - at), &m)) {
      for (const IrcEvent& e : IrcClientReceive(c, m, now)) {
        std::string speaker, text;
        IrcPeerLine(cfg.Peers, e, &speaker, &text);
        if (e.Kind == IrcEventKind::LinkDown) IrcClientDown(c, now);
      }
      if (c.Phase == IrcPhase::Down) IrcClientStart(c, cfg, now);
    }
    IrcClientSayFrom(c, "Jo@XYZ", input.substr(at, std::min<size_t>(end - at, 600)), (end - at) % 2 == 1);
    now += (end - at) * 997;
    IrcClientTick(c, now);
    while (auto line = IrcQueueNext(c.SendQueue, now)) {
      FUZZ_CHECK(line->size() <= kIrcLineMax && line->size() >= 2 && line->substr(line->size() - 2) == "\r\n",
                 "a queued line not CR LF ended within the limit");
      FUZZ_CHECK(line->substr(0, line->size() - 2).find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
                 "a queued line with a line break or NUL inside");
      IrcMessage sent;
      FUZZ_CHECK(ParseIrcLine(*line, &sent), "a queued line the reader refuses: " + *line);
    }
    FUZZ_CHECK(c.SendQueue.Chat.size() <= kIrcQueueMax && c.SendQueue.Protocol.size() <= kIrcProtocolMax,
               "the queue outgrew its bound");
    at = end + 1;
  }
}

} // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = FuzzBytes(data, size);
  CheckLine(input);
  const size_t max = size > 0 ? 16 + data[0] : 16;
  const uint8_t base = size > 1 ? data[1] & 0x0F : 7;
  CheckText(input, base);
  CheckSplits(input, max);
  CheckClient(input);
  return 0;
}
