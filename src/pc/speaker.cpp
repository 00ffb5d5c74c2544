// The speaker keeps the timing of the music with Delay, so the fake clock of tests runs through it at once.
#include "pc/speaker.h"

#include "platform/clock.h"

namespace {

struct Speaker {
  bool recording = false;
  std::vector<Tone> recorded;
  SpeakerWaitHook waitHook = nullptr;
} gSpeaker;

void Record(uint16_t frequency, uint32_t ms) {
  if (gSpeaker.recording) gSpeaker.recorded.push_back(Tone{frequency, ms});
}

// Waits ms in slices, asking the hook before each; false when the hook ended the wait. taken: the time waited.
bool Wait(uint32_t ms, uint32_t& taken) {
  const uint64_t start = ClockMillis();
  taken = 0;
  while (taken < ms) {
    if (gSpeaker.waitHook != nullptr && gSpeaker.waitHook()) return false;
    const uint32_t slice = ms - taken < kSpeakerSliceMs ? ms - taken : kSpeakerSliceMs;
    Delay(slice);
    // By the clock, so that a real sleep's overshoot does not add up over a long tone; at least the slice.
    const uint64_t now = ClockMillis() - start;
    taken += slice;
    if (now > taken) taken = now < ms ? static_cast<uint32_t>(now) : ms;
  }
  return true;
}

} // namespace

void SpeakerSetWaitHook(SpeakerWaitHook hook) { gSpeaker.waitHook = hook; }

SpeakerWaitHook SpeakerCurrentWaitHook() { return gSpeaker.waitHook; }

bool SpeakerTone(uint16_t frequency, uint32_t ms) {
  uint32_t taken = 0;
  const bool whole = Wait(ms, taken);
  Record(frequency, taken);
  SpeakerOff();
  return whole;
}

bool SpeakerRest(uint32_t ms) {
  uint32_t taken = 0;
  const bool whole = Wait(ms, taken);
  Record(0, taken);
  return whole;
}

void SpeakerOff() {}

void SpeakerRecord(bool on) {
  gSpeaker.recording = on;
  gSpeaker.recorded.clear();
}

const std::vector<Tone>& SpeakerRecorded() { return gSpeaker.recorded; }

void SpeakerReset() { gSpeaker = Speaker{}; }
