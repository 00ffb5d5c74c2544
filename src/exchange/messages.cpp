// Moving node messages. The owner and every sender take one lock of the file for each access, so an append and the
// owner's read-and-empty never meet; the files stay open between lines, so a delivery costs the lock, a stat, the
// write and the unlock (for a line to many nodes, the unlocks come after the last write). A sender writes its
// records in one write at the last whole-record boundary; the owner takes at most 100 records a poll and moves any
// others to the front of the file for the next one.
#include "exchange/messages.h"

#include <cstring>

#include "exchange/record_text.h"
#include "exchange/shared_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

MessageFiles gMessageFiles;

namespace {

// Descriptors left for everything else a node has open or opens for a moment: its terminal or line, the table, the
// inotify descriptor, the watch sockets, the log, the language and configuration files, a program it runs.
constexpr int kOtherDescriptors = 32;

int KeptAtMost() {
  MessageFiles& m = gMessageFiles;
  if (m.KeptAtMost < 0) {
    const int limit = ProcessDescriptorLimit();
    m.KeptAtMost = limit > kOtherDescriptors ? limit - kOtherDescriptors : 0;
  }
  return m.KeptAtMost;
}

// Closes the least recently used message file of another node than the own and node keep; false when none is open.
bool CloseLeastUsed(int keep) {
  MessageFiles& m = gMessageFiles;
  int oldest = -1;
  for (int n = 0; n < 256; ++n)
    if (n != keep && n != gExchange.OwnNode && m.Open[n].fd >= 0 && (oldest < 0 || m.UsedAt[n] < m.UsedAt[oldest]))
      oldest = n;
  if (oldest < 0) return false;
  FileClose(m.Open[oldest]); // a lock it held for a line to many nodes goes with it: its write is done
  return true;
}

int OthersOpen() {
  int open = 0;
  for (int n = 0; n < 256; ++n) open += n != gExchange.OwnNode && gMessageFiles.Open[n].fd >= 0;
  return open;
}

// One open of node's file: at the descriptor limit the least recently used file of another node is closed and the
// open tried again; when none is left to close, the node cannot go on without losing lines (a file error).
template <typename Open>
int OpenWithinLimit(int node, const std::string& name, Open open) {
  int rc = open();
  while (rc == kDosTooManyOpenFiles && CloseLeastUsed(node)) rc = open();
  if (rc == kDosTooManyOpenFiles) RunError(rc, "open " + name);
  return rc;
}

// Opens node n's message file into f unless it is open already, creating it when it is missing: deny-none, without
// a sharing lock, and kept open; each access takes kMessageRecordsLock. A refused open waits up to a millisecond
// for whoever holds the file that way. The DOS error of this try (kDosOk when the file is open).
int OpenMessageFile(DosFile& f, int node) {
  gMessageFiles.UsedAt[node] = ++gMessageFiles.Uses;
  if (f.fd >= 0) return kDosOk;
  if (node != gExchange.OwnNode) {
    const int room = KeptAtMost() > 0 ? KeptAtMost() : 1; // with none kept, this one until its delivery is done
    while (OthersOpen() >= room && CloseLeastUsed(node)) {}
  }
  std::string name = NodeMessageFile(node);
  int rc = RetryShared(21, OnOtherError::Stop,
                       [&] { return OpenWithinLimit(node, name, [&] { return FileOpenKeptNoLink(f, name); }); });
  if (rc == kDosFileNotFound) {
    rc = RetryShared(101, RetryPace{.pauseMs = 20, .pauseAfterLast = true}, [&] {
      int created = OpenWithinLimit(node, name, [&] { return FileCreateNewKeptNoLink(f, name); });
      if (created == kDosFileExists) created = OpenWithinLimit(node, name, [&] { return FileOpenKeptNoLink(f, name); });
      return created;
    });
  }
  return rc;
}

// After a delivery: the file of another node stays open only where the descriptor limit leaves room for it.
void KeepOrClose(DosFile& f, int node) {
  if (node != gExchange.OwnNode && KeptAtMost() == 0) FileClose(f);
}

// The size of an open message file. A file removed since it was opened (its name now stands for a new one, or for
// none) is closed so that the next try opens it again: records written to it would reach nobody. When that is the
// own file, the records read from it and not yet removed went with it.
bool SizeWhileNamed(DosFile& f, uint64_t* size) {
  bool named = false;
  int rc = FileSizeNamed(f, size, &named);
  if (rc != kDosOk) FileFail(f, rc, kRunErrorRead, "size of");
  if (named) return true;
  FileClose(f);
  if (&f == &gMessageFiles.Open[gExchange.OwnNode]) gMessageFiles.Unremoved = 0;
  return false;
}

// One try at the lock of an open message file, and its size.
bool LockRecords(DosFile& f, uint64_t* size) {
  return FileLockWithin(f, kMessageRecordsLock, 1, true, 21) == kDosOk && SizeWhileNamed(f, size);
}

void UnlockRecords(DosFile& f) { FileUnlock(f, kMessageRecordsLock, 1); }

std::vector<uint8_t> EncodeRecords(const NodeMessage* messages, int records) {
  std::vector<uint8_t> image(static_cast<size_t>(records) * kMessageSize);
  for (int i = 0; i < records; ++i) EncodeNodeMessage(messages[i], &image[i * kMessageSize]);
  return image;
}

void AppendRecords(DosFile& f, uint64_t size, const std::vector<uint8_t>& image) {
  if (image.empty()) return;
  uint64_t at = size - size % kMessageSize; // over a record torn by a sender that was killed
  FileSeek(f, at);
  uint32_t put = 0;
  int rc = FileWrite(f, image.data(), static_cast<uint32_t>(image.size()), &put);
  if (rc != kDosOk || put != image.size()) {
    FileSeek(f, at);
    FileTruncate(f);
    FileFail(f, rc, kRunErrorWrite, "write");
  }
}

// The tries of a delivery: open (once, then kept), lock, append, unlock. watch: the carrier check in each try.
bool Deliver(int node, const std::vector<uint8_t>& image, bool watch) {
  if (node < 0 || node >= 256) return false;
  DosFile& f = gMessageFiles.Open[node];
  const int tries = gExchange.TotNodes * 50 + 1;
  int& failure = gMessageFiles.Failure[node];
  for (int t = 0; t < tries; ++t) {
    if (watch) ExchangeKeyCheck();
    uint64_t size = 0;
    failure = OpenMessageFile(f, node);
    if (MessageFileUnusable(failure)) return false; // no later try finds the directory back
    if (failure != kDosOk) continue;
    if (!LockRecords(f, &size)) {
      failure = kDosLockViolation;
      continue;
    }
    AppendRecords(f, size, image);
    UnlockRecords(f);
    KeepOrClose(f, node);
    failure = kDosOk;
    return true;
  }
  return false;
}

// Whether the message files are on a local disk (the own file's, judged once: they share the directory).
bool OwnFileLocal() {
  MessageFiles& m = gMessageFiles;
  if (m.OwnLocal < 0) m.OwnLocal = FileIsLocal(NodeMessageFile(gExchange.OwnNode)) ? 1 : 0;
  return m.OwnLocal == 1;
}

// A line to many nodes holds at most this many of their locks at once, some 2 ms of writes on a local disk: the
// nodes woken first want theirs back to empty their files 3 ms after they showed the line.
constexpr size_t kHeldAtMost = 64;

// A delivery's first try without waiting, its lock kept on success.
bool DeliverAtOnce(int node, const std::vector<uint8_t>& image) {
  if (node < 0 || node >= 256) return false;
  DosFile& f = gMessageFiles.Open[node];
  uint64_t size = 0;
  if (f.fd < 0 || FileLock(f, kMessageRecordsLock, 1, true) != kDosOk) return false;
  if (!SizeWhileNamed(f, &size)) return false; // closed, and so unlocked: the tries open it again
  AppendRecords(f, size, image);
  gMessageFiles.UsedAt[node] = ++gMessageFiles.Uses;
  return true;
}

// On a local disk the owner reads without the lock: a sender's append makes the file longer only past bytes it has
// written, and no one but the owner makes it shorter, so the whole records below the size are complete. A reader
// woken by a sender's write then need not wait for that sender's unlock, which the sender, put off the processor by
// the reader it woke, would only come to after the reader gave up the processor. Elsewhere (NFS and the like) the
// owner reads under the lock. False when the size was not taken so; then the read takes the lock.
bool SizeUnlocked(DosFile& f, uint64_t* size) {
  if (gMessageFiles.Unremoved > 0 || OpenMessageFile(f, gExchange.OwnNode) != kDosOk) return false;
  return OwnFileLocal() && SizeWhileNamed(f, size);
}

// The own file, locked in the tries of a poll.
// An open that fails as MessageFileUnusable ends the tries at once: the node is deaf, and must be told so.
bool LockOwnFile(DosFile& f, uint64_t* size) {
  const int tries = gExchange.TotNodes == 0 ? 1 : gExchange.TotNodes * 30;
  int& failure = gMessageFiles.Failure[gExchange.OwnNode];
  RetryShared(tries, RetryPace{.pauseMs = 10, .pauseAfterLast = true, .endsAt = MessageFileUnusable}, [&] {
    failure = OpenMessageFile(f, gExchange.OwnNode);
    if (failure == kDosOk && !LockRecords(f, size)) failure = kDosLockViolation;
    return failure;
  });
  return failure == kDosOk;
}

// With the own file locked and size bytes long: removes the records read and not yet removed. The whole records
// after them move to the front; a torn record after them goes (its sender was killed in the middle of the write).
void CutFront(DosFile& f, uint64_t* size) {
  const uint64_t cut = uint64_t{gMessageFiles.Unremoved} * kMessageSize;
  gMessageFiles.Unremoved = 0;
  if (*size < cut) return; // emptied by someone else: what was read is gone, and what came since is not touched
  const uint64_t rest = (*size - cut) / kMessageSize * kMessageSize;
  int rc = kDosOk;
  if (rest > 0) {
    std::vector<uint8_t> moved(static_cast<size_t>(rest));
    uint32_t got = 0, put = 0;
    FileSeek(f, cut);
    rc = FileRead(f, moved.data(), static_cast<uint32_t>(rest), &got);
    if (rc != kDosOk || got != rest) FileFail(f, rc, kRunErrorRead, "read");
    FileSeek(f, 0);
    rc = FileWrite(f, moved.data(), static_cast<uint32_t>(rest), &put);
    if (rc != kDosOk || put != rest) FileFail(f, rc, kRunErrorWrite, "write");
  }
  FileSeek(f, rest);
  rc = FileTruncate(f);
  if (rc != kDosOk) FileFail(f, rc, kRunErrorWrite, "truncate");
  *size = rest;
}

} // namespace

bool MessageFileUnusable(int code) { return code != kDosOk && !DosRefused(code) && code != kDosTooManyOpenFiles; }

void CloseMessageFiles() {
  for (DosFile& f : gMessageFiles.Open) FileClose(f);
  gMessageFiles = MessageFiles{};
}

void EncodeNodeMessage(const NodeMessage& m, uint8_t* out) {
  PutRecordText(out, m.SenderName, 34);
  out[35] = m.Kind;
  out[36] = m.Colour;
  PutRecordText(out + 37, m.Text, 79);
}

NodeMessage DecodeNodeMessage(const uint8_t* in) {
  NodeMessage m;
  m.SenderName = GetRecordText(in, 34);
  m.Kind = in[35];
  m.Colour = in[36];
  m.Text = GetRecordText(in + 37, 79);
  return m;
}

bool SendRecords(int node, const NodeMessage* records, int count) {
  return Deliver(node, EncodeRecords(records, count), false);
}

bool DeliverRecords(int node, const NodeMessage* records, int count) {
  return Deliver(node, EncodeRecords(records, count), true);
}

void SendRecordsToNodes(const int* nodes, int n, const NodeMessage* records, int count, bool* delivered) {
  const std::vector<uint8_t> image = EncodeRecords(records, count);
  std::vector<int> held;
  held.reserve(static_cast<size_t>(n));
  auto release = [&] {
    for (int node : held) UnlockRecords(gMessageFiles.Open[node]);
    held.clear();
  };
  const size_t holdAtMost = OwnFileLocal() ? kHeldAtMost : 1;
  for (int i = 0; i < n; ++i) {
    if (DeliverAtOnce(nodes[i], image)) {
      gMessageFiles.Failure[nodes[i]] = kDosOk;
      held.push_back(nodes[i]);
      if (held.size() == holdAtMost) release();
      delivered[i] = true;
      continue;
    }
    // A node that must be waited for (its lock is held, its file is not open yet): nothing stays locked meanwhile.
    release();
    delivered[i] = Deliver(nodes[i], image, false);
  }
  release();
}

std::vector<NodeMessage> ReadIncoming() {
  std::vector<NodeMessage> taken;
  DosFile& f = gMessageFiles.Open[gExchange.OwnNode];
  uint64_t size = 0;
  const bool locked = !SizeUnlocked(f, &size);
  if (locked && !LockOwnFile(f, &size)) return taken;
  gMessageFiles.Failure[gExchange.OwnNode] = kDosOk;
  if (gMessageFiles.Unremoved > 0) CutFront(f, &size);
  const uint64_t count = size / kMessageSize;
  const uint64_t now = count < kShowAtMost ? count : kShowAtMost;
  std::vector<uint8_t> buffer(static_cast<size_t>(now * kMessageSize));
  if (now > 0) {
    uint32_t got = 0;
    FileSeek(f, 0);
    int rc = FileRead(f, buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
    if (rc != kDosOk || got != buffer.size()) FileFail(f, rc, kRunErrorRead, "read");
  }
  gMessageFiles.Unremoved = static_cast<uint32_t>(now);
  // Off a local disk the records read go under the same lock: emptying the file later would take three more round
  // trips to the file server for every line, while the sender may still be writing the line to other nodes.
  if (now > 0 && !OwnFileLocal()) CutFront(f, &size);
  if (locked) UnlockRecords(f);
  taken.reserve(static_cast<size_t>(now));
  for (uint64_t i = 0; i < now; ++i) taken.push_back(DecodeNodeMessage(&buffer[i * kMessageSize]));
  return taken;
}

bool IncomingMayWait() {
  DosFile& f = gMessageFiles.Open[gExchange.OwnNode];
  if (gMessageFiles.Unremoved > 0 || f.fd < 0) return true;
  // Taken before the look: an append that the look could not see is stamped later than this.
  const int64_t at = ClockEpochNanos();
  uint64_t size = 0;
  bool named = false;
  const bool may = FileSizeNamed(f, &size, &named) != kDosOk || !named || size != 0;
  if (!may) gMessageFiles.LookedEmptyAtNs = at;
  return may;
}

bool IncomingMissedByLook() {
  DosFile& f = gMessageFiles.Open[gExchange.OwnNode];
  if (f.fd < 0 || FileLock(f, kMessageRecordsLock, 1, true) != kDosOk) return false;
  uint64_t size = 0;
  bool named = false;
  FileStamp stamp;
  const bool held =
      FileSizeNamed(f, &size, &named) == kDosOk && named && size >= kMessageSize && FileStampOf(f, &stamp) == kDosOk;
  UnlockRecords(f);
  return held && stamp.modifiedNs < gMessageFiles.LookedEmptyAtNs - kLookRaceSlackNs;
}

bool RemoveIncoming() {
  if (gMessageFiles.Unremoved == 0) return true;
  DosFile& f = gMessageFiles.Open[gExchange.OwnNode];
  uint64_t size = 0;
  if (!LockOwnFile(f, &size)) return gMessageFiles.Unremoved == 0;
  CutFront(f, &size);
  UnlockRecords(f);
  return true;
}

std::vector<NodeMessage> TakeIncoming() {
  std::vector<NodeMessage> taken = ReadIncoming();
  RemoveIncoming();
  return taken;
}
