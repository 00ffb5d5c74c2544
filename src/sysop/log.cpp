// LogWrite. Each line is appended under an exclusive lock on a byte far past the end of the file, so the lines
// of two nodes never mix; a last line torn by a writer that was killed is ended before the next one goes on.
// Control bytes are written visibly, so that nothing a caller typed moves the cursor or erases on a terminal that
// follows the log.
#include "sysop/log.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

constexpr uint64_t kAppendLock = kLogAppendLock;
constexpr int kAttempts = 100;
constexpr size_t kLineMax = 255;

// The line as it goes into the file: C0 bytes and DEL in caret notation (ESC is ^[, CR ^M, DEL ^?), every other
// byte, CP437 characters from 128 on included, as it stands; at most 255 characters, a control byte never cut in
// half.
std::string VisibleLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    const bool control = b < 32 || b == 127;
    if (out.size() + (control ? 2 : 1) > kLineMax) break;
    if (control) {
      out += '^';
      out += static_cast<char>(b ^ 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

bool TakeAppendLock(DosFile& f) { return FileLockWithin(f, kAppendLock, 1, true, 200) == kDosOk; }

// The file's own error (a full disk, say) is reported when there is one, else the read or write error.
void Check(DosFile& f, int rc, int runError, const char* what) {
  if (rc != kDosOk) FileFail(f, rc, runError, what);
}

} // namespace

LogSettings gLog;

void LogSetup(const std::string& file, uint8_t level) {
  gLog.File = file;
  gLog.Level = level;
}

void ResetLogState() { gLog = LogSettings{}; }

bool LogLevelPasses(uint8_t level) { return gLog.Level != 0 && level >= gLog.Level; }

void LogWrite(const std::string& text, uint8_t level) {
  if (!LogLevelPasses(level)) return;
  const std::string& name = gLog.File;
  DosFile f;
  // Only a refused attempt waits before the next.
  const int opened = RetryShared(kAttempts, RetryPace{.pauseMs = 10}, [&] {
    int rc = FileOpen(f, name, kModeDenyNone);
    if (rc == kDosFileNotFound) rc = FileCreateNew(f, name, kModeDenyNone);
    if (rc == kDosFileExists) rc = FileOpen(f, name, kModeDenyNone);
    if (rc != kDosOk) return rc;
    if (TakeAppendLock(f)) return kDosOk;
    FileClose(f);
    return kDosLockViolation;
  });
  if (opened != kDosOk) return;
  uint64_t size = 0;
  Check(f, FileSize(f, &size), 0, "size of");
  std::string record = VisibleLine(text) + "\r\n";
  if (size > 0) {
    char last = 0;
    uint32_t got = 0;
    FileSeek(f, size - 1);
    Check(f, FileRead(f, &last, 1, &got), kRunErrorRead, "read");
    if (got == 1 && last != '\n') record = "\r\n" + record;
  }
  FileSeek(f, size);
  uint32_t put = 0;
  int rc = FileWrite(f, record.data(), static_cast<uint32_t>(record.size()), &put);
  if (rc == kDosOk && put != record.size()) rc = kRunErrorWrite;
  if (rc != kDosOk) {
    FileSeek(f, size);
    FileTruncate(f); // never leave half a line behind
    Check(f, rc, kRunErrorWrite, "write");
  }
  FileClose(f);
}
