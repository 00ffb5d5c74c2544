// The send queue of one IRC connection, kept within the servers' flood limits.
//
// The pace is RFC 1459's message timer: every line moves a clock 2 s on from the later of itself and now, and a line
// may go while the clock stays at most 10 s ahead of now: a burst of five lines, then one every 2 s. That is within
// every common server's limit: ngIRCd takes 3 commands a second, throttles past 256 bytes a second, and closes a
// connection only when 2048 bytes wait unread; Solanum (Libera.Chat) takes a burst of 5 and then 2 lines a second,
// closing at 20 lines waiting; IRCnet's servers keep RFC 1459's timer itself. A chat line typed at chat pace goes at
// once. Before registration ends the few lines of the login go unpaced. A sysop whose server allows more (a server
// of the BBS's own, a link exempted from its limits) may shorten the 2 s: the burst stays five lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

constexpr uint64_t kIrcLinePenaltyMs = 2000;
constexpr uint64_t kIrcPenaltyWindowMs = 10000;
// Chat lines that may wait (a link down keeps them for when it is back) and the link's own commands.
constexpr size_t kIrcQueueMax = 200;
constexpr size_t kIrcProtocolMax = 64;
// IrcQueueWaitMs when nothing waits that could go.
constexpr uint64_t kIrcNoWait = UINT64_MAX;

struct IrcSendQueue {
  std::deque<std::string> Protocol; // the link's own commands (login, PONG, JOIN, replies), before any chat line
  std::deque<std::string> Chat;     // lines to the channel, in order
  bool ChatHeld = true;             // the channel is not joined: chat lines wait
  bool Paced = false;               // registration is over: the clock counts
  uint64_t ClockMs = 0;             // the message timer
  uint64_t LinePenaltyMs = kIrcLinePenaltyMs; // what a line moves it on; the window is five of them
  uint64_t Sent = 0;                          // chat lines handed out to be sent
  uint64_t Dropped = 0;                       // chat lines refused because the queue was full
  uint64_t ProtocolDropped = 0;               // own commands refused because their queue was full
};

// A chat line to the channel, CR LF ended; false (and Dropped counted) when kIrcQueueMax wait already.
bool IrcQueuePush(IrcSendQueue& q, std::string line);
// One of the link's own commands; urgent ones (PONG) go ahead of the others. False when kIrcProtocolMax wait.
bool IrcQueuePushProtocol(IrcSendQueue& q, std::string line, bool urgent = false);
// A line that may go now, counted on the clock; none when the clock or a held channel says wait.
std::optional<std::string> IrcQueueNext(IrcSendQueue& q, uint64_t nowMs);
// How long until the next line may go: 0 when one may go now, kIrcNoWait when none waits that could.
uint64_t IrcQueueWaitMs(const IrcSendQueue& q, uint64_t nowMs);
// The connection is gone: the own commands are dropped (the next login starts anew), the chat lines stay, held.
void IrcQueueReset(IrcSendQueue& q);
