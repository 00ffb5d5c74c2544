// The node message files: 117-byte records appended by senders to each receiver's file, shown and emptied by
// the owner; and the outgoing batch a node sends from.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kMessageSize = 117;
constexpr int kShowAtMost = 100;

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
  std::string Text;       // at most 79
};

struct OutgoingBatch {
  NodeMessage Slot[6]; // 1..5; slot 5 holds a private message's header
};
extern OutgoingBatch gOutgoingBatch;

void EncodeNodeMessage(const NodeMessage& m, uint8_t* out);
NodeMessage DecodeNodeMessage(const uint8_t* in);

// target -1: every node in the chat at the sender's table, and node 0 (the log); n >= 0: node n only.
void SendBatch(int16_t target);
void ShowIncoming();
// Appends records to one node's message file, opened write-only deny-all as private messages and actions
// do; tried (with the carrier and inactivity watch) until it opens, created when it is missing.
void DeliverRecords(int node, const NodeMessage* records, int count);
// Kind in slot 1 only, slots 2..4 emptied, sent to everyone: an announcement travels alone.
void Announce(uint8_t kind);
