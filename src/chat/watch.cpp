// A dead node's departure is announced by whichever node clears its entry first, as the node would have said it
// itself: to everyone in the chat at its table, and in the activity log.
#include "chat/watch.h"

#include "chat/messages.h"
#include "chat/settings.h"
#include "chat/shared_locks.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/text.h"
#include "exchange/heartbeat.h"
#include "exchange/liveness.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "platform/process.h"
#include "sysop/log.h"

void GiveUpNodeWhenAsked() {
  if (!NodeClaimedByOther()) return;
  gChatState.TakenOver = true;
  gDoorInput.CarrierDropped = true;
  ProgramEnd(0);
}

void SweepDeadNodes() {
  int ring[kOnlineEntries];
  const int count = WatchRing(gOnlineTable, gExchange.TotNodes, gExchange.OwnNode, ring);
  for (int i = 0, live = 0; i < count && live < kWatchedLiveNodes; ++i) {
    const int n = ring[i];
    if (NodeAlive(n)) {
      ++live;
      continue;
    }
    // A free token is the end of a node only where its heartbeat agrees: a session of another machine that still
    // beats is alive, and the directory's locks do not reach between the machines.
    Heartbeat seen;
    const BeatVerdict verdict = JudgeNodeHeartbeat(n, &seen);
    if (verdict != BeatVerdict::Stopped) {
      if (verdict == BeatVerdict::Beating) ReportUnsharedLocks(n, seen);
      ++live;
      continue;
    }
    OnlineEntry was;
    if (!ClearDeadNode(n, &was)) continue; // another node cleared it first, or it came back: on past it
    NodeMessage m;
    m.Kind = kExited;
    m.Text = CutText(
        "*** " + was.Name + LanguageLine(kLineAnnounceLeft) + "Natter #" + std::to_string(was.Table) + " ***", 79);
    for (int c = 1; c <= gExchange.TotNodes; ++c) {
      const OnlineEntry& e = gOnlineTable.Entry[c];
      if (e.Status == kStatusInChat && e.Table == was.Table && !SendRecords(c, &m, 1)) LogMissedDelivery(c);
    }
    m.SenderName = was.Name;
    SendToLink(was.Table, &m, 1);
    if (gChatState.LoggingOn)
      LogWrite("    ----" + was.Name + " left Natter without a word (node " + std::to_string(n) + ") on " + DateText() +
                   " at " + TimeText(),
               kLogSession);
  }
}

void WatchNodes() {
  GiveUpNodeWhenAsked();
  WriteHeartbeat();
  SweepDeadNodes();
}

namespace {

std::string SecondsText(uint32_t ms) { return std::to_string((ms + 999) / 1000) + " seconds"; }

} // namespace

void ExchangeWaitKeyCheck() { DoorInputReady(); }

void ExchangeWaitTimeCheck() {
  if (DoorTimeLeft() < 1) ProgramEnd(0);
}

void ShowTakeOverWait(uint32_t waitMs) {
  const std::string node = std::to_string(gExchange.OwnNode);
  DoorWriteLn("");
  DoorWriteLn("Node " + node + " is still in use by another session; waiting up to " + SecondsText(waitMs) +
              " for it...");
  LogWrite("    ####Node " + node + " is held by another process: waiting up to " + SecondsText(waitMs) +
               " for it to give the node up",
           kLogWarning);
}

void EndWithNodeKept(uint32_t waitMs) {
  const std::string node = std::to_string(gExchange.OwnNode);
  DoorWriteLn("Node " + node + " is still in use by another session, so Natter cannot start on it now.");
  DoorWriteLn("Please try again in a minute, or tell the sysop.");
  LogWrite("    ####Node " + node + " stayed held by another process for " + SecondsText(waitMs) +
               ": this session ends without joining",
           kLogWarning);
  DoorPause(2000); // time to read it before the board takes the screen back
  ProgramEnd(0);
}
