// The client answers each server line by its command; what it must send goes into its queue, what the link must
// know comes back as events.
#include "irc/client.h"

#include <algorithm>

#include "irc/text.h"

namespace {

using Events = std::vector<IrcEvent>;

// The bytes of the prefix a server puts before a line it passes on (":nick!user@host "), at their most.
constexpr size_t kUserMax = 10, kHostMax = 63;
constexpr size_t kCtcpArgumentMax = 64;
constexpr size_t kSaslChunk = 400;

void Send(IrcClient& c, std::string_view command, const std::vector<std::string>& params, bool urgent = false) {
  IrcQueuePushProtocol(c.SendQueue, IrcLine(command, params), urgent);
}

bool IsOwnChannel(const IrcClient& c, std::string_view name) { return SameNick(name, c.Config.Channel); }
bool IsSelf(const IrcClient& c, std::string_view nick) { return SameNick(nick, c.NickInUse); }

void SendJoin(IrcClient& c, uint64_t nowMs) {
  if (c.Config.ChannelKey.empty())
    Send(c, "JOIN", {c.Config.Channel});
  else
    Send(c, "JOIN", {c.Config.Channel, c.Config.ChannelKey});
  c.JoinAtMs = nowMs + kIrcJoinRetryMs; // tried again if it goes unanswered
}

// The nick of the nth try after the configured one: nick_, nick1, nick2, ..., within the length the configured nick
// already has or, for a short one, the length every server takes.
std::string OtherNick(const std::string& nick, int n) {
  const std::string suffix = n == 1 ? "_" : std::to_string(n - 1);
  const size_t room = std::max(kIrcNickLenMin, nick.size());
  std::string base = nick;
  if (base.size() + suffix.size() > room) base.resize(room > suffix.size() ? room - suffix.size() : 0);
  return base + suffix;
}

std::string Base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// Ends the connection from this side: the link closes it when it sees the LinkDown.
void GoDown(IrcClient& c, Events& events, uint64_t nowMs, const std::string& reason) {
  IrcClientDown(c, nowMs, reason);
  c.DownPending = true;
  events.push_back({IrcEventKind::LinkDown, "", reason, ""});
}

void EndCap(IrcClient& c) {
  if (!c.CapNegotiating) return;
  c.CapNegotiating = false;
  Send(c, "CAP", {"END"});
}

void RemoveName(IrcClient& c, std::string_view nick) {
  std::erase_if(c.Names, [&](const std::string& n) { return SameNick(n, nick); });
}

bool HasName(const IrcClient& c, std::string_view nick) {
  return std::any_of(c.Names.begin(), c.Names.end(), [&](const std::string& n) { return SameNick(n, nick); });
}

void AddName(IrcClient& c, std::string_view nick) {
  if (!HasName(c, nick)) c.Names.emplace_back(nick);
}

// Whether a capability list holds sasl (also as "sasl=PLAIN,...").
bool OffersSasl(std::string_view caps) {
  size_t at = 0;
  while (at < caps.size()) {
    size_t end = caps.find(' ', at);
    if (end == std::string_view::npos) end = caps.size();
    std::string_view cap = caps.substr(at, end - at);
    if (cap == "sasl" || cap.substr(0, 5) == "sasl=") return true;
    at = end + 1;
  }
  return false;
}

void OnCap(IrcClient& c, const IrcMessage& m, Events& events) {
  if (m.Params.size() < 3) return;
  const std::string& sub = m.Params[1];
  if (sub == "LS") {
    const bool more = m.Params.size() >= 4 && m.Params[2] == "*";
    c.CapsOffered += ' ' + m.Params.back();
    if (more) return;
    if (OffersSasl(c.CapsOffered)) {
      Send(c, "CAP", {"REQ", "sasl"});
    } else {
      events.push_back({IrcEventKind::Log, "", "the server offers no SASL: logging in without it", ""});
      EndCap(c);
    }
  } else if (sub == "ACK") {
    if (OffersSasl(m.Params.back()))
      Send(c, "AUTHENTICATE", {"PLAIN"});
    else
      EndCap(c);
  } else if (sub == "NAK") {
    events.push_back({IrcEventKind::Log, "", "the server refuses SASL: logging in without it", ""});
    EndCap(c);
  }
}

void SendSaslCredentials(IrcClient& c) {
  const IrcLinkConfig& cfg = c.Config;
  const std::string plain = cfg.SaslAccount + '\0' + cfg.SaslAccount + '\0' + cfg.SaslPassword;
  const std::string encoded = Base64(plain);
  for (size_t at = 0; at < encoded.size(); at += kSaslChunk) Send(c, "AUTHENTICATE", {encoded.substr(at, kSaslChunk)});
  if (encoded.size() % kSaslChunk == 0) Send(c, "AUTHENTICATE", {"+"});
}

// Another nick while logging in, or the login given up.
void TryOtherNick(IrcClient& c, Events& events, uint64_t nowMs, const std::string& why) {
  if (++c.NickTries > kIrcNickTriesMax) {
    GoDown(c, events, nowMs, "no nick free: " + why);
    return;
  }
  c.NickInUse = OtherNick(c.Config.Nick, c.NickTries);
  Send(c, "NICK", {c.NickInUse});
}

void OnWelcome(IrcClient& c, const IrcMessage& m, Events& events, uint64_t nowMs) {
  c.Phase = IrcPhase::Registered;
  if (!m.Params.empty()) c.NickInUse = m.Params[0];
  c.ServerName = m.Prefix;
  c.SendQueue.Paced = true;
  c.CapNegotiating = false;
  if (!SameNick(c.NickInUse, c.Config.Nick)) {
    events.push_back(
        {IrcEventKind::Log, c.NickInUse, "the nick " + c.Config.Nick + " is taken: using " + c.NickInUse, ""});
    c.RetakeNickAtMs = nowMs + kIrcRetakeNickMs;
  }
  SendJoin(c, nowMs);
}

// A CTCP request (text between the \x01) from nick, answered by NOTICE when it is one we answer and the last answer
// is long enough ago.
void AnswerCtcp(IrcClient& c, const std::string& nick, std::string_view request, uint64_t nowMs) {
  const size_t space = request.find(' ');
  const std::string_view command = request.substr(0, space);
  std::string answer;
  if (command == "VERSION") {
    answer = "VERSION " + c.Config.Version;
  } else if (command == "PING") {
    std::string argument(space == std::string_view::npos ? std::string_view() : request.substr(space + 1));
    std::erase_if(argument, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
    answer = "PING " + argument.substr(0, kCtcpArgumentMax);
  } else {
    return;
  }
  if (nowMs < c.CtcpNextMs) return;
  c.CtcpNextMs = nowMs + kIrcCtcpGapMs;
  Send(c, "NOTICE", {nick, "\x01" + answer + "\x01"});
}

void OnPrivmsg(IrcClient& c, const IrcMessage& m, Events& events, uint64_t nowMs) {
  if (m.Params.size() < 2) return;
  const std::string nick = NickOfPrefix(m.Prefix);
  const std::string& text = m.Params[1];
  const bool toChannel = IsOwnChannel(c, m.Params[0]);
  if (!text.empty() && text[0] == '\x01') {
    std::string_view ctcp(text);
    ctcp.remove_prefix(1);
    if (!ctcp.empty() && ctcp.back() == '\x01') ctcp.remove_suffix(1);
    if (toChannel && (ctcp.substr(0, 7) == "ACTION " || ctcp == "ACTION")) {
      ++c.LinesReceived;
      events.push_back({IrcEventKind::Action, nick, std::string(ctcp.substr(std::min<size_t>(7, ctcp.size()))), ""});
    } else if (toChannel || IsSelf(c, m.Params[0])) {
      AnswerCtcp(c, nick, ctcp, nowMs);
    }
    return;
  }
  if (toChannel && !text.empty()) {
    ++c.LinesReceived;
    events.push_back({IrcEventKind::Line, nick, text, ""});
  }
}

void OnJoin(IrcClient& c, const IrcMessage& m, Events& events, uint64_t nowMs) {
  if (m.Params.empty() || !IsOwnChannel(c, m.Params[0])) return;
  const std::string nick = NickOfPrefix(m.Prefix);
  if (IsSelf(c, nick)) {
    c.Phase = IrcPhase::Joined;
    c.JoinedAtMs = nowMs;
    c.JoinAtMs = 0;
    c.SendQueue.ChatHeld = false;
    AddName(c, c.NickInUse);
    events.push_back({IrcEventKind::LinkUp, c.NickInUse, c.ServerName, ""});
  } else {
    AddName(c, nick);
    events.push_back({IrcEventKind::Joined, nick, "", ""});
  }
}

// The link is out of the channel (kicked or parted by force): it waits, then joins again.
void OutOfChannel(IrcClient& c, uint64_t rejoinAtMs) {
  c.Phase = IrcPhase::Registered;
  c.SendQueue.ChatHeld = true;
  c.Names.clear();
  c.JoinAtMs = rejoinAtMs;
}

void OnNamesReply(IrcClient& c, const IrcMessage& m) {
  // 353 me = #channel :@op +voiced plain
  if (m.Params.size() < 4 || !IsOwnChannel(c, m.Params[2])) return;
  if (!c.NamesReading) c.NamesComing.clear();
  c.NamesReading = true;
  std::string_view names(m.Params[3]);
  size_t at = 0;
  while (at < names.size()) {
    size_t end = names.find(' ', at);
    if (end == std::string_view::npos) end = names.size();
    std::string_view name = names.substr(at, end - at);
    while (!name.empty() && std::string_view("~&@%+!").find(name[0]) != std::string_view::npos) name.remove_prefix(1);
    if (!name.empty()) c.NamesComing.emplace_back(name);
    at = end + 1;
  }
}

void OnNamesEnd(IrcClient& c, const IrcMessage& m) {
  if (m.Params.size() < 2 || !IsOwnChannel(c, m.Params[1])) return;
  if (c.NamesReading) c.Names = std::move(c.NamesComing);
  c.NamesComing.clear();
  c.NamesReading = false;
  if (c.Phase == IrcPhase::Joined) AddName(c, c.NickInUse);
}

// A nick's holder has gone: the configured nick is asked for again at once.
void NickFreed(IrcClient& c, std::string_view nick, uint64_t nowMs) {
  if (c.Phase != IrcPhase::Down && c.Phase != IrcPhase::Registering && SameNick(nick, c.Config.Nick) &&
      !SameNick(c.NickInUse, c.Config.Nick)) {
    Send(c, "NICK", {c.Config.Nick});
    c.RetakeNickAtMs = nowMs + kIrcRetakeNickMs;
  }
}

bool IsNumeric(const std::string& command, const char* const* list) {
  for (; *list; ++list)
    if (command == *list) return true;
  return false;
}

const char* const kJoinRefused[] = {"403", "405", "437", "471", "473", "474", "475", "476", "477", "479", nullptr};
const char* const kSaslFailed[] = {"902", "904", "905", "906", nullptr};

} // namespace

void IrcClientSetup(IrcClient& c, const IrcLinkConfig& cfg) { c.Config = cfg; }

void IrcClientStart(IrcClient& c, const IrcLinkConfig& cfg, uint64_t nowMs) {
  IrcClient fresh;
  fresh.Failures = c.Failures;
  fresh.NextTryMs = c.NextTryMs;
  fresh.JitterSeed = c.JitterSeed;
  fresh.DownReason = c.DownReason;
  fresh.LinesReceived = c.LinesReceived;
  fresh.SendQueue = std::move(c.SendQueue);
  c = std::move(fresh);
  IrcQueueReset(c.SendQueue);
  c.Config = cfg;
  c.Phase = IrcPhase::Registering;
  c.StartedMs = c.LastHeardMs = nowMs;
  c.NickInUse = cfg.Nick;
  if (!cfg.SaslAccount.empty()) {
    c.CapNegotiating = true;
    Send(c, "CAP", {"LS", "302"});
  }
  if (!cfg.ServerPassword.empty()) Send(c, "PASS", {cfg.ServerPassword});
  Send(c, "NICK", {cfg.Nick});
  Send(c, "USER", {"natter", "0", "*", cfg.Tag.empty() ? "Natter link" : "Natter link " + cfg.Tag});
}

std::vector<IrcEvent> IrcClientReceive(IrcClient& c, const IrcMessage& m, uint64_t nowMs) {
  Events events;
  if (c.Phase == IrcPhase::Down) return events;
  c.LastHeardMs = nowMs;
  c.PingSentMs = 0;
  const std::string& cmd = m.Command;
  const std::string last = m.Params.empty() ? std::string() : m.Params.back();
  if (cmd == "PING") {
    Send(c, "PONG", m.Params.empty() ? std::vector<std::string>{} : std::vector<std::string>{last}, true);
  } else if (cmd == "ERROR") {
    GoDown(c, events, nowMs, "the server closed the link: " + last);
  } else if (cmd == "CAP") {
    OnCap(c, m, events);
  } else if (cmd == "AUTHENTICATE") {
    if (last == "+") SendSaslCredentials(c);
  } else if (cmd == "903" || cmd == "907") {
    EndCap(c);
  } else if (IsNumeric(cmd, kSaslFailed)) {
    GoDown(c, events, nowMs, "SASL login refused: " + last);
  } else if (cmd == "001") {
    OnWelcome(c, m, events, nowMs);
  } else if (cmd == "433" || cmd == "436" || (cmd == "437" && m.Params.size() >= 2 && !IsOwnChannel(c, m.Params[1]))) {
    if (c.Phase == IrcPhase::Registering) TryOtherNick(c, events, nowMs, last);
  } else if (cmd == "432") {
    if (c.Phase != IrcPhase::Registering) {
      events.push_back({IrcEventKind::Log, "", "the server refuses the nick " + c.Config.Nick + ": " + last, ""});
    } else if (c.NickTries == 0) {
      GoDown(c, events, nowMs, "the server refuses the nick " + c.Config.Nick + ": " + last);
    } else {
      TryOtherNick(c, events, nowMs, last);
    }
  } else if (cmd == "464") {
    GoDown(c, events, nowMs, "the server refuses the password: " + last);
  } else if (cmd == "465") {
    GoDown(c, events, nowMs, "banned from the server: " + last);
  } else if (IsNumeric(cmd, kJoinRefused) && m.Params.size() >= 2 && IsOwnChannel(c, m.Params[1])) {
    events.push_back({IrcEventKind::Log, "", "cannot join " + c.Config.Channel + ": " + last, ""});
    c.JoinAtMs = nowMs + kIrcJoinRetryMs;
  } else if (cmd == "353") {
    OnNamesReply(c, m);
  } else if (cmd == "366") {
    OnNamesEnd(c, m);
  } else if (cmd == "JOIN") {
    OnJoin(c, m, events, nowMs);
  } else if (cmd == "PART") {
    if (m.Params.empty() || !IsOwnChannel(c, m.Params[0])) return events;
    const std::string nick = NickOfPrefix(m.Prefix);
    const std::string reason = m.Params.size() >= 2 ? m.Params[1] : "";
    if (IsSelf(c, nick)) {
      OutOfChannel(c, nowMs + kIrcRejoinMs);
      events.push_back({IrcEventKind::Log, "", "left " + c.Config.Channel + ": " + reason, ""});
    } else if (HasName(c, nick)) {
      RemoveName(c, nick);
      events.push_back({IrcEventKind::Left, nick, reason, ""});
    }
  } else if (cmd == "KICK") {
    if (m.Params.size() < 2 || !IsOwnChannel(c, m.Params[0])) return events;
    const std::string& victim = m.Params[1];
    const std::string reason = m.Params.size() >= 3 ? m.Params[2] : "";
    if (IsSelf(c, victim))
      OutOfChannel(c, nowMs + kIrcRejoinMs);
    else
      RemoveName(c, victim);
    events.push_back({IrcEventKind::Kicked, victim, reason, NickOfPrefix(m.Prefix)});
  } else if (cmd == "QUIT") {
    const std::string nick = NickOfPrefix(m.Prefix);
    if (HasName(c, nick) && !IsSelf(c, nick)) {
      RemoveName(c, nick);
      events.push_back({IrcEventKind::Quit, nick, last, ""});
    }
    NickFreed(c, nick, nowMs);
  } else if (cmd == "NICK") {
    if (m.Params.empty()) return events;
    const std::string nick = NickOfPrefix(m.Prefix);
    const std::string& to = m.Params[0];
    if (IsSelf(c, nick)) {
      RemoveName(c, nick);
      c.NickInUse = to;
      if (c.Phase == IrcPhase::Joined) AddName(c, to);
      if (SameNick(to, c.Config.Nick)) c.RetakeNickAtMs = 0;
    } else if (HasName(c, nick)) {
      RemoveName(c, nick);
      AddName(c, to);
      events.push_back({IrcEventKind::Renamed, nick, to, ""});
    }
    NickFreed(c, nick, nowMs);
  } else if (cmd == "PRIVMSG") {
    OnPrivmsg(c, m, events, nowMs);
  } else if (cmd == "NOTICE") {
    if (m.Params.size() >= 2 && IsOwnChannel(c, m.Params[0]) && !m.Params[1].empty() && m.Params[1][0] != '\x01')
      events.push_back({IrcEventKind::Notice, NickOfPrefix(m.Prefix), m.Params[1], ""});
  }
  return events;
}

std::vector<IrcEvent> IrcClientTick(IrcClient& c, uint64_t nowMs) {
  Events events;
  if (c.Phase == IrcPhase::Down) return events;
  if (c.Phase == IrcPhase::Registering && nowMs - c.StartedMs >= kIrcRegisterTimeoutMs) {
    GoDown(c, events, nowMs, "no welcome from the server in " + std::to_string(kIrcRegisterTimeoutMs / 1000) + " s");
    return events;
  }
  if (c.PingSentMs != 0 && nowMs - c.PingSentMs >= kIrcPingTimeoutMs) {
    GoDown(c, events, nowMs, "no answer from the server in " + std::to_string(kIrcPingTimeoutMs / 1000) + " s");
    return events;
  }
  if (c.PingSentMs == 0 && nowMs - c.LastHeardMs >= kIrcPingIdleMs) {
    Send(c, "PING", {c.ServerName.empty() ? c.Config.Host : c.ServerName}, true);
    c.PingSentMs = nowMs;
  }
  if (c.Phase == IrcPhase::Registered && c.JoinAtMs != 0 && nowMs >= c.JoinAtMs) SendJoin(c, nowMs);
  if (c.Phase != IrcPhase::Registering && c.RetakeNickAtMs != 0 && nowMs >= c.RetakeNickAtMs) {
    if (SameNick(c.NickInUse, c.Config.Nick)) {
      c.RetakeNickAtMs = 0;
    } else {
      Send(c, "NICK", {c.Config.Nick});
      c.RetakeNickAtMs = nowMs + kIrcRetakeNickMs;
    }
  }
  return events;
}

uint64_t IrcClientWaitMs(const IrcClient& c, uint64_t nowMs) {
  uint64_t wait = IrcQueueWaitMs(c.SendQueue, nowMs);
  auto due = [&](uint64_t atMs) {
    if (atMs != 0) wait = std::min(wait, atMs > nowMs ? atMs - nowMs : 0);
  };
  if (c.Phase == IrcPhase::Down) return wait;
  if (c.Phase == IrcPhase::Registering) due(c.StartedMs + kIrcRegisterTimeoutMs);
  if (c.PingSentMs != 0)
    due(c.PingSentMs + kIrcPingTimeoutMs);
  else
    due(c.LastHeardMs + kIrcPingIdleMs);
  if (c.Phase == IrcPhase::Registered) due(c.JoinAtMs);
  if (c.Phase != IrcPhase::Registering) due(c.RetakeNickAtMs);
  return wait;
}

void IrcClientSay(IrcClient& c, const std::string& utf8Text, bool action) { IrcClientSayFrom(c, "", utf8Text, action); }

void IrcClientSayFrom(IrcClient& c, std::string_view speaker, std::string_view utf8Text, bool action) {
  const IrcLinkConfig& cfg = c.Config;
  const size_t nick = std::max({kIrcNickLenMin, cfg.Nick.size(), c.NickInUse.size()});
  const size_t prefix = 1 + nick + 1 + kUserMax + 1 + kHostMax + 1;
  std::string lead;
  if (!speaker.empty()) lead = action ? std::string(speaker) + " " : "<" + std::string(speaker) + "> ";
  const std::string actionStart = action ? "\x01"
                                           "ACTION "
                                         : "",
                    actionEnd = action ? "\x01" : "";
  const size_t used = prefix + std::string_view("PRIVMSG  :").size() + cfg.Channel.size() + lead.size() +
                      actionStart.size() + actionEnd.size();
  const size_t room = used < kIrcLineMax - 2 ? kIrcLineMax - 2 - used : 0;
  for (const std::string& piece : SplitIrcText(utf8Text, room))
    IrcQueuePush(c.SendQueue, IrcLine("PRIVMSG", {cfg.Channel, actionStart + lead + piece + actionEnd}));
}

void IrcClientQuit(IrcClient& c, std::string_view reason) {
  if (c.Phase == IrcPhase::Down) return;
  Send(c, "QUIT", {std::string(reason)}, true);
}

void IrcClientDown(IrcClient& c, uint64_t nowMs, std::string_view reason) {
  if (c.DownPending) {
    c.DownPending = false;
    return;
  }
  if (c.Phase == IrcPhase::Joined && nowMs - c.JoinedAtMs >= kIrcStableMs) c.Failures = 0;
  ++c.Failures;
  c.NextTryMs = nowMs + IrcBackoffMs(c.Failures, c.JitterSeed);
  c.DownReason = std::string(reason);
  c.Phase = IrcPhase::Down;
  c.Names.clear();
  c.NamesComing.clear();
  c.NamesReading = false;
  c.PingSentMs = c.JoinAtMs = c.RetakeNickAtMs = 0;
  IrcQueueReset(c.SendQueue);
}

uint64_t IrcBackoffMs(int failures) {
  constexpr uint64_t kFirstMs = 2000, kMostMs = 300000;
  if (failures <= 0) return 0;
  if (failures > 20) return kMostMs;
  return std::min(kFirstMs << (failures - 1), kMostMs);
}

uint64_t IrcBackoffMs(int failures, uint64_t seed) {
  const uint64_t base = IrcBackoffMs(failures);
  // splitmix64 of the seed and the count: the same link spreads the same way, two links differently.
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(failures + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return base + (base > 0 ? z % (base / 4 + 1) : 0);
}

bool IrcPeerLine(const std::vector<std::string>& peers, const IrcEvent& e, std::string* speaker, std::string* text) {
  if (e.Kind != IrcEventKind::Line && e.Kind != IrcEventKind::Action) return false;
  if (std::none_of(peers.begin(), peers.end(), [&](const std::string& p) { return SameNick(p, e.Nick); })) return false;
  const std::string& t = e.Text;
  size_t nameEnd = 0, textStart = 0;
  if (e.Kind == IrcEventKind::Line) {
    if (t.size() < 3 || t[0] != '<') return false;
    const size_t close = t.find("> ");
    if (close == std::string::npos || close < 2) return false;
    *speaker = t.substr(1, close - 1);
    *text = t.substr(close + 2);
    return true;
  }
  // An action: the speaker's name runs to the end of the word holding its '@'.
  const size_t at = t.find('@');
  if (at == std::string::npos || at == 0) return false;
  nameEnd = t.find(' ', at);
  if (nameEnd == std::string::npos)
    nameEnd = t.size(), textStart = t.size();
  else
    textStart = nameEnd + 1;
  *speaker = t.substr(0, nameEnd);
  *text = t.substr(textStart);
  return true;
}
