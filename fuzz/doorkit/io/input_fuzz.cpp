// The kit's line and field editors fed raw keys: byte 0 chooses where the keys come from (bit 0: the caller's
// line, with its ANSI cursor keys, or the local keyboard), the editor (bit 1: DoorReadField, or DoorReadLine) and
// for a field its look (bit 2: the white-on-blue field) and width (byte 1); the rest are the keys, read line after
// line until they run out.
#include <string>

#include "doorkit/io/input.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool remote = data[0] & 1, field = data[0] & 2, look = data[0] & 4;
  const uint16_t width = data[1];
  std::string_view keys = FuzzBytes(data + 2, size - 2);
  FuzzReset();
  if (remote) {
    FuzzRemoteAnsiCaller();
    FuzzTypeRemote(keys);
  } else {
    FuzzLocalSession();
    FuzzTypeLocal(keys);
  }
  FuzzRun([&] {
    std::string text;
    while (FuzzKeysLeft()) {
      if (field) {
        DoorReadField(text, width, look);
        FUZZ_CHECK(text.size() <= width, "a field longer than its width");
      } else {
        DoorReadLine(text);
        FUZZ_CHECK(text.size() <= 255, "a line longer than 255");
      }
    }
  });
  return 0;
}
