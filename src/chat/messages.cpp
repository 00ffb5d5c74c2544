// Sending the outgoing batch and showing what arrived. The shared-file layer moves the records; here they get
// their announcement texts, their log lines and their colours.
#include "chat/messages.h"

#include "chat/exit.h"
#include "chat/session.h"
#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/ansi_filter.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "exchange/link_files.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "sysop/log.h"

namespace {

constexpr uint32_t kMakeWayMicros = 1000; // the sender's pause after a line went to other nodes

// What goes out together, in one append to each receiver: a typed line's screen lines, or one announcement.
struct OutgoingBatch {
  NodeMessage Slot[4];
  int Count = 0; // the records Slot[0..Count-1]
};

void LogBatch(const OutgoingBatch& batch) {
  if (!gChatState.LoggingOn) return;
  const std::string user = PrintableOnly(gDoorSession.UserFullName);
  std::string when = " on " + DateText() + " at " + TimeText();
  for (int i = 0; i < batch.Count; ++i) {
    const NodeMessage& m = batch.Slot[i];
    switch (m.Kind) {
      case kChatLine: LogWrite(m.Text, kLogChat); break;
      case kPrivateHeader: LogWrite(m.Text, kLogAction); break;
      case kEntered:
        LogWrite("[" + std::string(72, '-') + "]", kLogSession);
        LogWrite("    ----" + user + " entered Natter" + when, kLogSession);
        break;
      case kExited: LogWrite("    ----" + user + " exited Natter" + when, kLogSession); break;
      case kBooted: LogWrite("    ----" + user + " was booted from Natter" + when, kLogSession); break;
      default: break;
    }
  }
}

std::string AnnouncementText(uint8_t kind) {
  LanguageLineId line = (kind == kEntered || kind == kTableJoined) ? kLineAnnounceEntered
                        : (kind == kBooted)                        ? kLineAnnounceBooted
                                                                   : kLineAnnounceLeft;
  return CutText("*** " + OwnEntry().Name + LanguageLine(line) + "Natter #" + std::to_string(OwnEntry().Table) + " ***",
                 79);
}

// Sends the batch: the ANSI subset of its texts, to the addressed nodes at the sender's table, the sender, the log.
void SendBatch(OutgoingBatch& batch, int16_t target) {
  LoadOnlineTable();
  const int records = batch.Count;
  // Only the ANSI subset the receivers' interpreters carry out leaves this node, and reaches the log.
  for (int i = 0; i < records; ++i) batch.Slot[i].Text = AnsiSubsetOnly(batch.Slot[i].Text);
  const uint8_t table = OwnEntry().Table;
  auto addressed = [&](int c) {
    const OnlineEntry& e = gOnlineTable.Entry[c];
    return e.Status == kStatusInChat && (target == -1 || target == c) && (c == 0 || e.Table == table);
  };
  // The other nodes first, then the own file, then the log: the line is on its way to the others before this node
  // does anything for itself. Missed deliveries are logged after the batch, as they were when the log came first.
  const int own = gExchange.OwnNode;
  bool missed[256] = {};
  bool woke = false;
  int others[256];
  bool delivered[256] = {};
  int n = 0;
  for (int c = 1; c <= gExchange.TotNodes; ++c)
    if (c != own && addressed(c)) others[n++] = c;
  SendRecordsToNodes(others, n, batch.Slot, records, delivered);
  for (int i = 0; i < n; ++i) {
    missed[others[i]] = !delivered[i];
    woke = woke || delivered[i];
  }
  // A node the write woke may wait for this processor (the system tends to wake it here): it shows the line now,
  // and this node its own copy after.
  ProcessYield();
  if (own >= 1 && own <= gExchange.TotNodes && addressed(own)) missed[own] = !SendRecords(own, batch.Slot, records);
  // The table's IRC link, when it has one, after the nodes: every line and announcement of the table, none of the
  // lines for the log alone (a private message's copy). Its records carry the sender's name, announcements too.
  if (target == -1 && OwnEntry().Status == kStatusInChat) {
    NodeMessage named[4];
    for (int i = 0; i < records; ++i) {
      named[i] = batch.Slot[i];
      if (named[i].SenderName.empty()) named[i].SenderName = OwnEntry().Name;
    }
    SendToLink(table, named, records);
  }
  // Node 0 stands for the activity log: its file is opened and closed, and the batch goes to the log instead.
  if (addressed(0) && SendRecords(0, nullptr, 0)) LogBatch(batch);
  for (int c = 1; c <= gExchange.TotNodes; ++c)
    if (missed[c]) LogMissedDelivery(c);
  // The own file cannot be used (the semaphore directory is gone, say): the line reached nobody, and nothing will
  // reach this node. It ends, and tells its caller, unless it is on its way out already.
  const int ownFailure = gMessageFiles.Failure[own];
  const uint8_t kind = batch.Slot[0].Kind;
  if (missed[own] && MessageFileUnusable(ownFailure) && kind != kExited && kind != kBooted)
    EndOnSharedFile(ownFailure, "open", NodeMessageFile(own));
  // Then this node makes way. Where the system puts a woken process on its waker's processor (virtual machines
  // often do), the nodes woken here, and the programs that carry the line to their callers (a pseudo-terminal's
  // reader: the BBS's telnet or ssh server), would wait for this processor while this node showed its own copy;
  // that copy can wait a moment for them instead.
  if (woke) DelayMicros(kMakeWayMicros);
}

} // namespace

int LineRecords(const ChatLine& line, NodeMessage (&records)[4]) {
  const int count = line.Count < 4 ? line.Count : 4;
  for (int i = 0; i < 4; ++i) {
    NodeMessage& m = records[i];
    m = NodeMessage{};
    if (i >= count) continue;
    m.Kind = kChatLine;
    m.Text = line.Text[i];
    m.SenderName = OwnEntry().Name;
    m.Colour = OwnEntry().Colour;
  }
  return count;
}

void SendLine(const ChatLine& line, int16_t target) {
  OutgoingBatch batch;
  batch.Count = LineRecords(line, batch.Slot);
  SendBatch(batch, target);
}

void SendToLink(uint8_t table, const NodeMessage* records, int count) {
  const OutboxSend sent = SendToLinkOutbox(table, records, count);
  if (sent == OutboxSend::NoLink) return;
  uint32_t& lost = gChatState.LinkLinesLost;
  const std::string link =
      "    ####Node " + std::to_string(gExchange.OwnNode) + ": the IRC link of table " + std::to_string(table);
  if (sent == OutboxSend::Queued) {
    if (lost > 0 && gChatState.LoggingOn)
      LogWrite(link + " takes lines again; " + std::to_string(lost) + (lost == 1 ? " line was" : " lines were") +
                   " lost for IRC",
               kLogWarning);
    lost = 0;
    return;
  }
  if (lost++ == 0 && gChatState.LoggingOn)
    LogWrite(link +
                 (sent == OutboxSend::Full ? " takes no more lines (its outbox is full)"
                                           : " takes no lines (its outbox stays locked)") +
                 ": lines are lost for IRC",
             kLogWarning);
}

void LogMissedDelivery(int node) {
  if (!gChatState.LoggingOn) return;
  const int failure = node >= 0 && node < 256 ? gMessageFiles.Failure[node] : kDosOk;
  const std::string why = MessageFileUnusable(failure)
                              ? "its message file could not be opened (DOS error " + std::to_string(failure) + ")"
                              : "its message file stayed locked";
  LogWrite("    ####Node " + std::to_string(node) + " missed a message: " + why, kLogWarning);
}

void Announce(uint8_t kind) {
  OutgoingBatch batch;
  NodeMessage& m = batch.Slot[0];
  m.Kind = kind;
  m.Text = AnnouncementText(kind); // from the table as this node holds it, before the batch reloads it
  m.Colour = 0;
  batch.Count = 1;
  SendBatch(batch, -1);
}

bool ShowIncoming(bool tableCurrent) {
  std::vector<NodeMessage> records = ReadIncoming();
  if (records.empty()) {
    // A node that cannot read its own file hears nobody: it ends rather than going on deaf.
    const int failure = gMessageFiles.Failure[gExchange.OwnNode];
    if (MessageFileUnusable(failure)) EndOnSharedFile(failure, "open", NodeMessageFile(gExchange.OwnNode));
    return false;
  }
  DoorWrite("\b"); // back over the prompt
  if (!tableCurrent) LoadOnlineTable();
  const std::string separator = LanguageLine(kLineNameSeparator).substr(0, 4);
  for (NodeMessage& m : records) {
    // A record is outside input: another process may have written anything into the file.
    m.SenderName = PrintableOnly(m.SenderName);
    m.Text = AnsiSubsetOnly(m.Text);
    switch (m.Kind) {
      case kChatLine:
      case kPrivateHeader: {
        if (gChatSettings.NoEcho && m.SenderName == OwnEntry().Name) break;
        uint8_t c = (m.Colour >= 1 && m.Colour <= 7) ? m.Colour : 7;
        DoorSetFore(c);
        DoorWrite(m.SenderName + separator);
        DoorSetFore(ColourMapText(c));
        DoorWriteLn(m.Text);
        break;
      }
      case kEntered:
      case kExited:
      case kBooted:
      case kTableJoined:
      case kTableLeft:
        DoorSetFore(15);
        DoorWriteLn(m.Text);
        break;
      case kAction:
        DoorSetFore(13);
        DoorWriteLn(m.Text);
        break;
      default: break;
    }
  }
  DrawPrompt();
  // The caller has the lines now. Emptying the file waits for the idle loop, a few milliseconds on (IdleUntilKey):
  // the other nodes woken by the same line want the processors first, and the sender may still hold the lock (most
  // often the one whose write woke this node onto its processor). Until then the records stay, senders append
  // behind them, and a read never returns them twice.
  DoorFlushOutput();
  return true;
}
