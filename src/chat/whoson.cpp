// /W: every configured node, who is on it and at which table; the own table's password on the local screen.
#include "chat/commands.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "platform/console.h"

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
  (void)sysopView; // the BBS's own who's-on file is only read on RemoteAccess systems
  LoadOnlineTable();
  DoorSetFore(14);
  DoorWriteLn(Fit(LanguageLine(kLineWhoNode), 5) + " " + Fit(LanguageLine(kLineWhoName), 33) + " " +
              Fit(LanguageLine(kLineWhoStatus), 14));
  for (int n = 1; n <= gExchange.TotNodes; ++n) {
    const OnlineEntry& e = gOnlineTable.Entry[n];
    std::string status = CutText(LanguageLine(kLineStatusLineOpen), 20);
    if (e.Status == kStatusInChat)
      status = CutText(LanguageLine(kLineStatusIn) + " Natter #" + std::to_string(e.Table), 20);
    DoorSetFore(12);
    DoorWrite(" " + RightAligned(n, 2) + "   ");
    DoorSetFore(11);
    DoorWrite(Fit(PrintableOnly(e.Name), 34));
    DoorSetFore(9);
    DoorWriteLn(status);
  }
  const OnlineEntry& own = OwnEntry();
  if (own.Table > 1 && !own.TablePassword.empty())
    ConWriteLn(LanguageLine(kLineShowTablePassword) + ": " + own.TablePassword);
}
