// What arrives in the own message file, of any length, shown to a remote ANSI caller at the chat's table: poll
// after poll, and the idle loop's removal of what was shown, until the file is empty.
#include "chat/messages.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "platform/files.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  FuzzRemoteAnsiCaller();
  FuzzChatOutput();
  FuzzSharedFiles(4);
  if (!FuzzRun([] { JoinChat("Fuzz", 7, false); })) return 0;
  FuzzWriteFile("sem/Natter.1", FuzzBytes(data, size));
  const size_t polls = size / kMessageSize / kShowAtMost + 1;
  bool ran = true;
  for (size_t p = 0; p < polls && ran; ++p) ran = FuzzRun([] { ShowIncoming(); });
  if (ran) FuzzRun([] { RemoveIncoming(); });
  uint64_t left = 0;
  FUZZ_CHECK(FileSizeOf(NodeMessageFile(1), &left) == kDosOk && left < kMessageSize, "records left unshown");
  return 0;
}
