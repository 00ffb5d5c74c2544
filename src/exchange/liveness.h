// Node liveness. While a node is in the chat its process holds a lock on byte 15360 + its node number of the
// online table file, past the table's data, so the file's format does not change. The system drops the lock when
// the process ends in any way (kill -9, a crash, power loss on the machine that held it), so a node whose entry
// says "in the chat" but whose token anybody can take is gone: the first node to notice clears its entry and
// announces the departure. A process started on a node number whose token a live process holds asks for the node
// with a second lock (byte 15616 + node); the old process sees the request at its next poll and ends without
// touching the node's entry or message file. A process that cannot run (stopped, frozen, stuck on a file system)
// cannot give the node up: the new one waits a while, then ends without ever serving the node, so that one node
// is always served by one process. A node held by a session of another machine (its heartbeat, exchange/heartbeat.h,
// names that machine) is never asked for: the new process ends unjoined at once. Only a session's own machine can
// take a node over, and there only the node's own new session.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/heartbeat.h"
#include "exchange/online_table.h"
#include "platform/files.h"

constexpr uint64_t kTokenBase = kOnlineTableSize;                  // + node: held while the node is in the chat
constexpr uint64_t kClaimBase = kOnlineTableSize + kOnlineEntries; // + node: held while a process asks for it
// How long a new process waits for the old one to give the node up before it ends unjoined. A running process
// lets go within about a second; the rest is for a machine under load.
constexpr uint32_t kTakeOverWaitMs = 10000;

struct LivenessState {
  DosFile Token;     // the table file, kept open for the locks while this process is in the chat
  bool Held = false; // this process holds the own node's token
  // The tokens this process holds (one in the program; a test playing several nodes holds theirs): a lock the
  // process holds itself would always be granted to it again, so it never judges those nodes by them.
  bool Holds[kOnlineEntries] = {};
};
extern LivenessState gLiveness;

// What the session does about a wait for the node's old process, handed in by the chat: Waiting is told once,
// when the wait begins, and Kept when it ended with the token still held by the other process (it ends the
// program there; without it, TakeNodeToken returns Kept).
struct TakeOverHooks {
  void (*Waiting)(uint32_t waitMs) = nullptr;
  void (*Kept)(uint32_t waitMs) = nullptr;
  // A session of another machine serves the node (it ends the program there too); machine: that machine's id.
  void (*Elsewhere)(const std::string& machine) = nullptr;
};
extern TakeOverHooks gTakeOverHooks;

// Taken: the token was free. TakenOver: the old process gave the node up. NotTaken: the table cannot be opened.
// Kept: another process held the token for the whole wait; the node is not this process's to serve. Elsewhere: a
// session on another machine serves the node.
enum class TokenResult { Taken, TakenOver, NotTaken, Kept, Elsewhere };
// Takes the own node's token and starts the node's heartbeat. When a live process of this machine holds it, asks
// that process for the node and waits up to kTakeOverWaitMs (with the carrier watch) for it to end. When the node's
// heartbeat names another machine, a held token ends the try at once; a free one is trusted only once that
// heartbeat has stopped (up to about kBeatStaleMs), since a directory whose locks are not shared shows every other
// machine's tokens free.
TokenResult TakeNodeToken();
// Whether another process asks for the own node.
bool NodeClaimedByOther();
// How many live nodes each node watches: the next ones in the chat after it in ring order of node numbers, so the
// whole table makes a few token tries a second per node however big it is (every node trying every other's grew
// faster than the square of the table). Each node in the chat is then watched by the live nodes before it, up to
// this many: one that does not watch for a while (stopped, in a DOS shell, stuck on a file system) leaves nobody
// unwatched. A dead node does not count: the watch clears it and goes on past it, so a node whose watcher died
// with it is cleared by the watcher's own watcher.
constexpr int kWatchedLiveNodes = 3;
// The nodes other than `own` whose entries in `table` say they are in the chat, in ring order: own + 1 up to
// totNodes, then 1 up to own - 1. Returns how many were put into ring.
int WatchRing(const OnlineTable& table, int totNodes, int own, int ring[kOnlineEntries]);
// Whether a process holds node n's token (this process's own tokens included).
bool NodeAlive(int node);
// A node whose token is free is judged by its heartbeat before it is cleared (JudgeNodeHeartbeat): only nodes the
// watch is about to clear are, so a table of any size reads a few heartbeats a second at most. NodeAlive tells the
// heartbeats of a node whose token is held (NoteNodeHeld), which read its record once or twice to learn whether
// its machine shares locks with this one.
// Node n's entry says it is in the chat: when no process holds n's token, the entry is cleared in the file and
// its content before clearing is given back (true). Only one node can clear a dead node's entry, so the
// departure is announced once.
bool ClearDeadNode(int node, OnlineEntry* was);
// Lets the token go (the file is closed) and ends the heartbeat's writes, leaving its record as it is.
void DropNodeToken();
