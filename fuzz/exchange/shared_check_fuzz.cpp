// The shared-directory check's decoders over another run's bytes: a role record and a verdict record from any
// input decode without fault, and every text they give is printable ASCII within its record's room.
#include <cstdlib>

#include "exchange/shared_check.h"
#include "support/harness.h"

namespace {

void MustBePrintable(const std::string& text, size_t room) {
  if (text.size() > room) std::abort();
  for (char c : text)
    if (c < 0x20 || c > 0x7E) std::abort();
}

} // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  SharedCheckRun run;
  if (DecodeRoleRecord(data, size, &run)) {
    MustBePrintable(run.host, 64);
    if (run.session == 0 || run.joined == 0) std::abort();
  }
  SharedCheckVerdict verdicts[kSharedChecks];
  DecodeVerdicts(data, size, verdicts);
  for (const SharedCheckVerdict& v : verdicts) {
    if (v.state != kVerdictNone && v.state != kVerdictHeld && v.state != kVerdictFailed) std::abort();
    MustBePrintable(v.reason, kVerdictSize - 1);
  }
  return 0;
}
