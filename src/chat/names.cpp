// ChooseName: names are compared without regard to case with every other node's entry.
#include "chat/names.h"

#include "chat/session.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"

void ChooseName(const ChatLine& line) {
  const int self = gExchange.OwnNode;
  const std::string& t = line.Text[0];
  bool fromCommand = t.size() > 3;
  for (;;) {
    std::string wanted;
    if (fromCommand) {
      wanted = PrintableOnly(t.substr(2, 13));
    } else {
      DoorSetFore(12);
      DoorWrite(LanguageLine(kLineNewName));
      wanted = CutText(gOnlineTable.Entry[self].Name, 13);
      ReadField(wanted, 13);
    }
    LoadOnlineTable();
    int taken = 0;
    if (!wanted.empty())
      for (int q = 1; q <= gExchange.TotNodes; ++q)
        if (q != self && UpperText(wanted) == UpperText(gOnlineTable.Entry[q].Name)) taken = q;
    if (taken == 0) {
      if (!wanted.empty()) gOnlineTable.Entry[self].Name = CutText(wanted, 34);
      SaveOnlineTable();
      DoorWriteLn("");
      return;
    }
    DoorSetFore(11);
    DoorWriteLn("");
    DoorWrite(LanguageLine(kLineNameTaken) + " " + std::to_string(taken) + "!  ");
    DoorWrite(LanguageLine(kLinePressEnter) + ": ");
    DoorReadKey();
    DoorWriteLn("");
    fromCommand = false;
  }
}
