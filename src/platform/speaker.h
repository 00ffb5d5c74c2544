// The PC speaker stand-in: tones and rests take their time (music is synchronous) but make no sound; tests can
// have every tone recorded.
#pragma once

#include <cstdint>
#include <vector>

struct Tone {
  uint16_t frequency = 0; // 0 for silence
  uint32_t ms = 0;
  bool operator==(const Tone&) const = default;
};

void SpeakerTone(uint16_t frequency, uint32_t ms); // sound for ms, then off
void SpeakerRest(uint32_t ms);
void SpeakerOff();

// Tests: record every tone and rest from now on (and clear what was recorded).
void SpeakerRecord(bool on);
const std::vector<Tone>& SpeakerRecorded();
