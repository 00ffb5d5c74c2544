// Tables and table passwords. A table's password lives in its occupants' own entries, so a table stays closed
// while one occupant who has it sits there.
#include "chat/tables.h"

#include "chat/messages.h"
#include "chat/session.h"
#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"

namespace {

// The opener of a table may close it with a password; blank leaves it open.
void AskNewTablePassword(std::string& password) {
  DoorSetFore(11);
  DoorWrite(LanguageLine(kLineSetTablePassword));
  ReadField(password, 10);
  DoorWriteLn("");
}

} // namespace

uint8_t TableNumberOf(const std::string& text) {
  int32_t n = ChatNumber(text);
  return (n >= 1 && n <= 255) ? static_cast<uint8_t>(n) : 0;
}

bool CheckTablePassword(std::string& found, std::string& typed, uint8_t oldTable, uint8_t newTable) {
  for (int q = 1; q <= gExchange.TotNodes; ++q) {
    if (q == gExchange.OwnNode) continue;
    const OnlineEntry& e = gOnlineTable.Entry[q];
    if (e.Table == newTable && found.empty() && !e.TablePassword.empty()) found = e.TablePassword;
  }
  if (found.empty()) return true;
  DoorSetFore(12);
  DoorWrite(LanguageLine(kLineAskTablePassword));
  if (typed.empty()) ReadField(typed, 10);
  if (UpperText(typed) != UpperText(found)) {
    DoorSetFore(14);
    DoorWriteLn(LanguageLine(kLineBadTablePassword));
    OwnEntry().Table = oldTable;
    return false;
  }
  return true;
}

void ChooseTable() {
  DoorWriteLn("");
  DoorSetFore(12);
  DoorWrite(LanguageLine(kLineWhichTable));
  std::string answer = "1";
  ReadField(answer, 3);
  DoorWriteLn("");
  LoadOnlineTable();
  uint8_t table = TableNumberOf(answer);
  if (table == 0) table = 1;
  std::string found, typed;
  if (table != 1 && !CheckTablePassword(found, typed, 1, table)) {
    table = 1;
    found.clear();
  }
  if (table != 1 && typed.empty()) {
    AskNewTablePassword(found);
  }
  LoadOnlineTable();
  OwnEntry().TablePassword = CutText(found, 10);
  OwnEntry().Table = table;
  SaveOnlineTable();
}

void ChangeTable(const ChatLine& line) {
  const std::string& t = line.Text[0];
  uint8_t oldTable = OwnEntry().Table;
  std::string found, typed, text = std::to_string(oldTable);
  if (t.size() <= 2) {
    DoorSetFore(12);
    DoorWrite(LanguageLine(kLineWhichTable));
    ReadField(text, 3);
    DoorWriteLn("");
  } else if (t.find(' ') == std::string::npos) {
    text = t.substr(2, 3);
  } else {
    size_t blank = t.find(' ');
    text = t.substr(2, blank - 2);
    typed = PrintableOnly(t.substr(blank + 1, 10));
  }
  uint8_t newTable = TableNumberOf(text);
  if (newTable == 0 || newTable == oldTable) return;
  LoadOnlineTable();
  if (newTable != 1 && !CheckTablePassword(found, typed, oldTable, newTable)) return;
  DoorWriteLn("");
  Announce(kTableLeft);
  ShowIncoming();
  if (newTable != 1 && typed.empty()) {
    AskNewTablePassword(found);
  }
  LoadOnlineTable();
  OwnEntry().TablePassword = CutText(found, 10);
  OwnEntry().Table = newTable;
  SaveOnlineTable();
  Announce(kTableJoined);
}
