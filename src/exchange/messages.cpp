// Moving node messages. The owner and every sender open a message file in compatibility sharing, which excludes
// every other open of it, so an append and the owner's read-and-empty never meet. A sender writes its records in
// one write at the last whole-record boundary; the owner takes at most 100 records a poll and moves any others to
// the front of the file for the next one.
#include "exchange/messages.h"

#include <cstring>

#include "doorkit/io/input.h"
#include "exchange/record_text.h"
#include "exchange/shared_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

// One open of a message file. Another node holds it only for the moment of its own append or read, so a
// refused open waits up to a millisecond for it before it counts as a failed try.
int OpenBriefly(DosFile& f, const std::string& name) {
  return RetryShared(21, OnOtherError::Stop, [&] { return FileOpenNoLink(f, name, kModeCompat); });
}

// Opens node c's message file, creating it when it is missing. False when this try failed.
bool OpenMessageFile(DosFile& f, int node) {
  std::string name = NodeMessageFile(node);
  int rc = OpenBriefly(f, name);
  if (rc == kDosFileNotFound) {
    for (int i = 0; i < 101; ++i) {
      rc = FileCreateNewNoLink(f, name, kModeCompat);
      if (rc == kDosFileExists) rc = FileOpenNoLink(f, name, kModeCompat);
      if (rc == kDosOk) break;
      Delay(20);
    }
  }
  return rc == kDosOk;
}

void AppendRecords(DosFile& f, const NodeMessage* messages, int records) {
  if (records == 0) return;
  std::vector<uint8_t> image(static_cast<size_t>(records) * kMessageSize);
  for (int i = 0; i < records; ++i) EncodeNodeMessage(messages[i], &image[i * kMessageSize]);
  uint64_t size = 0;
  int rc = FileSize(f, &size);
  if (rc != kDosOk) FileFail(f, rc, kRunErrorRead, "size of");
  uint64_t at = size - size % kMessageSize; // over a record torn by a sender that was killed
  FileSeek(f, at);
  uint32_t put = 0;
  rc = FileWrite(f, image.data(), static_cast<uint32_t>(image.size()), &put);
  if (rc != kDosOk || put != image.size()) {
    FileSeek(f, at);
    FileTruncate(f);
    FileFail(f, rc, kRunErrorWrite, "write");
  }
}

} // namespace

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
  const int tries = gExchange.TotNodes * 50 + 1;
  DosFile f;
  for (int t = 0; t < tries; ++t) {
    if (!OpenMessageFile(f, node)) continue;
    AppendRecords(f, records, count);
    FileClose(f);
    return true;
  }
  return false;
}

bool DeliverRecords(int node, const NodeMessage* records, int count) {
  constexpr uint8_t kWriteDenyAll = kAccessWrite | kShareDenyAll; // 0x11
  std::string name = NodeMessageFile(node);
  DosFile f;
  const int tries = gExchange.TotNodes * 50 + 1;
  int rc = RetryShared(tries, OnOtherError::TryAgain, [&] {
    DoorInputReady();
    int open = FileOpenNoLink(f, name, kWriteDenyAll);
    // A file missing here would be waited for for ever: it is created, as a sender of lines would.
    if (open == kDosFileNotFound) open = FileCreateNewNoLink(f, name, kWriteDenyAll);
    return open;
  });
  if (rc != kDosOk) return false;
  AppendRecords(f, records, count);
  FileClose(f);
  return true;
}

std::vector<NodeMessage> TakeIncoming() {
  std::vector<NodeMessage> taken;
  DosFile f;
  const int tries = gExchange.TotNodes == 0 ? 1 : gExchange.TotNodes * 30;
  bool open = false;
  for (int t = 0; t < tries && !open; ++t) {
    open = OpenBriefly(f, NodeMessageFile(gExchange.OwnNode)) == kDosOk;
    if (!open) Delay(10);
  }
  if (!open) return taken;
  uint64_t size = 0;
  int rc = FileSize(f, &size);
  if (rc != kDosOk) FileFail(f, rc, kRunErrorRead, "size of");
  uint64_t count = size / kMessageSize;
  if (count == 0) {
    FileClose(f);
    return taken;
  }
  uint64_t now = count < kShowAtMost ? count : kShowAtMost;
  std::vector<uint8_t> buffer(static_cast<size_t>(count * kMessageSize));
  uint32_t got = 0;
  FileSeek(f, 0);
  rc = FileRead(f, buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
  if (rc != kDosOk || got != buffer.size()) FileFail(f, rc, kRunErrorRead, "read");
  // Records past the first 100 stay, moved to the front, for the next poll; a torn last record goes.
  uint32_t rest = static_cast<uint32_t>((count - now) * kMessageSize);
  if (rest > 0) {
    FileSeek(f, 0);
    uint32_t put = 0;
    rc = FileWrite(f, buffer.data() + now * kMessageSize, rest, &put);
    if (rc != kDosOk || put != rest) FileFail(f, rc, kRunErrorWrite, "write");
  }
  FileSeek(f, rest);
  rc = FileTruncate(f);
  if (rc != kDosOk) FileFail(f, rc, kRunErrorWrite, "truncate");
  FileClose(f);
  taken.reserve(static_cast<size_t>(now));
  for (uint64_t i = 0; i < now; ++i) taken.push_back(DecodeNodeMessage(&buffer[i * kMessageSize]));
  return taken;
}
