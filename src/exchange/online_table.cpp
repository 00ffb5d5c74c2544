// Loading, saving and joining the online table. A load reads under a shared lock on the table's bytes,
// a save re-reads under an exclusive lock and merges in only the bytes this node changed since its last load,
// so two nodes that save at the same moment both keep their changes. Only bytes 0..15359 are ever locked.
#include "exchange/online_table.h"

#include <algorithm>
#include <cstring>

#include "doorkit/io/input.h"
#include "doorkit/screen/text.h"
#include "exchange/record_text.h"
#include "exchange/shared_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

OnlineTable gOnlineTable;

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
    int open = FileOpen(f, gExchange.OnlineFile, kModeDenyNone);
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

int OnlineTableTries() { return gExchange.TotNodes * 30 + 1; }

void LoadOnlineTable() {
  DosFile f;
  if (!OpenLocked(f, false)) return;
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
    ReadWhole(f, file);
    EncodeTable(mine);
    OnlineTable& t = gOnlineTable;
    for (int n = 0; n < kOnlineEntries; ++n)
      EncodeOnlineEntry(t.LoadedEntry[n], before + n * kOnlineEntrySize);
    for (uint32_t b = 0; b < kOnlineTableSize; ++b)
      if (mine[b] != before[b]) file[b] = mine[b];
    WriteWhole(f, file);
    FileStampOf(f, &gOnlineTable.LoadedStamp);
    FileClose(f);
    DecodeTable(file);
}

} // namespace

void SaveOnlineTable() {
  DosFile f;
  if (OpenLocked(f, true)) MergeAndWrite(f);
}

void SaveOnlineTableOnce() {
  DosFile f;
  int rc = FileOpen(f, gExchange.OnlineFile, kModeDenyNone);
  if (rc != kDosOk) RunError(rc, "open " + gExchange.OnlineFile);
  // The lock is waited for here: another node holds it only for the moment of its own save.
  rc = FileLockWithin(f, 0, kOnlineTableSize, true, 1001);
  if (rc != kDosOk) FileFail(f, rc, 0, "lock");
  MergeAndWrite(f);
}

void JoinChat(const std::string& chatName, uint8_t userColour, bool localLogon) {
  DoorInputReady();
  const int node = gExchange.OwnNode;
  DosFile f;
  while (FileCreate(f, NodeMessageFile(node), kModeCompat) != kDosOk) {
    DoorInputReady();
    Delay(10); // keep a refused create from taking the whole processor
  }
  while (FileClose(f) != kDosOk && f.fd >= 0) DoorInputReady();

  OnlineTable& t = gOnlineTable;
  OnlineEntry& tmpl = t.Entry[1];
  tmpl.Name.clear();
  tmpl.Status = 0;
  tmpl.BootRequest = 0;
  tmpl.Table = 1;
  tmpl.TablePassword.clear();
  tmpl.ReloadLanguage = 0;

  int rc = FileOpen(f, gExchange.OnlineFile, kModeDenyNone);
  if (rc == kDosFileNotFound) {
    for (int n = 2; n < kOnlineEntries; ++n) t.Entry[n] = tmpl;
    // Created only if nobody else has created it meanwhile, so a node starting at the same moment cannot
    // empty a table another node has already joined.
    if (FileCreateNew(f, gExchange.OnlineFile, kModeDenyNone) == kDosOk) {
      uint8_t image[kOnlineTableSize];
      EncodeTable(image);
      FileLock(f, 0, kOnlineTableSize, true);
      WriteWhole(f, image);
      FileClose(f);
    }
    FileOpen(f, gExchange.OnlineFile, kModeDenyNone);
  }
  FileClose(f);

  LoadOnlineTable();
  OnlineEntry& me = t.Entry[node];
  me.Name = CutText(chatName, 34);
  me.Status = kStatusInChat;
  me.BootRequest = 0;
  me.Colour = (userColour >= 1 && userColour <= 7) ? userColour : 7;
  me.Table = 1;
  me.LocalLogon = localLogon ? 1 : 0;
  SaveOnlineTable();
}
