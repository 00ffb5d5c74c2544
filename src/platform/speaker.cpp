// The speaker keeps the timing of the music with Delay, so the fake clock of tests runs through it at once.
#include "platform/speaker.h"

#include "platform/clock.h"

namespace {

struct Speaker {
  bool recording = false;
  std::vector<Tone> recorded;
} gSpeaker;

void Record(uint16_t frequency, uint32_t ms) {
  if (gSpeaker.recording) gSpeaker.recorded.push_back(Tone{frequency, ms});
}

} // namespace

void SpeakerTone(uint16_t frequency, uint32_t ms) {
  Record(frequency, ms);
  Delay(ms);
  SpeakerOff();
}

void SpeakerRest(uint32_t ms) {
  Record(0, ms);
  Delay(ms);
}

void SpeakerOff() {}

void SpeakerRecord(bool on) {
  gSpeaker.recording = on;
  gSpeaker.recorded.clear();
}

const std::vector<Tone>& SpeakerRecorded() { return gSpeaker.recorded; }
