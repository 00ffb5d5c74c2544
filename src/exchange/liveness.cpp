// Liveness tokens and taking a node over. All locks are open-file-description locks on one descriptor of the
// online table kept open for the session: the table's own loads and saves open it again and close it, which
// drops none of these (classic POSIX locks would all go at the first close).
#include "exchange/liveness.h"

#include <algorithm>

#include "exchange/shared_files.h"
#include "platform/clock.h"

LivenessState gLiveness;
TakeOverHooks gTakeOverHooks;

namespace {

bool OpenToken() {
  if (gLiveness.Token.fd >= 0) return true;
  return FileOpenKeptNoLink(gLiveness.Token, gExchange.OnlineFile) == kDosOk;
}

bool Lock(uint64_t at) { return FileLock(gLiveness.Token, at, 1, true) == kDosOk; }

} // namespace

TokenResult TakeNodeToken() {
  if (!OpenToken()) return TokenResult::NotTaken;
  const uint64_t token = kTokenBase + gExchange.OwnNode, claim = kClaimBase + gExchange.OwnNode;
  if (Lock(token)) {
    gLiveness.Held = gLiveness.Holds[gExchange.OwnNode] = true;
    return TokenResult::Taken;
  }
  if (gTakeOverHooks.Waiting) gTakeOverHooks.Waiting(kTakeOverWaitMs);
  bool claimed = false;
  // A wait for another process: real time even under a test's fake clock.
  const RetryPace pace{.pauseMs = 20, .realTime = true, .withinMs = kTakeOverWaitMs, .between = ExchangeKeyCheck};
  RetryShared(0, pace, [&] {
    if (!claimed) claimed = Lock(claim);
    if (!Lock(token)) return kDosLockViolation;
    gLiveness.Held = gLiveness.Holds[gExchange.OwnNode] = true;
    return kDosOk;
  });
  if (claimed) FileUnlock(gLiveness.Token, claim, 1);
  if (gLiveness.Held) return TokenResult::TakenOver;
  if (gTakeOverHooks.Kept) gTakeOverHooks.Kept(kTakeOverWaitMs);
  return TokenResult::Kept;
}

bool NodeClaimedByOther() {
  if (gLiveness.Token.fd < 0) return false;
  return FileLockTest(gLiveness.Token, kClaimBase + gExchange.OwnNode, 1, true) == kDosLockViolation;
}

int WatchRing(const OnlineTable& table, int totNodes, int own, int ring[kOnlineEntries]) {
  int count = 0;
  totNodes = std::min(totNodes, kOnlineEntries - 1);
  for (int i = 1; i <= totNodes; ++i) {
    int n = (std::max(own, 0) - 1 + i) % totNodes + 1;
    if (n != own && table.Entry[n].Status == kStatusInChat) ring[count++] = n;
  }
  return count;
}

bool NodeAlive(int node) {
  if (node < 1 || node >= kOnlineEntries) return false;
  if (gLiveness.Holds[node]) return true;
  if (!OpenToken()) return true; // nothing can be judged without the file
  return FileLockTest(gLiveness.Token, kTokenBase + static_cast<uint64_t>(node), 1, true) == kDosLockViolation;
}

bool ClearDeadNode(int node, OnlineEntry* was) {
  if (node < 1 || node >= kOnlineEntries || gLiveness.Holds[node]) return false;
  if (!OpenToken() || !Lock(kTokenBase + static_cast<uint64_t>(node))) return false;
  LoadOnlineTable();
  bool dead = gOnlineTable.Entry[node].Status == kStatusInChat;
  if (dead) {
    *was = gOnlineTable.Entry[node];
    gOnlineTable.Entry[node] = OnlineEntry{};
    dead = SaveOnlineTable();
  }
  FileUnlock(gLiveness.Token, kTokenBase + static_cast<uint64_t>(node), 1);
  return dead;
}

void DropNodeToken() {
  FileClose(gLiveness.Token);
  gLiveness = LivenessState{};
}
