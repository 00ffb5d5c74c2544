// Loading, saving, joining and leaving the online table. A load reads under a shared lock on the table's bytes,
// a save re-reads under an exclusive lock and merges in only the bytes this node changed since its last load,
// so two nodes that save at the same moment both keep their changes. Only bytes 0..15359 are ever locked.
#include "exchange/online_table.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "chat/settings.h"
#include "doorkit/screen/text.h"
#include "exchange/record_text.h"
#include "doorkit/io/input.h"
#include "doorkit/session/session.h"
#include "exchange/messages.h"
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

// One try: open deny-none and take the lock on the table's bytes. A lock held by another node is a failed try;
// the short pause gives that node the moment it needs to finish.
bool OpenLocked(DosFile& f, bool exclusive) {
  if (FileOpen(f, gChatFiles.OnlineFile, kModeDenyNone) != kDosOk) return false;
  if (FileLock(f, 0, kOnlineTableSize, exclusive) == kDosOk) return true;
  FileClose(f);
  std::this_thread::sleep_for(std::chrono::microseconds(50));
  return false;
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
  if (rc != kDosOk || got != kOnlineTableSize) {
    FileClose(f);
    RunError(rc != kDosOk ? rc : kRunErrorRead, "read " + gChatFiles.OnlineFile);
  }
}

void WriteWhole(DosFile& f, const uint8_t* buffer) {
  uint32_t put = 0;
  FileSeek(f, 0);
  int rc = FileWrite(f, buffer, kOnlineTableSize, &put);
  if (rc != kDosOk || put != kOnlineTableSize) {
    FileClose(f);
    RunError(rc != kDosOk ? rc : kRunErrorWrite, "write " + gChatFiles.OnlineFile);
  }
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

bool OnlineTableUnchanged() {
  FileStamp now;
  return FileStampOfName(gChatFiles.OnlineFile, &now) == kDosOk && now == gOnlineTable.LoadedStamp && !CopyChanged();
}

int OnlineTableTries() { return gChatSettings.TotNodes * 30 + 1; }

void LoadOnlineTable() {
  uint8_t keptMode = gFileMode;
  gFileMode = kModeDenyNone;
  DosFile f;
  for (int i = 0; i < OnlineTableTries(); ++i) {
    if (!OpenLocked(f, false)) continue;
    uint8_t buffer[kOnlineTableSize];
    ReadWhole(f, buffer);
    FileStampOf(f, &gOnlineTable.LoadedStamp);
    FileClose(f);
    // Most polls find the table as it was: then the copy is up to date already (unless changed in memory).
    if (std::memcmp(buffer, gOnlineTable.Loaded, kOnlineTableSize) != 0 || CopyChanged()) DecodeTable(buffer);
    break;
  }
  gFileMode = keptMode;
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
  uint8_t keptMode = gFileMode;
  gFileMode = kModeDenyNone;
  DosFile f;
  for (int i = 0; i < OnlineTableTries(); ++i) {
    if (!OpenLocked(f, true)) continue;
    MergeAndWrite(f);
    break;
  }
  gFileMode = keptMode;
}

void SaveOnlineTableOnce() {
  DosFile f;
  int rc = FileOpen(f, gChatFiles.OnlineFile, kModeDenyNone);
  if (rc != kDosOk) RunError(rc, "open " + gChatFiles.OnlineFile);
  // The lock is waited for here: another node holds it only for the moment of its own save.
  for (int i = 0; FileLock(f, 0, kOnlineTableSize, true) != kDosOk; ++i) {
    if (i == 1000) {
      FileClose(f);
      RunError(kDosLockViolation, "lock " + gChatFiles.OnlineFile);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  MergeAndWrite(f);
}

void JoinChat() {
  DoorInputReady();
  const int node = gDoorSession.NodeNumber;
  gFileMode = kModeCompat;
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

  gFileMode = kModeDenyNone;
  int rc = FileOpen(f, gChatFiles.OnlineFile, kModeDenyNone);
  if (rc == kDosFileNotFound) {
    for (int n = 2; n < kOnlineEntries; ++n) t.Entry[n] = tmpl;
    // Created only if nobody else has created it meanwhile, so a node starting at the same moment cannot
    // empty a table another node has already joined.
    if (FileCreateNew(f, gChatFiles.OnlineFile, kModeDenyNone) == kDosOk) {
      uint8_t image[kOnlineTableSize];
      EncodeTable(image);
      FileLock(f, 0, kOnlineTableSize, true);
      WriteWhole(f, image);
      FileClose(f);
    }
    FileOpen(f, gChatFiles.OnlineFile, kModeDenyNone);
  }
  FileClose(f);

  LoadOnlineTable();
  OnlineEntry& me = t.Entry[node];
  me.Name = CutText(gChatState.ChatName, 34);
  me.Status = kStatusInChat;
  me.BootRequest = 0;
  me.Colour = (gChatSettings.UserColor >= 1 && gChatSettings.UserColor <= 7) ? gChatSettings.UserColor : 7;
  me.Table = 1;
  me.LocalLogon = gDoorSession.BaudRate == 0 ? 1 : 0;
  SaveOnlineTable();
}

void LeaveChat() {
  if (!gChatState.ChatActive) return;
  gFileMode = kModeDenyNone;
  LoadOnlineTable();
  Announce(gChatState.Booted ? kBooted : kExited);
  gOnlineTable.Entry[gDoorSession.NodeNumber] = OnlineEntry{};
  SaveOnlineTable();
}
