// The node message files: 117-byte records appended by senders to each receiver's file, read and emptied by the
// owner. This layer only moves records; what they say and how they look is the chat's business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

constexpr uint32_t kMessageSize = 117;
constexpr int kShowAtMost = 100; // records taken by one poll; the rest wait for the next
// Every access to a message file, a sender's append or the owner's reading and emptying, holds the exclusive lock
// on this byte, far past any data, for the moment of the access.
constexpr uint64_t kMessageRecordsLock = uint64_t{1} << 60;

enum MessageKind : uint8_t {
  kKindNone = 0,
  kChatLine = 1,
  kPrivateHeader = 2,
  kEntered = 3,
  kExited = 4,
  kBooted = 5,
  kAction = 6,
  kTableJoined = 7,
  kTableLeft = 8,
};

struct NodeMessage {
  std::string SenderName; // at most 34
  uint8_t Kind = 0;
  uint8_t Colour = 0;
  std::string Text; // at most 79
};

// The message files this node has open: its own and those it sends to, kept open between lines; the records at
// the front of the own file that were read and not yet removed; whether the own file is on a local disk (-1: not
// yet known), where it is read without the lock. The files of other nodes kept open at once stay within KeptAtMost
// (-1: not yet set, then taken from the descriptor limit): the least recently used one is closed to open another,
// and with none kept each delivery opens and closes its file. UsedAt: the turn of each file's last use.
struct MessageFiles {
  DosFile Open[256];
  uint32_t Unremoved = 0;
  int8_t OwnLocal = -1;
  int64_t LookedEmptyAtNs = 0; // when the last look found the own file empty (real time, to set beside its stamp)
  int KeptAtMost = -1;
  uint64_t UsedAt[256] = {};
  uint64_t Uses = 0;
  // Why the last delivery to a node, or the last read of the own file, failed: kDosOk when it did not,
  // kDosLockViolation when another process kept the lock through the tries, else the DOS error of the open (see
  // MessageFileUnusable).
  int Failure[256] = {};
};
extern MessageFiles gMessageFiles;
void CloseMessageFiles();

// Whether a failed access of a message file (its DOS error) says the file cannot be used at all: it or the shared
// directory is gone, not writable, full or not a file. A lock held by another process, a sharing refusal or this
// process's own lack of descriptors (DOS error 4) pass; these do not.
bool MessageFileUnusable(int code);

void EncodeNodeMessage(const NodeMessage& m, uint8_t* out);
NodeMessage DecodeNodeMessage(const uint8_t* in);

// Message files are never opened through a symbolic link: a link planted in a node's place is refused.

// Appends count records to node's message file in one write, creating the file when it is missing; tried
// TOTNODES x 50 + 1 times, fewer when an open fails as MessageFileUnusable. False when every try failed: the
// records are then lost for that node, and Failure[node] says why. With count 0 the
// file is only opened and closed, as a send to the log pseudo-node does.
bool SendRecords(int node, const NodeMessage* records, int count);
// The same records to each of n nodes in turn: on a local disk each lock taken at the first try is kept until the
// last write is done (up to 64 at a time), so the last node's write comes sooner; a node that must be waited for
// (its lock held, its file not open yet) releases them all first, so no sender ever waits while it holds a lock.
// Off a local disk, where the owner reads under the lock and every lock call is a round trip to the file server,
// each lock goes right after its write, so that each receiver can read its line while the next one is written.
// delivered[i]: whether nodes[i] got the records; when false they are lost for it.
void SendRecordsToNodes(const int* nodes, int n, const NodeMessage* records, int count, bool* delivered);
// The same for a private message or an action, with the carrier and inactivity watch in each try.
// False when every try failed: the records are then lost for that node.
bool DeliverRecords(int node, const NodeMessage* records, int count);
// Reads the own message file: up to kShowAtMost records, in file order, which on a local disk stay in the file until
// RemoveIncoming; elsewhere they are removed under the lock of the read. On a local disk the read takes no lock;
// elsewhere it takes the lock, and comes back empty when
// the file stays locked through its tries (TOTNODES x 30, 10 ms apart; one when TOTNODES is 0), as when the file
// holds no record. An open that fails as MessageFileUnusable ends the tries at once; Failure[own node] says why. Records read before and not yet removed are removed first (under the lock), never read twice.
std::vector<NodeMessage> ReadIncoming();
// Off a local disk, the look before a locked read: whether the own file may hold records, from the size of the open
// file without the lock (one fstat). Nothing is read this way, so no record can be torn; an append the look misses
// is found by the next one. True also while records read are still to be removed, or when the size cannot be had.
bool IncomingMayWait();
// Whether the last look that found the own file empty missed records: the file holds records by its size under the
// lock, taken at the first try, and was last changed before that look (with kLookRaceSlackNs for the writer's clock).
// Records changed after it came from a sender that appended between the look and the lock, which the look could not
// see. False too when the lock is held (a sender is at it, which tells nothing either way). For checking the looks
// against the locked reads.
bool IncomingMissedByLook();
constexpr int64_t kLookRaceSlackNs = 50000000;
// Removes the records the last ReadIncoming read, in the tries of a read; records that came since, and those
// beyond the first kShowAtMost, move to the front of the file. False when they are still there (the file stayed
// locked): the next call or ReadIncoming removes them.
bool RemoveIncoming();
// Both at once: reads and empties.
std::vector<NodeMessage> TakeIncoming();
