// Writing and taking NODEn.RA text. Every Natter node opens these files deny-none, as RemoteAccess does, and holds
// a lock on the text while it appends or while it reads and empties, so that two nodes writing to one file, or a
// writer and the owner emptying it, never lose each other's text. RemoteAccess itself takes no such lock.
#include "remoteaccess/online_messages.h"

#include <algorithm>
#include <vector>

#include "exchange/shared_files.h"
#include "language/language.h"
#include "platform/files.h"
#include "platform/process.h"
#include "remoteaccess/settings.h"

namespace {

// The lock stands for the whole text; it is far wider than any file and never reaches the byte DOS sharing uses.
constexpr uint64_t kTextLockLength = uint64_t{1} << 40;
// Another node holds the lock only while it appends a message or takes the text out, a few milliseconds at most.
// A writer waits that long; the owner, which looks at every poll, gives up sooner and looks again at the next.
constexpr int kWriterTries = 200;
constexpr int kOwnerTries = 21;
// What one take reads at most: 200 of the reader's 300-byte pieces, so a text without line ends is cut where the
// reader would cut it anyway.
constexpr uint32_t kTakeAtMost = 300 * 200;
constexpr uint32_t kMovePiece = 64 * 1024;

std::string Colour(const char* code) { return std::string(1, kRaDisplay) + "[" + code; }

int LockText(DosFile& f, int tries) { return FileLockWithin(f, 0, kTextLockLength, true, tries); }

// Where new text goes: at the first Ctrl-Z (what follows one is ignored by every reader), else at the end.
uint64_t EndOfText(DosFile& f, uint64_t size) {
  std::vector<char> piece(kMovePiece);
  for (uint64_t at = 0; at < size; at += kMovePiece) {
    uint32_t got = 0;
    FileSeek(f, at);
    int rc = FileRead(f, piece.data(), kMovePiece, &got);
    if (rc != kDosOk) FileFail(f, rc, kRunErrorRead, "read");
    auto z = std::find(piece.begin(), piece.begin() + got, kRaEndOfText);
    if (z != piece.begin() + got) return at + static_cast<uint64_t>(z - piece.begin());
    if (got < kMovePiece) break;
  }
  return size;
}

// Copies the bytes from..size to the front of the file.
void MoveToFront(DosFile& f, uint64_t from, uint64_t size) {
  std::vector<char> piece(kMovePiece);
  for (uint64_t at = from; at < size; at += kMovePiece) {
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kMovePiece, size - at)), got = 0, put = 0;
    FileSeek(f, at);
    int rc = FileRead(f, piece.data(), want, &got);
    if (rc != kDosOk || got != want) FileFail(f, rc, kRunErrorRead, "read");
    FileSeek(f, at - from);
    rc = FileWrite(f, piece.data(), want, &put);
    if (rc != kDosOk || put != want) FileFail(f, rc, kRunErrorWrite, "write");
  }
}

} // namespace

std::string RaMessageFile(int node) { return gExchange.Semaphore + "node" + std::to_string(node) + ".ra"; }

std::string PrivateMessageText(int senderNode, const std::string& senderName, const std::string lines[4]) {
  std::string s = "\r\n";
  s += Colour("0B") + LanguageLine(kLineRaMessageFrom) + Colour("0A") + senderName;
  s += Colour("0B") + LanguageLine(kLineRaMessageOn) + Colour("0F") + LanguageLine(kLineWhoNode) +
       std::to_string(senderNode);
  s += Colour("0B") + " " + LanguageLine(kLineStatusIn) + " ";
  s += Colour("09") + "Na" + Colour("0E") + "tt" + Colour("0C") + "e" + Colour("0D") + "r";
  s += Colour("0B") + ":" + Colour("0F") + "\r\n\r\n";
  for (int i = 0; i < 4; ++i)
    if (!lines[i].empty()) s += lines[i] + "\r\n";
  s += "\r\n";
  s += Colour("0F") + LanguageLine(kLinePressEnter) + ": " + kRaWaitKey;
  return s;
}

std::string ForcedEntryText() {
  std::string s = "\r\n\r\n" + Colour("00") + "\r\n";
  s += kRaCommand + gRemoteAccess.ProgramFile + (gRemoteAccess.UseHandle ? " *N *M /H" : " *N *M") + kRaCommandEnd;
  s += "\r\n";
  s += Colour("0F") + LanguageLine(kLineRaDropInAgain) + "  " + LanguageLine(kLinePressEnter) + ":\r\n";
  return s;
}

void AppendRaText(int node, const std::string& text) {
  const std::string name = RaMessageFile(node);
  DosFile f;
  // Opened, or created only when missing: a create over a file that is there would empty it.
  int rc = FileOpenNoLink(f, name, kModeDenyNone);
  if (rc == kDosFileNotFound) rc = FileCreateNewNoLink(f, name, kModeDenyNone);
  if (rc == kDosFileExists) rc = FileOpenNoLink(f, name, kModeDenyNone);
  if (rc != kDosOk) RunError(rc, "create " + name);
  rc = LockText(f, kWriterTries);
  if (rc != kDosOk) FileFail(f, rc, 0, "lock");
  uint64_t size = 0;
  rc = FileSize(f, &size);
  if (rc != kDosOk) FileFail(f, rc, kRunErrorRead, "size of");
  const uint64_t at = EndOfText(f, size);
  uint32_t put = 0;
  FileSeek(f, at);
  rc = FileWrite(f, text.data(), static_cast<uint32_t>(text.size()), &put);
  if (rc != kDosOk || put != text.size()) {
    FileSeek(f, at);
    FileTruncate(f); // the text that was there stays whole
    FileFail(f, rc, kRunErrorWrite, "write");
  }
  if (at + put < size) {
    rc = FileTruncate(f); // what followed a Ctrl-Z would show after the new text
    if (rc != kDosOk) FileFail(f, rc, kRunErrorWrite, "truncate");
  }
  FileClose(f);
}

bool TakeRaText(int node, std::string* text) {
  text->clear();
  DosFile f;
  if (FileOpenNoLink(f, RaMessageFile(node), kModeDenyNone) != kDosOk) return false;
  uint64_t size = 0;
  if (LockText(f, kOwnerTries) != kDosOk || FileSize(f, &size) != kDosOk || size == 0) {
    FileClose(f);
    return false;
  }
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, kTakeAtMost));
  std::vector<char> bytes(want);
  uint32_t got = 0;
  int rc = FileRead(f, bytes.data(), want, &got);
  if (rc != kDosOk || got != want) FileFail(f, rc, kRunErrorRead, "read");
  uint64_t taken = size, kept = 0;
  auto z = std::find(bytes.begin(), bytes.end(), kRaEndOfText);
  if (z != bytes.end()) {
    bytes.erase(z, bytes.end()); // the rest of the file is not text
  } else if (want < size) {
    // The first whole lines now, the rest for the next time.
    auto lf = std::find(bytes.rbegin(), bytes.rend(), '\n');
    if (lf != bytes.rend()) bytes.erase(lf.base(), bytes.end());
    taken = bytes.size();
    kept = size - taken;
    MoveToFront(f, taken, size);
  }
  text->assign(bytes.begin(), bytes.end());
  // A failed emptying is not reported: the same text may then be shown again.
  FileSeek(f, kept);
  FileTruncate(f);
  FileClose(f);
  return true;
}
