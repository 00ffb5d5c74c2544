// Heartbeats of the nodes in the chat: the record's layout, the own node's writes and the judging of another
// node's record by its changes.
#include "exchange/heartbeat.h"

#include <cstring>

#include "exchange/shared_files.h"
#include "platform/clock.h"
#include "platform/process.h"

HeartbeatState gHeartbeats;

namespace {

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return v;
}

uint64_t RecordOffset(int node) { return static_cast<uint64_t>(node) * kHeartbeatRecordSize; }

// Writes the own node's record in one write. Off a local disk it is written under its lock: a network file
// system's client then sends the write at the unlock instead of holding it back. A lock another process holds for
// its read is not waited for; the write goes on without it. On a local disk every process reads the same pages at
// once, and a read torn by a write can only look like one more beat, so the write goes alone: one system call a
// second per node.
bool WriteOwnRecord(const Heartbeat& h) {
  uint8_t record[kHeartbeatRecordSize];
  EncodeHeartbeat(h, record);
  const uint64_t at = RecordOffset(gExchange.OwnNode);
  const bool locked = !gHeartbeats.Local && FileLock(gHeartbeats.File, at, kHeartbeatRecordSize, true) == kDosOk;
  uint32_t put = 0;
  const bool ok = FileSeek(gHeartbeats.File, at) == kDosOk &&
                  FileWrite(gHeartbeats.File, record, kHeartbeatRecordSize, &put) == kDosOk &&
                  put == kHeartbeatRecordSize;
  if (locked) FileUnlock(gHeartbeats.File, at, kHeartbeatRecordSize);
  return ok;
}

bool OpenHeartbeatFile() {
  if (gHeartbeats.File.fd >= 0) return true;
  const std::string name = HeartbeatFile();
  int rc = FileOpenKeptNoLink(gHeartbeats.File, name);
  if (rc == kDosFileNotFound) {
    rc = FileCreateNewKeptNoLink(gHeartbeats.File, name);
    // Made at its whole size, so a reader's cached size never cuts a record of a higher node short.
    if (rc == kDosOk &&
        (FileSeek(gHeartbeats.File, kHeartbeatFileSize) != kDosOk || FileTruncate(gHeartbeats.File) != kDosOk))
      rc = kDosAccessDenied;
    if (rc == kDosFileExists) rc = FileOpenKeptNoLink(gHeartbeats.File, name);
  }
  if (rc != kDosOk) FileClose(gHeartbeats.File);
  return rc == kDosOk;
}

Heartbeat OwnHeartbeat(uint32_t beat) {
  Heartbeat h;
  h.Beat = beat;
  h.Process = ProcessOwnId();
  h.Time = ClockEpochSeconds();
  h.Machine = gExchange.Machine;
  return h;
}

} // namespace

void EncodeHeartbeat(const Heartbeat& h, uint8_t* out) {
  std::memset(out, 0, kHeartbeatRecordSize);
  PutU32(out, h.Beat);
  PutU32(out + 4, h.Process);
  PutU32(out + 8, static_cast<uint32_t>(static_cast<uint64_t>(h.Time)));
  PutU32(out + 12, static_cast<uint32_t>(static_cast<uint64_t>(h.Time) >> 32));
  const size_t length = h.Machine.size() < kMachineIdLength ? h.Machine.size() : kMachineIdLength;
  out[16] = static_cast<uint8_t>(length);
  std::memcpy(out + 17, h.Machine.data(), length);
}

Heartbeat DecodeHeartbeat(const uint8_t* in) {
  Heartbeat h;
  h.Beat = GetU32(in);
  h.Process = GetU32(in + 4);
  h.Time = static_cast<int64_t>(static_cast<uint64_t>(GetU32(in + 8)) | static_cast<uint64_t>(GetU32(in + 12)) << 32);
  const size_t length = in[16] < kMachineIdLength ? in[16] : kMachineIdLength;
  h.Machine.assign(reinterpret_cast<const char*>(in + 17), length);
  return h;
}

BeatVerdict JudgeHeartbeat(BeatWatch& watch, const Heartbeat& seen, const std::string& ownMachine, uint64_t nowMs) {
  // No session, or one of this machine: its token says all (this kernel keeps the locks of all its processes).
  if (seen.Beat == 0 || seen.Machine.empty() || seen.Machine == ownMachine) {
    watch = BeatWatch{};
    return BeatVerdict::Stopped;
  }
  // Another session than the one watched so far starts the watch anew.
  if (!watch.Seen || seen.Process != watch.Last.Process || seen.Machine != watch.Last.Machine) {
    watch = BeatWatch{true, seen, 0, nowMs};
    return BeatVerdict::Watching;
  }
  if (seen.Beat != watch.Last.Beat) {
    watch.Last = seen;
    watch.ChangedAt = nowMs;
    ++watch.Changes;
    return watch.Changes >= kBeatsToLive ? BeatVerdict::Beating : BeatVerdict::Watching;
  }
  return nowMs - watch.ChangedAt >= kBeatStaleMs ? BeatVerdict::Stopped : BeatVerdict::Watching;
}

std::string HeartbeatFile() { return gExchange.Semaphore + kSharedFileBase + ".hbt"; }

bool StartHeartbeat() {
  if (!OpenHeartbeatFile()) return false;
  gHeartbeats.Local = FileIsLocal(HeartbeatFile());
  gHeartbeats.Beat = 1;
  gHeartbeats.Beating = WriteOwnRecord(OwnHeartbeat(gHeartbeats.Beat));
  return gHeartbeats.Beating;
}

void WriteHeartbeat() {
  if (!gHeartbeats.Beating) return;
  // 0 stands for no session: the count goes round past it.
  if (++gHeartbeats.Beat == 0) gHeartbeats.Beat = 1;
  WriteOwnRecord(OwnHeartbeat(gHeartbeats.Beat));
}

void EndHeartbeat() {
  if (!gHeartbeats.Beating) return;
  WriteOwnRecord(Heartbeat{});
  gHeartbeats.Beating = false;
  FileClose(gHeartbeats.File);
}

bool ReadHeartbeat(int node, Heartbeat* h) {
  if (node < 0 || node >= kOnlineEntries) return false;
  DosFile f;
  if (FileOpenKeptNoLink(f, HeartbeatFile()) != kDosOk) return false;
  const uint64_t at = RecordOffset(node);
  const bool locked = FileLock(f, at, kHeartbeatRecordSize, false) == kDosOk;
  uint8_t record[kHeartbeatRecordSize] = {};
  uint32_t got = 0;
  const bool ok = FileSeek(f, at) == kDosOk && FileRead(f, record, kHeartbeatRecordSize, &got) == kDosOk;
  if (locked) FileUnlock(f, at, kHeartbeatRecordSize);
  FileClose(f);
  if (!ok) return false;
  *h = DecodeHeartbeat(record); // a short record reads as no session
  return true;
}

BeatVerdict JudgeNodeHeartbeat(int node, Heartbeat* seen) {
  if (node < 0 || node >= kOnlineEntries) return BeatVerdict::Stopped;
  gHeartbeats.Held[node] = HeldWatch{};
  Heartbeat h;
  // Without the file nothing beats: the token's word stands.
  if (!ReadHeartbeat(node, &h)) h = Heartbeat{};
  if (seen) *seen = h;
  if (h.Beat != 0 && LocksSharedWith(h.Machine)) {
    gHeartbeats.Watch[node] = BeatWatch{};
    return BeatVerdict::Stopped;
  }
  return JudgeHeartbeat(gHeartbeats.Watch[node], h, gExchange.Machine, ClockMillis());
}

void NoteNodeHeld(int node) {
  if (node < 0 || node >= kOnlineEntries) return;
  gHeartbeats.Watch[node] = BeatWatch{};
  HeldWatch& w = gHeartbeats.Held[node];
  if (w.Done) return;
  Heartbeat h;
  if (!ReadHeartbeat(node, &h)) {
    w.Done = true;
    return;
  }
  // A record not yet written by the session that took the token is read again at the next watch.
  if (h.Beat == 0) return;
  if (h.Machine.empty() || h.Machine == gExchange.Machine || LocksSharedWith(h.Machine)) {
    w.Done = true;
    return;
  }
  // One look could find the record of a session that died, left by the moment between another session's taking of
  // the token and its first beat; a beat that changes under a held token is a live session's.
  if (w.Seen && h.Process == w.Last.Process && h.Machine == w.Last.Machine && h.Beat != w.Last.Beat) {
    gHeartbeats.SharedWith.push_back(h.Machine);
    w.Done = true;
    return;
  }
  w.Seen = true;
  w.Last = h;
}

bool LocksSharedWith(const std::string& machine) {
  for (const std::string& m : gHeartbeats.SharedWith)
    if (m == machine) return true;
  return false;
}

void ResetHeartbeats() {
  FileClose(gHeartbeats.File);
  gHeartbeats = HeartbeatState{};
}
