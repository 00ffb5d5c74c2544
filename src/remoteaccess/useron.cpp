// The who's-on lookup. RemoteAccess rewrites the file as callers come and go, so it is opened deny-none for one
// read per lookup; a record caught half-rewritten can only show a mixed name or location for one listing, and one
// caught while the file is cut short is read again, or taken as no caller.
#include "remoteaccess/useron.h"

#include "doorkit/screen/text.h"
#include "exchange/online_table.h"
#include "exchange/record_text.h"
#include "language/language.h"
#include "platform/files.h"
#include "platform/process.h"
#include "remoteaccess/settings.h"

namespace {

// Field offsets and widths (a width counts the characters after the length byte).
constexpr size_t kNameAt = 0, kNameWidth = 35;
constexpr size_t kHandleAt = 36, kHandleWidth = 35;
constexpr size_t kLocationAt = 75, kLocationWidth = 25;
constexpr size_t kActivityAt = 101;
constexpr size_t kAttributesAt = 102;
constexpr size_t kCustomAt = 103;
constexpr size_t kCustomRoom = kUseronRecordSize - kCustomAt - 1; // what the record holds after the length byte
constexpr size_t kCustomShown = 20;
constexpr size_t kLocationShown = 20;
constexpr int kUseronReadTries = 20; // reads of a record that comes back short, RetryPause between them

// The activity text for a code, or the text as it was when the code names none (or a chat node's door code).
void SetActivity(const UseronRecord& r, const OnlineEntry& e, NodeTexts& texts) {
  if (r.Activity == kUseronCustomActivity) {
    texts.NodeStatusText = r.CustomActivity;
  } else if (r.Activity <= kLineActivityLast - kLineActivityFirst) {
    // A caller in the chat is in a door as far as RemoteAccess knows: that door is this one.
    if (r.Activity == kLineActivityDoor - kLineActivityFirst && e.Status == kStatusInChat) return;
    texts.NodeStatusText = CutText(LanguageLine(kLineActivityFirst + r.Activity), 20);
  }
}

void FillName(const UseronRecord& r, OnlineEntry& e) {
  if (e.Name.empty()) e.Name = CutText(gRemoteAccess.UseHandle ? r.Handle : r.Name, 34);
}

} // namespace

UseronRecord DecodeUseronRecord(const uint8_t* in) {
  UseronRecord r;
  // Texts from another program reach callers' screens and the log: only printable characters are kept.
  r.Name = PrintableOnly(GetRecordText(in + kNameAt, kNameWidth));
  r.Handle = PrintableOnly(GetRecordText(in + kHandleAt, kHandleWidth));
  r.Location = PrintableOnly(GetRecordText(in + kLocationAt, kLocationWidth));
  r.Activity = in[kActivityAt];
  r.Attributes = in[kAttributesAt];
  r.CustomActivity = CutText(PrintableOnly(GetRecordText(in + kCustomAt, kCustomRoom)), kCustomShown);
  return r;
}

std::string UseronFile() { return gRemoteAccess.MainBbsPath + "useron.bbs"; }

void ReadUseronRecord(int n, bool sysopView, NodeTexts& texts) {
  if (n < 1 || n >= kOnlineEntries) return;
  const std::string name = UseronFile();
  DosFile f;
  int rc = FileOpen(f, name, kModeDenyNone);
  if (rc != kDosOk) RunError(rc, "open " + name);
  uint8_t record[kUseronRecordSize];
  for (int tries = 1;; ++tries) {
    uint64_t size = 0;
    rc = FileSize(f, &size);
    if (rc != kDosOk) FileFail(f, rc, kRunErrorRead, "size of");
    if (size / kUseronRecordSize < static_cast<uint64_t>(n)) {
      FileClose(f);
      return;
    }
    uint32_t got = 0;
    FileSeek(f, static_cast<uint64_t>(n - 1) * kUseronRecordSize);
    rc = FileRead(f, record, kUseronRecordSize, &got);
    if (rc != kDosOk) FileFail(f, rc, kRunErrorRead, "read");
    if (got == kUseronRecordSize) break;
    // The file was cut between its size and the read: RemoteAccess is writing it again. The record is read
    // again after a pause, and a file that stays short knows nothing of the node, as a short file does.
    if (tries == kUseronReadTries) {
      FileClose(f);
      return;
    }
    RetryPause();
  }
  FileClose(f);

  const UseronRecord r = DecodeUseronRecord(record);
  OnlineEntry& e = gOnlineTable.Entry[n];
  const std::string location = CutText(r.Location, kLocationShown);
  const bool hidden = (r.Attributes & kUseronHidden) != 0;
  const bool doNotDisturb = (r.Attributes & kUseronDoNotDisturb) != 0;
  if (!r.Name.empty()) {
    if (!hidden) {
      FillName(r, e);
      SetActivity(r, e, texts);
      if (e.Status == kStatusFree && doNotDisturb) {
        texts.NodeStatusText = CutText(LanguageLine(kLineDoNotDisturb), 20);
        e.Status = kStatusDoNotDisturb;
      }
      texts.NodeLocationText = location;
    } else if (e.Status == kStatusInChat) {
      texts.NodeLocationText = location;
    }
    if (sysopView) {
      texts.NodeLocationText = location;
      FillName(r, e);
      SetActivity(r, e, texts);
      if (doNotDisturb) texts.NodeStatusText = CutText(LanguageLine(kLineDoNotDisturb), 20);
    }
  } else if (e.Status != kStatusFree) {
    // In the chat on a node RemoteAccess lists as empty: a caller the sysop logged on locally.
    if (!e.Name.empty()) {
      texts.NodeStatusText = CutText(LanguageLine(kLineStatusIn) + " Natter #" + std::to_string(e.Table), 20);
      texts.NodeLocationText = CutText(LanguageLine(kLineLocalLogon), kLocationShown);
    } else {
      texts.NodeLocationText.clear();
    }
  }
}
