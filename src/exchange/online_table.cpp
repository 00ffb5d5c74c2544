// Loading, saving and joining the online table. A load reads under a shared lock on the table's bytes,
// a save re-reads under an exclusive lock and merges in only the bytes this node changed since its last load,
// so two nodes that save at the same moment both keep their changes. Only bytes 0..15359 are ever locked.
#include "exchange/online_table.h"

#include <algorithm>
#include <cstring>

#include "doorkit/screen/text.h"
#include "exchange/liveness.h"
#include "exchange/record_text.h"
#include "exchange/shared_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

OnlineTable gOnlineTable;
JoinFailure gJoinFailure;

namespace {

void EncodeTable(uint8_t* out) {
  for (int n = 0; n < kOnlineEntries; ++n) EncodeOnlineEntry(gOnlineTable.Entry[n], out + n * kOnlineEntrySize);
}

void DecodeTable(const uint8_t* in) {
  for (int n = 0; n < kOnlineEntries; ++n) gOnlineTable.Entry[n] = DecodeOnlineEntry(in + n * kOnlineEntrySize);
  std::copy(gOnlineTable.Entry, gOnlineTable.Entry + kOnlineEntries, gOnlineTable.LoadedEntry);
  std::memcpy(gOnlineTable.Loaded, in, kOnlineTableSize);
}

// The table's tries: open deny-none and take the lock on the table's bytes, TOTNODES x 30 + 1 times at most. A
// lock held by another node is a failed try, followed by the short pause that node needs to finish.
bool OpenLocked(DosFile& f, bool exclusive) {
  int rc = RetryShared(OnlineTableTries(), OnOtherError::TryAgain, [&] {
    int open = FileOpenNoLink(f, gExchange.OnlineFile, kModeDenyNone);
    if (open != kDosOk) return open;
    int lock = FileLock(f, 0, kOnlineTableSize, exclusive);
    if (lock != kDosOk) FileClose(f);
    return lock;
  });
  return rc == kDosOk;
}

// Whether the in-memory copy differs from the table as last loaded.
bool CopyChanged() {
  for (int n = 0; n < kOnlineEntries; ++n)
    if (!(gOnlineTable.Entry[n] == gOnlineTable.LoadedEntry[n])) return true;
  return false;
}

void ReadWhole(DosFile& f, uint8_t* buffer) {
  uint32_t got = 0;
  int rc = FileRead(f, buffer, kOnlineTableSize, &got);
  if (rc != kDosOk || got != kOnlineTableSize) FileFail(f, rc, kRunErrorRead, "read");
}

void WriteWhole(DosFile& f, const uint8_t* buffer) {
  uint32_t put = 0;
  FileSeek(f, 0);
  int rc = FileWrite(f, buffer, kOnlineTableSize, &put);
  if (rc != kDosOk || put != kOnlineTableSize) FileFail(f, rc, kRunErrorWrite, "write");
}

// A new table: entry 0 (the log pseudo-node) in the chat, every other entry free at table 1.
void FreshTableImage(uint8_t* out) {
  OnlineEntry logNode, open;
  logNode.Status = kStatusInChat;
  open.Table = 1;
  EncodeOnlineEntry(logNode, out);
  for (int n = 1; n < kOnlineEntries; ++n) EncodeOnlineEntry(open, out + n * kOnlineEntrySize);
}

// With the table's exclusive lock held: a table of no bytes, left by a creator that failed or was killed before
// its first write, is written as a new one. A write that fails leaves no bytes again, never a part of a table,
// so that a later node can start it afresh once the disk has room.
void InitialiseIfEmpty(DosFile& f) {
  uint64_t size = 0;
  int rc = FileSize(f, &size);
  if (rc != kDosOk) FileFail(f, rc, kRunErrorRead, "size of");
  if (size != 0) return;
  uint8_t image[kOnlineTableSize];
  FreshTableImage(image);
  uint32_t put = 0;
  FileSeek(f, 0);
  rc = FileWrite(f, image, kOnlineTableSize, &put);
  if (rc != kDosOk || put != kOnlineTableSize) {
    FileSeek(f, 0);
    FileTruncate(f);
    FileFail(f, rc, kRunErrorWrite, "write");
  }
}

// Opens the table under its exclusive lock (creating the file when there is none) and makes sure it holds a
// whole table. False when the lock stayed with another node.
bool OpenInitialised(DosFile& f) {
  int rc = FileOpenNoLink(f, gExchange.OnlineFile, kModeDenyNone);
  // Created only if nobody else has created it meanwhile, so a node starting at the same moment cannot empty a
  // table another node has already joined.
  if (rc == kDosFileNotFound) rc = FileCreateNewNoLink(f, gExchange.OnlineFile, kModeDenyNone);
  if (rc == kDosFileExists) rc = FileOpenNoLink(f, gExchange.OnlineFile, kModeDenyNone);
  if (rc != kDosOk) return false;
  if (FileLockWithin(f, 0, kOnlineTableSize, true, OnlineTableTries()) != kDosOk) {
    FileClose(f);
    return false;
  }
  InitialiseIfEmpty(f);
  return true;
}

bool IsEmpty(DosFile& f) {
  uint64_t size = 0;
  return FileSize(f, &size) == kDosOk && size == 0;
}

} // namespace

void EncodeOnlineEntry(const OnlineEntry& e, uint8_t* out) {
  PutRecordText(out + 0, e.Name, 34);
  out[35] = e.Status;
  out[36] = e.BootRequest;
  out[37] = e.Colour;
  out[38] = e.LocalLogon;
  out[39] = e.Table;
  PutRecordText(out + 40, e.TablePassword, 10);
  out[51] = e.ReloadLanguage;
  std::memcpy(out + 52, e.Reserved, 8);
}

OnlineEntry DecodeOnlineEntry(const uint8_t* in) {
  OnlineEntry e;
  e.Name = GetRecordText(in + 0, 34);
  e.Status = in[35];
  e.BootRequest = in[36];
  e.Colour = in[37];
  e.LocalLogon = in[38];
  e.Table = in[39];
  e.TablePassword = GetRecordText(in + 40, 10);
  e.ReloadLanguage = in[51];
  std::memcpy(e.Reserved, in + 52, 8);
  return e;
}

OnlineEntry& OwnEntry() { return gOnlineTable.Entry[gExchange.OwnNode]; }

bool OnlineTableUnchanged() {
  FileStamp now;
  return FileStampOfName(gExchange.OnlineFile, &now) == kDosOk && now == gOnlineTable.LoadedStamp && !CopyChanged();
}

bool OnlineTableUnchangedOpen() {
  DosFile& f = gOnlineTable.Looked;
  if (f.fd < 0 && FileOpenKeptNoLink(f, gExchange.OnlineFile) != kDosOk) return false;
  FileStamp now;
  if (FileStampOf(f, &now) == kDosOk && now == gOnlineTable.LoadedStamp) return !CopyChanged();
  FileClose(f);
  return false;
}

int OnlineTableTries() { return gExchange.TotNodes * 30 + 1; }

void SeatActivityLog() { gOnlineTable.Entry[0].Status = kStatusInChat; }

void LoadOnlineTable() {
  DosFile f;
  if (!OpenLocked(f, false)) return;
  if (IsEmpty(f)) {
    // A table nobody finished creating: started afresh under the exclusive lock, then read as any other.
    FileClose(f);
    if (!OpenInitialised(f)) return;
  }
  uint8_t buffer[kOnlineTableSize];
  ReadWhole(f, buffer);
  FileStampOf(f, &gOnlineTable.LoadedStamp);
  FileClose(f);
  // Most polls find the table as it was: then the copy is up to date already (unless changed in memory).
  if (std::memcmp(buffer, gOnlineTable.Loaded, kOnlineTableSize) != 0 || CopyChanged()) DecodeTable(buffer);
}

namespace {

// Writes the copy into the open, locked table file.
void MergeAndWrite(DosFile& f) {
  // Canonical images of the copy now and of the copy as last loaded: where they differ, this node changed
  // the table; every other byte keeps what the file holds now.
  uint8_t file[kOnlineTableSize], mine[kOnlineTableSize], before[kOnlineTableSize];
  InitialiseIfEmpty(f);
  ReadWhole(f, file);
  EncodeTable(mine);
  OnlineTable& t = gOnlineTable;
  for (int n = 0; n < kOnlineEntries; ++n) EncodeOnlineEntry(t.LoadedEntry[n], before + n * kOnlineEntrySize);
  for (uint32_t b = 0; b < kOnlineTableSize; ++b)
    if (mine[b] != before[b]) file[b] = mine[b];
  WriteWhole(f, file);
  FileStampOf(f, &gOnlineTable.LoadedStamp);
  FileClose(f);
  DecodeTable(file);
}

} // namespace

bool SaveOnlineTable() {
  DosFile f;
  if (!OpenLocked(f, true)) return false;
  MergeAndWrite(f);
  return true;
}

void SaveOnlineTableOnce() {
  DosFile f;
  int rc = FileOpenNoLink(f, gExchange.OnlineFile, kModeDenyNone);
  if (rc != kDosOk) RunError(rc, "open " + gExchange.OnlineFile);
  // The lock is waited for here: another node holds it only for the moment of its own save.
  rc = FileLockWithin(f, 0, kOnlineTableSize, true, 1001);
  if (rc != kDosOk) FileFail(f, rc, 0, "lock");
  MergeAndWrite(f);
}

namespace {

// The door's checks between the tries of a join.
void KeyAndTimeCheck() {
  ExchangeKeyCheck();
  ExchangeTimeCheck();
}

} // namespace

bool JoinChat(const std::string& chatName, uint8_t userColour, bool localLogon) {
  ExchangeKeyCheck();
  gJoinFailure = JoinFailure{};
  const int node = gExchange.OwnNode;
  DosFile f;
  if (OpenInitialised(f)) FileClose(f);
  const TokenResult token = TakeNodeToken();
  if (token == TokenResult::Kept || token == TokenResult::Elsewhere) return false; // never two processes on a node

  // A second of tries for the own message file; how long to wait for it beyond that is the caller's business.
  const std::string own = NodeMessageFile(node);
  // Between the tries the door's checks: the wait is bounded by the caller's time, like every other wait of the
  // door. The pause keeps a refused create from taking the whole processor.
  const RetryPace pace{.pauseMs = 10, .pauseAfterLast = true, .between = KeyAndTimeCheck};
  const int created = RetryShared(100, pace, [&] { return FileCreateNoLink(f, own, kModeDenyNone); });
  if (created != kDosOk) {
    gJoinFailure = JoinFailure{created, own};
    return false;
  }
  while (FileClose(f) != kDosOk && f.fd >= 0) ExchangeKeyCheck();

  LoadOnlineTable();
  OnlineEntry& me = gOnlineTable.Entry[node];
  me.Name = CutText(chatName, 34);
  me.Status = kStatusInChat;
  me.BootRequest = 0;
  me.Colour = (userColour >= 1 && userColour <= 7) ? userColour : 7;
  me.Table = 1;
  me.LocalLogon = localLogon ? 1 : 0;
  if (SaveOnlineTable()) return true;
  // Locked by another node, or not to be opened at all: the first is waited for, the second will not change.
  const int open = FileOpenNoLink(f, gExchange.OnlineFile, kModeDenyNone);
  FileClose(f);
  const bool locked = open == kDosOk || DosRefused(open);
  gJoinFailure = JoinFailure{locked ? kDosLockViolation : open, gExchange.OnlineFile};
  return !locked;
}
