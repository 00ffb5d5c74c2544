// The node's reader of a watcher's keys, bytes from another process: in pieces of any size they must give the
// keyboard queue the same keys as at once (up to where the queue is full: the rest stays with the watcher), and the
// queue holds whole keys only (an ordinary key is never 0, an extended key is 0 and a scan code, never split).
// Byte 0 says how many of the following bytes are piece lengths (0..15 of them, used in turn); the rest is what the
// watcher sent.
#include <vector>

#include "pc/keyboard.h"
#include "support/harness.h"
#include "watch/protocol.h"
#include "watch/server.h"

namespace {

std::vector<int> Queued(std::string_view sent, std::string_view lengths) {
  FuzzReset();
  WatcherKeys keys;
  const auto* bytes = reinterpret_cast<const uint8_t*>(sent.data());
  bool anyLength = false;
  for (char c : lengths) anyLength |= c != 0;
  for (size_t at = 0, k = 0; at < sent.size(); ++k) {
    size_t n = lengths.empty() ? sent.size() : anyLength ? static_cast<uint8_t>(lengths[k % lengths.size()]) : 1;
    if (n > sent.size() - at) n = sent.size() - at;
    // What the queue has no room for stays with the watcher (in its socket), and nothing reads the queue here.
    const size_t taken = WatcherKeysTake(keys, bytes + at, n);
    at += taken;
    if (taken < n) break;
  }
  std::vector<int> queued;
  for (int i = 0; KeyboardPeek(i) >= 0; ++i) queued.push_back(KeyboardPeek(i));
  return queued;
}

} // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cuts = data[0] % 16;
  if (size < 1 + cuts) return 0;
  std::string_view lengths = FuzzBytes(data + 1, cuts);
  std::string_view sent = FuzzBytes(data + 1 + cuts, size - 1 - cuts);
  std::vector<int> whole = Queued(sent, "");
  std::vector<int> pieces = Queued(sent, lengths);
  FUZZ_CHECK(whole == pieces, "the keys differ when they arrive in pieces");
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] != 0) continue;
    FUZZ_CHECK(i + 1 < whole.size() && whole[i + 1] != 0, "the queue holds a 0 without its scan code");
    ++i;
  }
  return 0;
}
