// RemoteAccess's who's-on file USERON.BBS: one 214-byte record per node, read (never written) to learn who is on
// the BBS outside the chat, what they are doing and whether they may be disturbed.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kUseronRecordSize = 214;

// Attribute bits of a record.
constexpr uint8_t kUseronHidden = 0x01;
constexpr uint8_t kUseronDoNotDisturb = 0x08;
// The activity code whose text is the record's own.
constexpr uint8_t kUseronCustomActivity = 255;

// The fields of a record the chat reads, decoded from their offsets.
struct UseronRecord {
  std::string Name;     // at most 35; empty: no caller on the node
  std::string Handle;   // at most 35
  std::string Location; // at most 25
  uint8_t Activity = 0;
  uint8_t Attributes = 0;
  std::string CustomActivity; // at most 20 of RemoteAccess's own field
};

UseronRecord DecodeUseronRecord(const uint8_t* in);

// What the who's-on list shows for a node besides its entry: the activity and the location.
struct NodeTexts {
  std::string NodeStatusText;   // at most 20
  std::string NodeLocationText; // at most 23
};

// USERON.BBS in the BBS's main directory.
std::string UseronFile();

// Reads node n's record (1..255) and fills in what it tells: the texts, and in the in-memory online table the
// entry's Name and a do-not-disturb Status (the table is never saved here). A hidden caller outside the chat stays
// unseen unless sysopView. A file with fewer records changes nothing; a file that is missing or cannot be read
// ends the program through the run-time failure path.
void ReadUseronRecord(int n, bool sysopView, NodeTexts& texts);
