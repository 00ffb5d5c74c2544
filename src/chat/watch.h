// Watching the other nodes through their liveness tokens: a node that died in the chat is taken out of the table
// with its departure announced, and this session gives its node up when a new process on the same node asks.
#pragma once

#include <cstdint>

// Ends the session, as on a lost carrier, when another process asks for this node; the node's entry and message
// file are then the new session's and are left alone.
void GiveUpNodeWhenAsked();
// Checks the nodes after this one in the watch ring up to the kWatchedLiveNodes-th live one, clears the entry of
// each whose process is gone (its token free and no heartbeat of another machine going on) and tells its table
// that it left.
void SweepDeadNodes();
// Both, and the own node's heartbeat, about once a second from the key wait (installed at start-up).
void WatchNodes();
// The join's wait for a process that still holds this node (installed at start-up): the caller and the log are
// told what the session waits for and, when the other process kept the node, that the session ends unjoined.
void ShowTakeOverWait(uint32_t waitMs);
[[noreturn]] void EndWithNodeKept(uint32_t waitMs);
// The door's checks in the shared-file layer's waits (installed at start-up): a turn of the carrier and key check,
// and the end of the session when the caller's time is up.
void ExchangeWaitKeyCheck();
void ExchangeWaitTimeCheck();
