// A serial driver for tests: records every byte sent to the caller and serves bytes queued as the caller's keys.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ComRecorder {
  std::string sent;
  std::string incoming; // bytes the caller "types", taken from the front
  // Bytes that reach the line later, in order: each joins incoming once the clock reads its time (milliseconds).
  std::vector<std::pair<uint64_t, std::string>> arriving;
  bool carrier = true;
  // Asked for more of the caller's bytes when incoming is empty (to answer prompts as they appear).
  std::string (*feed)() = nullptr;
  int opens = 0;
  int lineCalls = 0; // receive and ready calls, what reading the line costs
  int carrierChecks = 0;
  int purges = 0;
  std::vector<size_t> flushedAt; // how much had been sent at each flush
  uint8_t portReady = 0x1B;      // what opening the port answers (0: no driver)
};
extern ComRecorder gComRecorder;

// Installs the recorder in both driver slots and empties it.
void UseComRecorder();
