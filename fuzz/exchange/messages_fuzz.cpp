// The own message file, of any length, taken poll by poll: every whole record comes out once, in file order and as
// its bytes decode, at most 100 a poll, and the file ends empty; a torn record alone stays for the next sender to
// write over, one after whole records goes with them.
#include <vector>

#include "exchange/messages.h"
#include "exchange/shared_files.h"
#include "platform/files.h"
#include "support/harness.h"

namespace {

bool Same(const NodeMessage& a, const NodeMessage& b) {
  return a.SenderName == b.SenderName && a.Kind == b.Kind && a.Colour == b.Colour && a.Text == b.Text;
}

} // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  FuzzSharedFiles(4);
  FuzzWriteFile("sem/Natter.1", FuzzBytes(data, size));
  const size_t records = size / kMessageSize;
  size_t taken = 0;
  bool ended = !FuzzRun([&] {
    for (;;) {
      std::vector<NodeMessage> poll = TakeIncoming();
      if (poll.empty()) break;
      FUZZ_CHECK(poll.size() <= static_cast<size_t>(kShowAtMost), "more than 100 records in one poll");
      for (const NodeMessage& m : poll) {
        FUZZ_CHECK(taken < records, "more records taken than the file held");
        FUZZ_CHECK(Same(m, DecodeNodeMessage(data + taken * kMessageSize)),
                   "record " + std::to_string(taken) + " is not the file's");
        ++taken;
      }
    }
  });
  FUZZ_CHECK(!ended, "taking the records ended the program");
  FUZZ_CHECK(taken == records, std::to_string(taken) + " of " + std::to_string(records) + " records taken");
  uint64_t left = 0;
  FUZZ_CHECK(FileSizeOf(NodeMessageFile(1), &left) == kDosOk && left == (records > 0 ? 0 : size),
             std::to_string(left) + " bytes left in the file");
  return 0;
}
