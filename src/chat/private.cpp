// /P<node> text: a private message to one node, whatever table either caller sits at.
#include "chat/commands.h"
#include "chat/messages.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/ansi_filter.h"
#include "doorkit/screen/text.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "sysop/log.h"

void SendPrivate() {
  OutgoingBatch& b = gOutgoingBatch;
  std::string& t = b.Slot[1].Text;
  int n = 0;
  if (t.size() >= 3 && IsDigit(t[2])) {
    n = t[2] - '0';
    if (t.size() >= 4 && IsDigit(t[3]) && n >= 1 && n <= 9) {
      n = n * 10 + (t[3] - '0');
      if (t.size() >= 5 && IsDigit(t[4]) && n >= 1 && n <= 99) n = n * 10 + (t[4] - '0');
    }
  } else {
    DoorSetFore(12);
    DoorWriteLn(LanguageLine(kLinePrivateNoTarget));
    return;
  }
  if (n > gExchange.TotNodes) n = 0;
  if (n > 0 && gOnlineTable.Entry[n].Status == kStatusInChat) {
    t.erase(0, 3);
    while (!t.empty() && IsDigit(t[0])) t.erase(0, 1);
    const OnlineEntry& own = OwnEntry();
    NodeMessage& header = b.Slot[5];
    header.Text = CutText("*** " + own.Name + " " + LanguageLine(kLinePrivateWhispered), 79);
    header.Kind = kPrivateHeader;
    header.Colour = own.Colour;
    header.SenderName = own.Name;
    NodeMessage records[5] = {header};
    int count = 1;
    for (int i = 1; i <= 4; ++i) {
      if (b.Slot[i].Kind != kChatLine) continue;
      records[count] = b.Slot[i];
      records[count++].Text = AnsiSubsetOnly(b.Slot[i].Text);
    }
    if (!DeliverRecords(n, records, count)) LogMissedDelivery(n);
    LogWrite("sent private message to node" + std::to_string(n) + ".", kLogChat);
    SendBatch(0);
    DoorWriteLn(LanguageLine(kLinePrivateSent));
    return;
  }
  DoorSetFore(12);
  DoorWriteLn(LanguageLine(kLinePrivateNoTarget));
}
