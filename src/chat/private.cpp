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

void SendRaMessage(int n, const ChatLine& line) {
  SendLine(line, 0); // the lines go to the activity log, the command with them, as typed lines do
  DoorWriteLn(LanguageLine(kLineRaMessageSent));
  // Only the ANSI subset leaves the node, as in the log.
  std::string lines[4];
  for (int i = 0; i < 4; ++i)
    if (i < line.Count) lines[i] = AnsiSubsetOnly(line.Text[i]);
  lines[0] = CutText(WithoutCommand(lines[0]), 79);
  AppendRaText(n, PrivateMessageText(gExchange.OwnNode, OwnEntry().Name, lines));
}

void SendPrivate(const ChatLine& line) {
  const std::string& t = line.Text[0];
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
    // The message: a header, then the typed lines, the first without the command.
    ChatLine message = line;
    message.Text[0] = WithoutCommand(t);
    const OnlineEntry& own = OwnEntry();
    NodeMessage records[5];
    NodeMessage& header = records[0];
    header.Text = CutText("*** " + own.Name + " " + LanguageLine(kLinePrivateWhispered), 79);
    header.Kind = kPrivateHeader;
    header.Colour = own.Colour;
    header.SenderName = own.Name;
    NodeMessage lines[4];
    const int typed = LineRecords(message, lines);
    for (int i = 0; i < typed; ++i) {
      records[1 + i] = lines[i];
      records[1 + i].Text = AnsiSubsetOnly(lines[i].Text);
    }
    const int count = 1 + typed;
    if (!DeliverRecords(n, records, count)) {
      // Lost on the way (the receiver's file stayed locked, or cannot be opened): the sender must not be told it
      // went. The language file has no line for this; it is said as the kit says its own notices.
      LogMissedDelivery(n);
      DoorSetFore(12);
      DoorWriteLn("Private Message NOT Sent: node " + std::to_string(n) + " could not take it, please try again.");
      return;
    }
    LogWrite("sent private message to node" + std::to_string(n) + ".", kLogChat);
    SendLine(message, 0);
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
        SendRaMessage(n, line);
      return;
    }
  }
  DoorSetFore(12);
  DoorWriteLn(LanguageLine(kLinePrivateNoTarget));
}
