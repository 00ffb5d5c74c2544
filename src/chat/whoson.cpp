// /W: every configured node, who is on it and at which table; on RemoteAccess systems also the callers on the BBS
// outside the chat, with their locations and activities; the own table's password on the local screen.
#include "chat/commands.h"
#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "pc/console.h"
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

} // namespace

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
