// What the chat says through the message files: the outgoing batch of typed lines and announcements, sent to
// everyone at the caller's table (and to the activity log), and the own file's records shown on both screens.
#pragma once

#include <cstdint>

#include "exchange/messages.h"

struct OutgoingBatch {
  NodeMessage Slot[6]; // 1..5; slot 5 holds a private message's header
};
extern OutgoingBatch gOutgoingBatch;

// Sends the filled slots 1..4. target -1: every node in the chat at the sender's table, and node 0 (the log);
// n >= 0: node n only, under the same conditions. Slot 1's announcement text is made here.
void SendBatch(int16_t target);
// Kind in slot 1 only, slots 2..4 emptied, sent to everyone: an announcement travels alone.
void Announce(uint8_t kind);
// A delivery given up after its tries goes to the activity log with the node it missed.
void LogMissedDelivery(int node);
// Shows the records of the own message file in their colours, then the prompt again; true when there were any.
// They leave the file at the idle loop's next turn, or before the next read. tableCurrent: the online table was
// just read (else it is read when records came).
bool ShowIncoming(bool tableCurrent = false);
