// Liveness tokens and taking a node over, with the heartbeats that stand in where machines do not share locks. All
// locks are open-file-description locks on one descriptor of the online table kept open for the session: the
// table's own loads and saves open it again and close it, which drops none of these (classic POSIX locks would all
// go at the first close).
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

// Whether a session of another machine serves the own node, by the node's heartbeat (machine: that machine's id).
// With the token held, a record of another machine is that session (the lock crossed between the machines, so its
// holder lives); with the token free it is one only while its beat goes on, which is watched until it is known:
// where locks are not shared, every other machine's tokens look free.
bool HeldOnAnotherMachine(bool tokenFree, std::string* machine) {
  const int own = gExchange.OwnNode;
  Heartbeat h;
  if (!ReadHeartbeat(own, &h) || h.Beat == 0 || h.Machine.empty() || h.Machine == gExchange.Machine) return false;
  *machine = h.Machine;
  if (!tokenFree) return true;
  BeatWatch watch;
  const uint64_t start = ClockMillis();
  for (;;) {
    const BeatVerdict verdict = JudgeHeartbeat(watch, h, gExchange.Machine, ClockMillis());
    if (verdict != BeatVerdict::Watching) return verdict == BeatVerdict::Beating;
    // A record that keeps changing hands (torn reads, two writers) is no beat to wait on for ever.
    if (ClockMillis() - start >= 2 * kBeatStaleMs) return false;
    DoorInputReady();
    DelayMicros(100000); // a wait for another machine: real time even under a test's fake clock
    if (!ReadHeartbeat(own, &h)) return false;
  }
}

TokenResult HeldElsewhere(const std::string& machine) {
  if (gTakeOverHooks.Elsewhere) gTakeOverHooks.Elsewhere(machine);
  return TokenResult::Elsewhere;
}

} // namespace

TokenResult TakeNodeToken() {
  if (!OpenToken()) return TokenResult::NotTaken;
  const uint64_t token = kTokenBase + gExchange.OwnNode, claim = kClaimBase + gExchange.OwnNode;
  std::string machine;
  // A free token is taken only once no session of another machine beats on the node. It is not held during that
  // watch: a node here that saw it held beside the other machine's beat would take locks for shared with it.
  if (FileLockTest(gLiveness.Token, token, 1, true) == kDosOk && HeldOnAnotherMachine(true, &machine))
    return HeldElsewhere(machine);
  if (Lock(token)) {
    gLiveness.Held = gLiveness.Holds[gExchange.OwnNode] = true;
    StartHeartbeat();
    return TokenResult::Taken;
  }
  // Only this machine's process can be asked for the node: a claim would end another machine's session as well.
  if (HeldOnAnotherMachine(false, &machine)) return HeldElsewhere(machine);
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
  if (gLiveness.Held) {
    StartHeartbeat();
    return TokenResult::TakenOver;
  }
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
  const bool held =
      FileLockTest(gLiveness.Token, kTokenBase + static_cast<uint64_t>(node), 1, true) == kDosLockViolation;
  if (held) NoteNodeHeld(node);
  return held;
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
  ResetHeartbeats();
}
