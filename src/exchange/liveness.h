// Node liveness. While a node is in the chat its process holds a lock on byte 15360 + its node number of the
// online table file, past the table's data, so the file's format does not change. The system drops the lock when
// the process ends in any way (kill -9, a crash, power loss on the machine that held it), so a node whose entry
// says "in the chat" but whose token anybody can take is gone: the first node to notice clears its entry and
// announces the departure. A process started on a node number whose token a live process holds asks for the node
// with a second lock (byte 15616 + node); the old process sees the request at its next poll and ends without
// touching the node's entry or message file.
#pragma once

#include <cstdint>

#include "exchange/online_table.h"
#include "platform/files.h"

constexpr uint64_t kTokenBase = kOnlineTableSize;                 // + node: held while the node is in the chat
constexpr uint64_t kClaimBase = kOnlineTableSize + kOnlineEntries; // + node: held while a process asks for it
// How long a new process waits for the old one to give the node up before it goes on without the token.
constexpr uint32_t kTakeOverWaitMs = 5000;

struct LivenessState {
  DosFile Token;      // the table file, kept open for the locks while this process is in the chat
  bool Held = false;  // this process holds the own node's token
  // The tokens this process holds (one in the program; a test playing several nodes holds theirs): a lock the
  // process holds itself would always be granted to it again, so it never judges those nodes by them.
  bool Holds[kOnlineEntries] = {};
};
extern LivenessState gLiveness;

enum class TokenResult { Taken, TakenOver, NotTaken };
// Takes the own node's token. When a live process holds it, asks that process for the node and waits up to
// kTakeOverWaitMs (with the carrier watch) for it to end; NotTaken when it did not, or the table cannot be opened.
TokenResult TakeNodeToken();
// Whether another process asks for the own node.
bool NodeClaimedByOther();
// Node n's entry says it is in the chat: when no process holds n's token, the entry is cleared in the file and
// its content before clearing is given back (true). Only one node can clear a dead node's entry, so the
// departure is announced once.
bool ClearDeadNode(int node, OnlineEntry* was);
// Lets the token go (the file is closed).
void DropNodeToken();
