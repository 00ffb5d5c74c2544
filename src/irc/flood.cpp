// The queue's clock: a line goes when sending it keeps the clock within the window.
#include "irc/flood.h"

#include <algorithm>

namespace {

bool HasSendable(const IrcSendQueue& q) { return !q.Protocol.empty() || (!q.ChatHeld && !q.Chat.empty()); }

// How long from now until the clock lets one more line go.
uint64_t ClockWaitMs(const IrcSendQueue& q, uint64_t nowMs) {
  if (!q.Paced) return 0;
  const uint64_t window = q.LinePenaltyMs * (kIrcPenaltyWindowMs / kIrcLinePenaltyMs);
  const uint64_t after = std::max(q.ClockMs, nowMs) + q.LinePenaltyMs;
  return after > nowMs + window ? after - (nowMs + window) : 0;
}

} // namespace

bool IrcQueuePush(IrcSendQueue& q, std::string line) {
  if (q.Chat.size() >= kIrcQueueMax) {
    ++q.Dropped;
    return false;
  }
  q.Chat.push_back(std::move(line));
  return true;
}

bool IrcQueuePushProtocol(IrcSendQueue& q, std::string line, bool urgent) {
  if (q.Protocol.size() >= kIrcProtocolMax) {
    ++q.ProtocolDropped;
    return false;
  }
  if (urgent)
    q.Protocol.push_front(std::move(line));
  else
    q.Protocol.push_back(std::move(line));
  return true;
}

std::optional<std::string> IrcQueueNext(IrcSendQueue& q, uint64_t nowMs) {
  if (!HasSendable(q) || ClockWaitMs(q, nowMs) > 0) return std::nullopt;
  if (q.Paced) q.ClockMs = std::max(q.ClockMs, nowMs) + q.LinePenaltyMs;
  std::string line;
  if (!q.Protocol.empty()) {
    line = std::move(q.Protocol.front());
    q.Protocol.pop_front();
  } else {
    line = std::move(q.Chat.front());
    q.Chat.pop_front();
    ++q.Sent;
  }
  return line;
}

uint64_t IrcQueueWaitMs(const IrcSendQueue& q, uint64_t nowMs) {
  return HasSendable(q) ? ClockWaitMs(q, nowMs) : kIrcNoWait;
}

void IrcQueueReset(IrcSendQueue& q) {
  q.Protocol.clear();
  q.ChatHeld = true;
  q.Paced = false;
  q.ClockMs = 0;
}
