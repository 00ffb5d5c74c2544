// /P<node> text: a private message to one node, whatever table either caller sits at; on RemoteAccess systems a
// caller on the BBS outside the chat gets it as a RemoteAccess online message.
#include <algorithm>

#include "chat/commands.h"
#include "chat/messages.h"
#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/ansi_filter.h"
#include "doorkit/screen/text.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "remoteaccess/online_messages.h"
#include "remoteaccess/useron.h"
#include "sysop/log.h"

namespace {

// The typed first line without "/P" and the digits of the node number; a blank after them stays.
std::string WithoutCommand(std::string t) {
  t.erase(0, std::min<size_t>(3, t.size()));
  while (!t.empty() && IsDigit(t[0])) t.erase(0, 1);
  return t;
}

} // namespace

void SendRaMessage(int n) {
  OutgoingBatch& b = gOutgoingBatch;
  SendBatch(0); // the lines go to the activity log, the command with them, as typed lines do
  DoorWriteLn(LanguageLine(kLineRaMessageSent));
  // SendBatch has left only the ANSI subset in the lines.
  std::string lines[4] = {CutText(WithoutCommand(b.Slot[1].Text), 79), b.Slot[2].Text, b.Slot[3].Text,
                          b.Slot[4].Text};
  for (int i = 1; i < 4; ++i)
    if (b.Slot[i + 1].Kind != kChatLine) lines[i].clear();
  AppendRaText(n, PrivateMessageText(gExchange.OwnNode, OwnEntry().Name, lines));
}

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
    t = WithoutCommand(t);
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
    if (!DeliverRecords(n, records, count)) {
      // Lost on the way (the receiver's file stayed locked, or cannot be opened): the sender must not be told it
      // went. The language file has no line for this; it is said as the kit says its own notices.
      LogMissedDelivery(n);
      DoorSetFore(12);
      DoorWriteLn("Private Message NOT Sent: node " + std::to_string(n) + " could not take it, please try again.");
      return;
    }
    LogWrite("sent private message to node" + std::to_string(n) + ".", kLogChat);
    SendBatch(0);
    DoorWriteLn(LanguageLine(kLinePrivateSent));
    return;
  }
  if (gChatState.RaMode && n > 0) {
    // Not in the chat: perhaps on the BBS, where RemoteAccess can show it the message.
    NodeTexts unused;
    ReadUseronRecord(n, false, unused);
    const OnlineEntry& e = gOnlineTable.Entry[n];
    if (!e.Name.empty()) {
      DoorSetFore(12);
      if (e.Status != kStatusFree)
        DoorWriteLn(LanguageLine(kLineDoNotDisturb));
      else
        SendRaMessage(n);
      return;
    }
  }
  DoorSetFore(12);
  DoorWriteLn(LanguageLine(kLinePrivateNoTarget));
}
