// The files between the nodes and the link process that joins a table to an IRC channel: the table's outbox (the
// records of its lines, for the link to send), the link's alive lock on it, and the link's status for /W.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/messages.h"
#include "platform/files.h"

// The outbox of table T is semaphore path + "NatterIrc" + T + ".out": node message records (the 117-byte layout of
// EncodeNodeMessage), appended by the nodes and taken by the link under kMessageRecordsLock, as a message file is.
// The link creates it when it starts and removes it when it stops, so a node sends to it only while the table is
// linked. It holds at most kLinkOutboxMax records; a line past that is lost for IRC (the node logs it).
constexpr int kLinkOutboxMax = 500;
// While the link process runs it holds the exclusive lock on this byte of the outbox, far past any record and
// apart from kMessageRecordsLock; a second link for the same table finds it held and does not start.
constexpr uint64_t kLinkAliveLock = uint64_t{1} << 59;

std::string LinkOutboxFile(int table);
// The link's status, semaphore path + "NatterIrc" + T + ".sta": lines of text, written whole to a temporary file
// that then takes its place, so a reader sees one status or the next, never a part.
std::string LinkStatusFile(int table);

// A node's send of a table's records to its outbox: NoLink when the table has none (not linked; nothing was done),
// Queued, Full (kLinkOutboxMax records wait already), Locked (the lock stayed taken through a millisecond's tries).
enum class OutboxSend : uint8_t { NoLink, Queued, Full, Locked };
// Opens, appends at the last whole-record boundary in one write, closes. Never waits longer than the lock's tries.
OutboxSend SendToLinkOutbox(int table, const NodeMessage* records, int count);
// Whether a link process holds the table's alive lock now (tested, never taken).
bool LinkRunning(int table);

// The link's end of an outbox: the file, open from the link's start to its end with the alive lock held.
struct LinkOutbox {
  DosFile File;
  int Table = 0;
};
// Creates (or opens) the table's outbox and takes the alive lock: kDosOk, kDosLockViolation when another link holds
// it (the outbox is then closed again), or the DOS error of the open.
int OpenLinkOutbox(LinkOutbox& box, int table);
// The whole records waiting, in order, at most atMost of them, taken out of the outbox (the others move to its
// front); nothing when its lock stays taken through the tries (the next call finds them). A record torn by a node
// that was killed goes.
// When every record waiting is taken and sent is given, sent has them while the outbox is still locked, before it
// is emptied (emptying a file just written to can wait for the disk), and the call returns nothing.
std::vector<NodeMessage> TakeLinkOutbox(LinkOutbox& box, size_t atMost = SIZE_MAX,
                                        const std::function<void(const std::vector<NodeMessage>&)>& sent = {});
// The link's stop: the outbox is removed (under its lock, so that no node's append is in the middle of it) and
// closed, and the alive lock goes with it. With keep the file stays, with what waits in it.
void CloseLinkOutbox(LinkOutbox& box, bool keep = false);

// What the link tells /W. Texts are as the link knows them (UTF-8 from IRC); /W makes them fit.
constexpr uint8_t kLinkDown = 0, kLinkConnecting = 1, kLinkConnected = 2;
struct LinkStatus {
  std::string Server; // host:port
  bool Tls = false;
  std::string Channel;
  uint8_t State = kLinkDown;
  int64_t Since = 0;   // seconds since 1970: in this state since
  int64_t NextTry = 0; // down: the next connect at (0: none planned)
  std::string Why;     // down: why, in a few words
  int OnChannel = 0;   // nicks on the channel, the link's own among them
  std::vector<std::string> Nicks;
  uint64_t Sent = 0, Received = 0, Dropped = 0; // lines to IRC, lines from IRC, lines lost (queue full)
};
// The status as its file holds it: one "key value" line each, LF ended:
//   server <host:port> tls|plain
//   channel <name>
//   state connected|connecting|down <since> [<next try> <why...>]
//   on <count>
//   nicks <nick> <nick> ...
//   lines <sent> <received> <dropped>
std::string EncodeLinkStatus(const LinkStatus& status);
// False for text that is not a status (no server, channel or state line, a number that is not one, a control byte
// other than the line ends).
bool DecodeLinkStatus(std::string_view text, LinkStatus* status);
// Written whole (temporary file, then renamed in place); false when it could not be.
bool WriteLinkStatus(int table, const LinkStatus& status);
// False when the file is missing, unreadable or not a status.
bool ReadLinkStatus(int table, LinkStatus* status);
