// The clock: date, time of day, milliseconds and delays, with a fake that tests set and advance by hand.
#pragma once

#include <cstdint>

struct ClockTime {
  uint16_t year = 0, month = 0, day = 0;
  uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

ClockTime ClockNow();    // local date and time of day
uint64_t ClockMillis();  // monotonic milliseconds
void Delay(uint32_t ms); // wait; the fake clock just advances
// A short pause while another process finishes something (a retry against another node's hold on a shared file).
// It always takes its real time; the fake clock also adds the microseconds up and advances by whole milliseconds.
void DelayMicros(uint32_t us);

// Tests: a clock that stands still until advanced (Delay advances it too).
void ClockUseFake(const ClockTime& start);
void ClockAdvance(uint64_t ms);
void ClockUseReal();
bool ClockIsFake();
// Seconds since 1970 by the system's real clock (never the fake one), for records that people read.
int64_t ClockEpochSeconds();
// The local date and time of a moment in seconds since 1970.
ClockTime ClockLocalTimeOf(int64_t epochSeconds);
