// Text files as lines.
#include "doorkit/setup/textfile.h"

#include "platform/files.h"
#include "platform/process.h"

namespace {
const std::string kNoLine;
} // namespace

int ReadTextLines(const std::string& fileName, std::vector<std::string>* lines) {
  lines->clear();
  DosFile f;
  int rc = FileOpen(f, fileName, kAccessRead | kShareDenyNone);
  if (rc != kDosOk) return rc;
  std::string line;
  bool pending = false, afterCr = false, ended = false;
  char buffer[4096];
  while (!ended) {
    uint32_t got = 0;
    rc = FileRead(f, buffer, sizeof buffer, &got);
    if (rc != kDosOk) {
      FileClose(f);
      RunError(rc, "read " + fileName);
    }
    if (got == 0) break;
    for (uint32_t i = 0; i < got && !ended; ++i) {
      char c = buffer[i];
      if (c == 26) {
        ended = true;
      } else if (c == '\r' || c == '\n') {
        if (!(c == '\n' && afterCr)) {
          lines->push_back(line.size() > 255 ? line.substr(0, 255) : line);
          line.clear();
        }
        pending = false;
        afterCr = c == '\r';
        continue;
      } else {
        line += c;
        pending = true;
      }
      afterCr = false;
    }
  }
  FileClose(f);
  if (pending) lines->push_back(line.size() > 255 ? line.substr(0, 255) : line);
  return kDosOk;
}

const std::string& LineOf(const std::vector<std::string>& lines, size_t n) {
  return (n >= 1 && n <= lines.size()) ? lines[n - 1] : kNoLine;
}
