// Sending and showing node messages. The owner and every sender open a message file in compatibility sharing,
// which excludes every other open of it, so an append and the owner's read-and-empty never meet. A sender writes
// its records in one write at the last whole-record boundary; the owner shows at most 100 records a poll and
// moves any others to the front of the file for the next one.
#include "exchange/messages.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "chat/settings.h"
#include "exchange/record_text.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "exchange/online_table.h"
#include "language/language.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "sysop/log.h"

OutgoingBatch gOutgoingBatch;

namespace {

OnlineEntry& Own() { return gOnlineTable.Entry[gDoorSession.NodeNumber]; }

void Fail(DosFile& f, int rc, int code, const std::string& what) {
  std::string name = f.hostPath;
  FileClose(f);
  RunError(rc != kDosOk ? rc : code, what + " " + name);
}

// One open of a message file. Another node holds it only for the moment of its own append or read, so a
// refused open waits up to a millisecond for it before it counts as a failed try.
int OpenBriefly(DosFile& f, const std::string& name) {
  int rc = FileOpen(f, name, kModeCompat);
  for (int i = 0; i < 20 && rc == kDosSharingViolation; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    rc = FileOpen(f, name, kModeCompat);
  }
  return rc;
}

// Opens node c's message file, creating it when it is missing. False when this try failed.
bool OpenMessageFile(DosFile& f, int node) {
  std::string name = NodeMessageFile(node);
  int rc = OpenBriefly(f, name);
  if (rc == kDosFileNotFound) {
    for (int i = 0; i < 101; ++i) {
      rc = FileCreateNew(f, name, kModeCompat);
      if (rc == kDosFileExists) rc = FileOpen(f, name, kModeCompat);
      if (rc == kDosOk) break;
      Delay(20);
    }
  }
  return rc == kDosOk;
}

void LogBatch() {
  if (!gChatState.LoggingOn) return;
  const std::string& user = gDoorSession.UserFullName;
  std::string when = " on " + DateText() + " at " + TimeText();
  for (int i = 1; i <= 4; ++i) {
    const NodeMessage& m = gOutgoingBatch.Slot[i];
    switch (m.Kind) {
      case kChatLine:
      case kPrivateHeader: LogWrite(m.Text, m.Kind); break;
      case kEntered:
        LogWrite("[" + std::string(72, '-') + "]", 8);
        LogWrite("    ----" + user + " entered Natter" + when, 8);
        break;
      case kExited: LogWrite("    ----" + user + " exited Natter" + when, 8); break;
      case kBooted: LogWrite("    ----" + user + " was booted from Natter" + when, 8); break;
      default: break;
    }
  }
}

void AppendRecords(DosFile& f, const NodeMessage* messages, int records) {
  if (records == 0) return;
  std::vector<uint8_t> image(static_cast<size_t>(records) * kMessageSize);
  for (int i = 0; i < records; ++i) EncodeNodeMessage(messages[i], &image[i * kMessageSize]);
  uint64_t size = 0;
  int rc = FileSize(f, &size);
  if (rc != kDosOk) Fail(f, rc, kRunErrorRead, "size of");
  uint64_t at = size - size % kMessageSize; // over a record torn by a sender that was killed
  FileSeek(f, at);
  uint32_t put = 0;
  rc = FileWrite(f, image.data(), static_cast<uint32_t>(image.size()), &put);
  if (rc != kDosOk || put != image.size()) {
    FileSeek(f, at);
    FileTruncate(f);
    Fail(f, rc, kRunErrorWrite, "write");
  }
}

std::string AnnouncementText(uint8_t kind) {
  int line = (kind == kEntered || kind == kTableJoined) ? 33 : (kind == kBooted) ? 35 : 34;
  return CutText("*** " + Own().Name + LanguageLine(line) + "Natter #" + std::to_string(Own().Table) + " ***", 79);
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

void SendBatch(int16_t target) {
  NodeMessage& first = gOutgoingBatch.Slot[1];
  if (first.Kind == kEntered || first.Kind == kTableJoined || first.Kind == kExited || first.Kind == kTableLeft ||
      first.Kind == kBooted) {
    first.Text = AnnouncementText(first.Kind);
    first.Colour = 0;
  }
  LoadOnlineTable();
  gFileMode = kModeCompat;
  int records = 0;
  while (records < 4 && gOutgoingBatch.Slot[records + 1].Kind != kKindNone) ++records;
  const uint8_t table = Own().Table;
  const int tries = gChatSettings.TotNodes * 50 + 1;
  for (int c = 0; c <= gChatSettings.TotNodes; ++c) {
    const OnlineEntry& e = gOnlineTable.Entry[c];
    if (e.Status != kStatusInChat || (target != -1 && target != c) || (c != 0 && e.Table != table)) continue;
    DosFile f;
    for (int t = 0; t < tries; ++t) {
      if (!OpenMessageFile(f, c)) continue;
      if (c == 0)
        LogBatch();
      else
        AppendRecords(f, &gOutgoingBatch.Slot[1], records);
      FileClose(f);
      break;
    }
  }
  gFileMode = kModeDenyNone;
}

void DeliverRecords(int node, const NodeMessage* records, int count) {
  constexpr uint8_t kWriteDenyAll = kAccessWrite | kShareDenyAll; // 0x11
  std::string name = NodeMessageFile(node);
  DosFile f;
  for (;;) {
    DoorInputReady();
    int rc = FileOpen(f, name, kWriteDenyAll);
    // A file missing here would be waited for for ever: it is created, as a sender of lines would.
    if (rc == kDosFileNotFound) rc = FileCreateNew(f, name, kWriteDenyAll);
    if (rc == kDosOk) break;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  AppendRecords(f, records, count);
  FileClose(f);
}

void Announce(uint8_t kind) {
  gOutgoingBatch.Slot[1].Kind = kind;
  for (int i = 2; i <= 4; ++i) gOutgoingBatch.Slot[i].Kind = kKindNone;
  SendBatch(-1);
}

void ShowIncoming() {
  gFileMode = kModeCompat;
  DosFile f;
  const int tries = gChatSettings.TotNodes == 0 ? 1 : gChatSettings.TotNodes * 30;
  bool open = false;
  for (int t = 0; t < tries && !open; ++t) {
    open = OpenBriefly(f, NodeMessageFile(gDoorSession.NodeNumber)) == kDosOk;
    if (!open) Delay(10);
  }
  if (!open) {
    gFileMode = kModeDenyNone;
    return;
  }
  uint64_t size = 0;
  int rc = FileSize(f, &size);
  if (rc != kDosOk) Fail(f, rc, kRunErrorRead, "size of");
  uint64_t count = size / kMessageSize;
  if (count == 0) {
    FileClose(f);
    gFileMode = kModeDenyNone;
    return;
  }
  DoorWrite("\b");
  LoadOnlineTable();
  uint64_t now = count < kShowAtMost ? count : kShowAtMost;
  std::vector<uint8_t> buffer(static_cast<size_t>(count * kMessageSize));
  uint32_t got = 0;
  FileSeek(f, 0);
  rc = FileRead(f, buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
  if (rc != kDosOk || got != buffer.size()) Fail(f, rc, kRunErrorRead, "read");
  // Records past the first 100 stay, moved to the front, for the next poll; a torn last record goes.
  uint32_t rest = static_cast<uint32_t>((count - now) * kMessageSize);
  if (rest > 0) {
    FileSeek(f, 0);
    uint32_t put = 0;
    rc = FileWrite(f, buffer.data() + now * kMessageSize, rest, &put);
    if (rc != kDosOk || put != rest) Fail(f, rc, kRunErrorWrite, "write");
  }
  FileSeek(f, rest);
  rc = FileTruncate(f);
  if (rc != kDosOk) Fail(f, rc, kRunErrorWrite, "truncate");
  FileClose(f);

  const std::string separator = LanguageLine(32).substr(0, 4);
  for (uint64_t i = 0; i < now; ++i) {
    NodeMessage m = DecodeNodeMessage(&buffer[i * kMessageSize]);
    switch (m.Kind) {
      case kChatLine:
      case kPrivateHeader: {
        if (gChatSettings.NoEcho && m.SenderName == Own().Name) break;
        uint8_t c = (m.Colour >= 1 && m.Colour <= 7) ? m.Colour : 7;
        DoorSetFore(c);
        DoorWrite(m.SenderName + separator);
        DoorSetFore(static_cast<uint8_t>(c + 8));
        DoorWriteLn(m.Text);
        break;
      }
      case kEntered:
      case kExited:
      case kBooted:
      case kTableJoined:
      case kTableLeft:
        DoorSetFore(15);
        DoorWriteLn(m.Text);
        break;
      case kAction:
        DoorSetFore(13);
        DoorWriteLn(m.Text);
        break;
      default: break;
    }
  }
  DoorSetColor(3, 0);
  DoorWrite(LanguageLine(69).substr(0, 1));
  DoorSetColor(7, 0);
  gFileMode = kModeDenyNone;
}
