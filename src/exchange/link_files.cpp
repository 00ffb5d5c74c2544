// The link's shared files: a node's append to a table's outbox, the link's taking of it under the same records lock
// as a message file's, the alive lock, and the status file's text.
#include "exchange/link_files.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "exchange/shared_files.h"

namespace {

constexpr int kLockTries = 21;              // about a millisecond: the link's own accesses, tried again later
constexpr uint32_t kStatusMaxBytes = 65536; // a status is a few hundred bytes; more is not one

std::string LinkFileBase(int table) { return gExchange.Semaphore + kSharedFileBase + "Irc" + std::to_string(table); }

// A node's append waits for the lock as for a receiver's message file: the link or another node holds it only for
// one read or write, but a busy machine can keep that holder off the processor for far longer than a millisecond,
// and a line given up then is lost for IRC. At least 100 ms, however few the nodes.
int AppendLockTries() { return std::max(gExchange.TotNodes * 50 + 1, 2001); }

// One locked access of an open outbox: the lock within its tries and the size while the file is still named (a
// link that stopped removed it: a record written now would reach nobody).
bool LockOutbox(DosFile& f, uint64_t* size, int tries) {
  if (FileLockWithin(f, kMessageRecordsLock, 1, true, tries) != kDosOk) return false;
  bool named = false;
  if (FileSizeNamed(f, size, &named) == kDosOk && named) return true;
  FileUnlock(f, kMessageRecordsLock, 1);
  return false;
}

bool ParseNumber(std::string_view word, int64_t* out) {
  if (word.empty()) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *out);
  return ec == std::errc{} && end == word.data() + word.size();
}

// The blank-separated words of a line, at most max of them (the last keeps the rest of the line).
std::vector<std::string_view> Words(std::string_view line, size_t max) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    if (words.size() + 1 == max) {
      words.push_back(line.substr(at));
      break;
    }
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// A text on one line of the file: line ends and other control bytes become blanks.
std::string OneLine(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return s;
}

const char* StateName(uint8_t state) {
  return state == kLinkConnected ? "connected" : state == kLinkConnecting ? "connecting" : "down";
}

} // namespace

std::string LinkOutboxFile(int table) { return LinkFileBase(table) + ".out"; }

std::string LinkStatusFile(int table) { return LinkFileBase(table) + ".sta"; }

OutboxSend SendToLinkOutbox(int table, const NodeMessage* records, int count) {
  // An unlinked table costs its lines one look for a name, not a search of the directory.
  const std::string name = LinkOutboxFile(table);
  if (!FileExistsExactly(name)) return OutboxSend::NoLink;
  DosFile f;
  const int rc = FileOpenKeptNoLink(f, name);
  if (rc != kDosOk) return rc == kDosFileNotFound || rc == kDosPathNotFound ? OutboxSend::NoLink : OutboxSend::Locked;
  uint64_t size = 0;
  OutboxSend result = OutboxSend::Queued;
  if (!LockOutbox(f, &size, AppendLockTries())) {
    bool named = true;
    FileSizeNamed(f, &size, &named);
    result = named ? OutboxSend::Locked : OutboxSend::NoLink;
  } else {
    const uint64_t at = size - size % kMessageSize; // over a record torn by a node that was killed
    if (at / kMessageSize + static_cast<uint64_t>(count) > kLinkOutboxMax) {
      result = OutboxSend::Full;
    } else if (count > 0) {
      std::vector<uint8_t> image(static_cast<size_t>(count) * kMessageSize);
      for (int i = 0; i < count; ++i) EncodeNodeMessage(records[i], &image[i * kMessageSize]);
      FileSeek(f, at);
      uint32_t put = 0;
      const int wrote = FileWrite(f, image.data(), static_cast<uint32_t>(image.size()), &put);
      if (wrote != kDosOk || put != image.size()) {
        // A full disk: what was written goes again, so the link never reads a part of the batch. Lost for IRC only.
        FileSeek(f, at);
        FileTruncate(f);
        result = OutboxSend::Full;
      }
    }
    FileUnlock(f, kMessageRecordsLock, 1);
  }
  FileClose(f);
  return result;
}

bool LinkRunning(int table) {
  DosFile f;
  if (FileOpenKeptNoLink(f, LinkOutboxFile(table)) != kDosOk) return false;
  const bool held = FileLockTest(f, kLinkAliveLock, 1, true) == kDosLockViolation;
  FileClose(f);
  return held;
}

int OpenLinkOutbox(LinkOutbox& box, int table) {
  box.Table = table;
  const std::string name = LinkOutboxFile(table);
  int rc = FileOpenKeptNoLink(box.File, name);
  if (rc == kDosFileNotFound) {
    rc = FileCreateNewKeptNoLink(box.File, name);
    if (rc == kDosFileExists) rc = FileOpenKeptNoLink(box.File, name);
  }
  if (rc != kDosOk) return rc;
  rc = FileLock(box.File, kLinkAliveLock, 1, true);
  if (rc != kDosOk) FileClose(box.File);
  return rc;
}

std::vector<NodeMessage> TakeLinkOutbox(LinkOutbox& box, size_t atMost,
                                        const std::function<void(const std::vector<NodeMessage>&)>& sent) {
  std::vector<NodeMessage> taken;
  DosFile& f = box.File;
  uint64_t size = 0;
  if (f.fd < 0 || atMost == 0 || !LockOutbox(f, &size, kLockTries)) return taken;
  // Nodes stop at kLinkOutboxMax records; whatever lies past twice that was not written by them and goes.
  const uint64_t limit = uint64_t{2} * kLinkOutboxMax * kMessageSize;
  const uint64_t whole = size - size % kMessageSize < limit ? size - size % kMessageSize : limit;
  std::vector<uint8_t> image(static_cast<size_t>(whole));
  uint32_t got = 0;
  FileSeek(f, 0);
  if (whole > 0 && (FileRead(f, image.data(), static_cast<uint32_t>(whole), &got) != kDosOk || got != whole)) {
    FileUnlock(f, kMessageRecordsLock, 1);
    return taken; // left for the next try
  }
  const uint64_t count = whole / kMessageSize;
  const uint64_t now = count < atMost ? count : atMost;
  const uint64_t rest = whole - now * kMessageSize;
  if (sent && rest == 0 && now > 0) {
    // Nothing moves to the front, so nothing can fail for want of room: the records go on before the truncate.
    taken.reserve(static_cast<size_t>(now));
    for (uint64_t at = 0; at < whole; at += kMessageSize) taken.push_back(DecodeNodeMessage(&image[at]));
    sent(taken);
    taken.clear();
    FileSeek(f, 0);
    FileTruncate(f);
    FileUnlock(f, kMessageRecordsLock, 1);
    return taken;
  }
  uint32_t put = 0;
  FileSeek(f, 0);
  if (rest > 0 &&
      (FileWrite(f, image.data() + now * kMessageSize, static_cast<uint32_t>(rest), &put) != kDosOk || put != rest)) {
    FileUnlock(f, kMessageRecordsLock, 1);
    return taken; // the outbox is as it was: the next try takes them
  }
  FileSeek(f, rest);
  if (size > rest) FileTruncate(f);
  FileUnlock(f, kMessageRecordsLock, 1);
  taken.reserve(static_cast<size_t>(now));
  for (uint64_t at = 0; at < now * kMessageSize; at += kMessageSize) taken.push_back(DecodeNodeMessage(&image[at]));
  return taken;
}

void CloseLinkOutbox(LinkOutbox& box, bool keep) {
  if (box.File.fd < 0) return;
  if (!keep) {
    // Removed under the records lock: a node that opened the file before sees it unnamed once it has the lock.
    const bool locked = FileLockWithin(box.File, kMessageRecordsLock, 1, true, kLockTries) == kDosOk;
    FileErase(LinkOutboxFile(box.Table));
    if (locked) FileUnlock(box.File, kMessageRecordsLock, 1);
  }
  FileClose(box.File);
}

std::string EncodeLinkStatus(const LinkStatus& s) {
  std::string t = "server " + OneLine(s.Server) + (s.Tls ? " tls\n" : " plain\n");
  t += "channel " + OneLine(s.Channel) + "\n";
  t += std::string("state ") + StateName(s.State) + " " + std::to_string(s.Since);
  if (s.State == kLinkDown) t += " " + std::to_string(s.NextTry) + " " + OneLine(s.Why);
  t += "\non " + std::to_string(s.OnChannel) + "\nnicks";
  for (const std::string& n : s.Nicks) t += " " + OneLine(n);
  t += "\nlines " + std::to_string(s.Sent) + " " + std::to_string(s.Received) + " " + std::to_string(s.Dropped) + "\n";
  return t;
}

bool DecodeLinkStatus(std::string_view text, LinkStatus* out) {
  // The link writes no control byte but the line ends; a file that holds one is not its.
  for (unsigned char c : text)
    if ((c < 32 && c != '\n') || c == 127) return false;
  LinkStatus s;
  bool server = false, channel = false, state = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::vector<std::string_view> w = Words(line, line.starts_with("state ") ? 5 : SIZE_MAX);
    if (w.empty()) continue;
    int64_t n[3] = {};
    if (w[0] == "server" && w.size() == 3 && (w[2] == "tls" || w[2] == "plain")) {
      s.Server = w[1];
      s.Tls = w[2] == "tls";
      server = true;
    } else if (w[0] == "channel" && w.size() == 2) {
      s.Channel = w[1];
      channel = true;
    } else if (w[0] == "state" && w.size() >= 3 && ParseNumber(w[2], &s.Since)) {
      if (w[1] == "connected" || w[1] == "connecting")
        s.State = w[1] == "connected" ? kLinkConnected : kLinkConnecting;
      else if (w[1] != "down" || w.size() < 4 || !ParseNumber(w[3], &s.NextTry))
        return false;
      if (w.size() == 5) s.Why = w[4];
      state = true;
    } else if (w[0] == "on") {
      if (w.size() != 2 || !ParseNumber(w[1], &n[0]) || n[0] < 0 || n[0] > 1000000) return false;
      s.OnChannel = static_cast<int>(n[0]);
    } else if (w[0] == "nicks") {
      s.Nicks.assign(w.begin() + 1, w.end());
    } else if (w[0] == "lines") {
      if (w.size() != 4) return false;
      for (int i = 0; i < 3; ++i)
        if (!ParseNumber(w[i + 1], &n[i]) || n[i] < 0) return false;
      s.Sent = static_cast<uint64_t>(n[0]);
      s.Received = static_cast<uint64_t>(n[1]);
      s.Dropped = static_cast<uint64_t>(n[2]);
    }
  }
  if (!server || !channel || !state) return false;
  *out = std::move(s);
  return true;
}

bool WriteLinkStatus(int table, const LinkStatus& status) {
  const std::string text = EncodeLinkStatus(status);
  const std::string name = LinkStatusFile(table);
  const std::string temporary = name + ".new";
  DosFile f;
  if (FileCreateNoLink(f, temporary, kModeDenyNone) != kDosOk) return false;
  uint32_t put = 0;
  const bool written =
      FileWrite(f, text.data(), static_cast<uint32_t>(text.size()), &put) == kDosOk && put == text.size();
  FileClose(f);
  if (written && FileRename(temporary, name) == kDosOk) return true;
  FileErase(temporary);
  return false;
}

bool ReadLinkStatus(int table, LinkStatus* status) {
  DosFile f;
  if (FileOpenNoLink(f, LinkStatusFile(table), kAccessRead | kShareDenyNone) != kDosOk) return false;
  std::string text(kStatusMaxBytes, '\0');
  uint32_t got = 0;
  const int rc = FileRead(f, text.data(), kStatusMaxBytes, &got);
  FileClose(f);
  if (rc != kDosOk || got == kStatusMaxBytes) return false;
  text.resize(got);
  return DecodeLinkStatus(text, status);
}
