// A serial driver for tests: records every byte sent to the caller and serves bytes queued as the caller's keys.
#pragma once

#include <string>
#include <vector>

struct ComRecorder {
  std::string sent;
  std::string incoming; // bytes the caller "types", taken from the front
  bool carrier = true;
  // Asked for more of the caller's bytes when incoming is empty (to answer prompts as they appear).
  std::string (*feed)() = nullptr;
  int opens = 0;
  int carrierChecks = 0;
  int purges = 0;
  std::vector<size_t> flushedAt; // how much had been sent at each flush
  uint8_t portReady = 0x1B; // what opening the port answers (0: no driver)
};
extern ComRecorder gComRecorder;

// Installs the recorder in both driver slots and empties it.
void UseComRecorder();
