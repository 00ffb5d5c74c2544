// Heartbeat records another machine wrote, read one after another by a node whose token test finds them free:
// each record decodes and encodes back to itself, a record of the reader's own machine is never watched, and a
// session counts as beating only after its beat changed twice under the reader's eyes. The input is a sequence of
// looks: two bytes of milliseconds since the last look, then the 64-byte record.
#include <cstring>

#include "exchange/heartbeat.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLook = 2 + kHeartbeatRecordSize;
  BeatWatch watch;
  uint64_t now = 0;
  // The model: the session watched (process, machine), and the changes of its beat seen since it was first seen.
  bool watching = false;
  Heartbeat last;
  int changes = 0;
  for (size_t at = 0; at + kLook <= size; at += kLook) {
    now += static_cast<uint64_t>(data[at]) | static_cast<uint64_t>(data[at + 1]) << 8;
    const Heartbeat h = DecodeHeartbeat(data + at + 2);
    uint8_t again[kHeartbeatRecordSize];
    EncodeHeartbeat(h, again);
    const Heartbeat back = DecodeHeartbeat(again);
    FUZZ_CHECK(back.Beat == h.Beat && back.Process == h.Process && back.Time == h.Time && back.Machine == h.Machine,
               "a record does not encode back to what it decoded to");
    FUZZ_CHECK(h.Machine.size() <= kMachineIdLength, "a machine id longer than its field");
    const BeatVerdict verdict = JudgeHeartbeat(watch, h, "alpha", now);
    const bool someoneElse = h.Beat != 0 && !h.Machine.empty() && h.Machine != "alpha";
    if (!someoneElse) {
      FUZZ_CHECK(verdict == BeatVerdict::Stopped, "no session, or one of the own machine, is watched");
      watching = false;
      continue;
    }
    if (!watching || h.Process != last.Process || h.Machine != last.Machine) {
      FUZZ_CHECK(verdict == BeatVerdict::Watching, "a session seen for the first time is judged at once");
      watching = true;
      changes = 0;
    } else if (h.Beat != last.Beat) {
      ++changes;
    }
    last = h;
    if (verdict == BeatVerdict::Beating)
      FUZZ_CHECK(changes >= kBeatsToLive, "a session counts as beating before its beat changed twice");
  }
  return 0;
}
