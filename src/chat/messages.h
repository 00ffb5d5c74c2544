// What the chat says through the message files: the outgoing batch of a typed line or an announcement, built here
// and sent to everyone at the caller's table (and to the activity log), and the own file's records shown on both
// screens.
#pragma once

#include <cstdint>

#include "chat/chat_line.h"
#include "exchange/messages.h"

// The records a typed line goes out as, the first Count of them: kind kChatLine, the line's text, the caller's chat
// name and colour; the others are of no kind. Returns Count.
int LineRecords(const ChatLine& line, NodeMessage (&records)[4]);
// Sends a typed line as one batch. target -1: every node in the chat at the sender's table, and node 0 (the log);
// n >= 0: node n only, under the same conditions.
void SendLine(const ChatLine& line, int16_t target = -1);
// An announcement of this kind about the caller (entered, left, booted, changed tables), its text made here, sent
// to everyone: it travels alone.
void Announce(uint8_t kind);
// Records of a table for its IRC link, when the table has one (its outbox is there). A line the outbox
// cannot take (full, or locked through its tries) is lost for IRC only: the log hears of the first of a run of such
// lines, and of how many there were once the outbox takes lines again.
void SendToLink(uint8_t table, const NodeMessage* records, int count);
// A delivery given up after its tries goes to the activity log with the node it missed.
void LogMissedDelivery(int node);
// Shows the records of the own message file in their colours, then the prompt again; true when there were any.
// They leave the file at the idle loop's next turn, or before the next read. tableCurrent: the online table was
// just read (else it is read when records came).
bool ShowIncoming(bool tableCurrent = false);
