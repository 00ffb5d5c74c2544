// /W: every configured node, who is on it and at which table; on RemoteAccess systems also the callers on the BBS
// outside the chat, with their locations and activities; the own table's password on the local screen.
#include "chat/commands.h"
#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "exchange/link_files.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "irc/text.h"
#include "language/language.h"
#include "pc/console.h"
#include "platform/clock.h"
#include "remoteaccess/useron.h"

namespace {

std::string Fit(const std::string& text, size_t n) {
  std::string s = CutText(text, n);
  s.resize(n, ' ');
  return s;
}

std::string RightAligned(int n, size_t width) {
  std::string s = std::to_string(n);
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string ClockText(int64_t epochSeconds) {
  const ClockTime t = ClockLocalTimeOf(epochSeconds);
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return two(t.hour) + ":" + two(t.minute);
}

// A text of the link's status file (UTF-8, as IRC has it) is outside input: code page 437, printable characters
// only, and no longer than fits.
std::string Shown(const std::string& text, size_t n) { return CutText(PrintableOnly(Utf8ToCp437(text)), n); }

} // namespace

void ShowIrcLink(bool nicks) {
  const uint8_t table = OwnEntry().Table;
  LinkStatus s;
  const bool known = ReadLinkStatus(table, &s);
  const bool running = LinkRunning(table);
  if (!known && !running) return; // not linked
  DoorSetFore(14);
  if (!known) {
    DoorWriteLn(" IRC   this table is linked to IRC; no link state yet");
    return;
  }
  DoorWriteLn(Shown(" IRC   " + s.Channel + " on " + s.Server + (s.Tls ? " (TLS)" : ""), 79));
  DoorSetFore(9);
  std::string state;
  if (!running)
    state = "the link is not running";
  else if (s.State == kLinkConnected)
    state = "connected since " + ClockText(s.Since) + ", " + std::to_string(s.OnChannel) + " on the channel";
  else if (s.State == kLinkConnecting)
    state = "connecting since " + ClockText(s.Since);
  else
    state = "down since " + ClockText(s.Since) + (s.Why.empty() ? "" : ": " + s.Why) +
            (s.NextTry > 0 ? "; next try at " + ClockText(s.NextTry) : "");
  DoorWriteLn(Shown("      " + state, 79));
  if (!nicks || !running || s.State != kLinkConnected) return;
  DoorSetFore(11);
  std::string row = "      ";
  for (const std::string& nick : s.Nicks) {
    const std::string n = Shown(nick, 30);
    if (n.empty()) continue;
    if (row.size() + n.size() + 1 > 79) {
      DoorWriteLn(row);
      row = "      ";
    }
    row += (row.size() > 6 ? " " : "") + n;
  }
  if (row.size() > 6) DoorWriteLn(row);
}

void ShowWhosOn(bool sysopView) {
  const bool ra = gChatState.RaMode;
  LoadOnlineTable();
  DoorSetFore(14);
  std::string header = Fit(LanguageLine(kLineWhoNode), 5) + " " + Fit(LanguageLine(kLineWhoName), 33) + " ";
  if (ra) header += Fit(LanguageLine(kLineWhoLocation), 22) + " ";
  DoorWriteLn(header + Fit(LanguageLine(kLineWhoStatus), 14));
  for (int n = 1; n <= gExchange.TotNodes; ++n) {
    NodeTexts texts{CutText(LanguageLine(kLineStatusLineOpen), 20), ""};
    if (ra) ReadUseronRecord(n, sysopView, texts);
    const OnlineEntry& e = gOnlineTable.Entry[n];
    if (e.Status == kStatusInChat)
      texts.NodeStatusText = CutText(LanguageLine(kLineStatusIn) + " Natter #" + std::to_string(e.Table), 20);
    DoorSetFore(12);
    DoorWrite(" " + RightAligned(n, 2) + "   ");
    DoorSetFore(11);
    DoorWrite(Fit(PrintableOnly(e.Name), 34));
    if (ra) {
      DoorSetFore(10);
      DoorWrite(texts.NodeLocationText);
    }
    DoorSetFore(9);
    if (ra && texts.NodeLocationText.size() < 23) DoorWrite(std::string(23 - texts.NodeLocationText.size(), ' '));
    DoorWriteLn(texts.NodeStatusText);
  }
  const OnlineEntry& own = OwnEntry();
  if (own.Table > 1 && !own.TablePassword.empty())
    ConWriteLn(LanguageLine(kLineShowTablePassword) + ": " + own.TablePassword);
}
