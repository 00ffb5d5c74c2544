// The PC speaker stand-in: tones and rests take their time but make no sound; tests can have every tone recorded.
// A tone or rest waits in short slices and calls the wait hook before each, so that whoever installed it (the
// door kit: its carrier and key check) keeps running while music plays.
#pragma once

#include <cstdint>
#include <vector>

struct Tone {
  uint16_t frequency = 0; // 0 for silence
  uint32_t ms = 0;
  bool operator==(const Tone&) const = default;
};

// Called while a tone or rest waits, at least every kSpeakerSliceMs; true (a key waits) ends the wait at once.
// It may end the program (a lost carrier) or write text.
using SpeakerWaitHook = bool (*)();
constexpr uint32_t kSpeakerSliceMs = 20;

void SpeakerSetWaitHook(SpeakerWaitHook hook); // nullptr: wait without a check
SpeakerWaitHook SpeakerCurrentWaitHook();

// Sound for ms, then off; false when the wait hook ended it early.
bool SpeakerTone(uint16_t frequency, uint32_t ms);
bool SpeakerRest(uint32_t ms);
void SpeakerOff();

// Tests: record every tone and rest from now on (and clear what was recorded). A tone the hook cut short is
// recorded with the time it took.
void SpeakerRecord(bool on);
const std::vector<Tone>& SpeakerRecorded();
// No recording and no wait hook, as at program start.
void SpeakerReset();
