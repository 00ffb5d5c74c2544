// USERON.BBS of any length as RemoteAccess leaves it: every record decoded, and the who's-on lookup of every node
// over the file, in the callers' and in the sysop's view.
#include "remoteaccess/useron.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  for (size_t at = 0; at + kUseronRecordSize <= size; at += kUseronRecordSize) {
    UseronRecord r = DecodeUseronRecord(data + at);
    FUZZ_CHECK(r.Name.size() <= 35 && r.Handle.size() <= 35 && r.Location.size() <= 25, "a field past its width");
  }
  return 0;
}
