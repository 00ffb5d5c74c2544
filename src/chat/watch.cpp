// A dead node's departure is announced by whichever node clears its entry first, as the node would have said it
// itself: to everyone in the chat at its table, and in the activity log.
#include "chat/watch.h"

#include "chat/messages.h"
#include "chat/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/screen/text.h"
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
  for (int n = 1; n <= gExchange.TotNodes; ++n) {
    if (n == gExchange.OwnNode || gOnlineTable.Entry[n].Status != kStatusInChat) continue;
    OnlineEntry was;
    if (!ClearDeadNode(n, &was)) continue;
    NodeMessage m;
    m.Kind = kExited;
    m.Text = CutText("*** " + was.Name + LanguageLine(kLineAnnounceLeft) + "Natter #" + std::to_string(was.Table) +
                         " ***",
                     79);
    for (int c = 1; c <= gExchange.TotNodes; ++c) {
      const OnlineEntry& e = gOnlineTable.Entry[c];
      if (e.Status == kStatusInChat && e.Table == was.Table && !SendRecords(c, &m, 1)) LogMissedDelivery(c);
    }
    if (gChatState.LoggingOn)
      LogWrite("    ----" + was.Name + " left Natter without a word (node " + std::to_string(n) + ") on " + DateText() +
                   " at " + TimeText(),
               kLogSession);
  }
}

void WatchNodes() {
  GiveUpNodeWhenAsked();
  SweepDeadNodes();
}
