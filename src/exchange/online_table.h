// The shared online table: one 60-byte entry per node in semaphore path + "Natter.onl", 256 entries.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

constexpr int kOnlineEntries = 256;
constexpr int kOnlineEntrySize = 60;
constexpr uint32_t kOnlineTableSize = kOnlineEntries * kOnlineEntrySize; // 15,360

constexpr uint8_t kStatusFree = 0, kStatusDoNotDisturb = 1, kStatusInChat = 2;

struct OnlineEntry {
  std::string Name; // at most 34
  uint8_t Status = 0;
  uint8_t BootRequest = 0;
  uint8_t Colour = 0;
  uint8_t LocalLogon = 0;
  uint8_t Table = 0;
  std::string TablePassword; // at most 10
  uint8_t ReloadLanguage = 0;
  uint8_t Reserved[8] = {};
  bool operator==(const OnlineEntry&) const = default;
};

struct OnlineTable {
  OnlineEntry Entry[kOnlineEntries];
  uint8_t Loaded[kOnlineTableSize] = {};   // the file as this node last read or wrote it
  OnlineEntry LoadedEntry[kOnlineEntries]; // and the same decoded, to see what changed in memory since
  FileStamp LoadedStamp;                   // the file's stamp at that moment
  DosFile Looked;                          // the file kept open for OnlineTableUnchangedOpen's looks
};
extern OnlineTable gOnlineTable;

// Byte layout of one entry, field by field.
void EncodeOnlineEntry(const OnlineEntry& e, uint8_t* out);
OnlineEntry DecodeOnlineEntry(const uint8_t* in);

// A table of no bytes (its creator failed before the first write) is started afresh by whoever finds it.
// Node 0, the activity log, sits at the table in the own copy, so every line sent to the table reaches it.
void SeatActivityLog();
void LoadOnlineTable();
// False when every try failed and the change was not written.
bool SaveOnlineTable();
// One save with no further tries: a refused open or a failed write ends the program as a run-time failure.
void SaveOnlineTableOnce();
// Creates the table when there is none yet, takes the node's liveness token (taking the node over from a process
// still holding it), empties the own message file and enters the caller: the chat name, in the chat, the colour
// (USERCOLOR when it is 1..7, else 7), at table 1, logged on locally or not. False when the own message file could
// not be created within a second of tries, or the entry could not be written because the table stayed locked:
// the caller is then not listed, and the join is to be tried again. Also false, touching nothing of the node's,
// when another process kept the node's token through the take-over wait (the chat's hook ends the program before
// that). True also when the table cannot be opened at all (it is a directory, say): the node then runs on its own
// copy. gJoinFailure says which of these it was.
bool JoinChat(const std::string& chatName, uint8_t userColour, bool localLogon);
// What stood in the way of the last JoinChat: Code kDosOk when nothing did; kDosLockViolation when the table
// stayed locked; else the DOS error of the shared file named (the own message file, or the table).
struct JoinFailure {
  int Code = 0;
  std::string File;
};
extern JoinFailure gJoinFailure;
// This node's entry in the in-memory copy.
OnlineEntry& OwnEntry();

// Whether neither the file nor the copy changed since the copy was last loaded or saved (one stat).
bool OnlineTableUnchanged();
// The same through a descriptor kept open for these looks (one fstat: a stat by name asks a network file system's
// server about every part of the path). A stamp that differs closes it, so a table made anew under its name is
// looked at afresh the next time.
bool OnlineTableUnchangedOpen();

// How many open tries a load or save makes: TOTNODES x 30 + 1.
int OnlineTableTries();
