// Real and fake clocks behind one small table of operations.
#include "platform/clock.h"

#include <time.h>
#include <ctime>

namespace {

struct FakeClock {
  bool active = false;
  int64_t epochMs = 0; // fake wall time, milliseconds since 1970 in "local" (UTC-computed) fields
  uint64_t monotonicMs = 0;
  uint64_t pendingUs = 0; // short pauses not yet a whole millisecond
} gFake;

ClockTime FromEpochMs(int64_t ms, bool local) {
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  if (local)
    localtime_r(&secs, &tm);
  else
    gmtime_r(&secs, &tm);
  ClockTime t;
  t.year = static_cast<uint16_t>(tm.tm_year + 1900);
  t.month = static_cast<uint16_t>(tm.tm_mon + 1);
  t.day = static_cast<uint16_t>(tm.tm_mday);
  t.hour = static_cast<uint16_t>(tm.tm_hour);
  t.minute = static_cast<uint16_t>(tm.tm_min);
  t.second = static_cast<uint16_t>(tm.tm_sec);
  t.hundredths = static_cast<uint16_t>((ms % 1000) / 10);
  return t;
}

} // namespace

ClockTime ClockNow() {
  if (gFake.active) return FromEpochMs(gFake.epochMs, false);
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FromEpochMs(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, true);
}

uint64_t ClockMillis() {
  if (gFake.active) return gFake.monotonicMs;
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void Delay(uint32_t ms) {
  if (gFake.active) {
    ClockAdvance(ms);
    return;
  }
  struct timespec ts {};
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0) {}
}

void DelayMicros(uint32_t us) {
  if (gFake.active) {
    gFake.pendingUs += us;
    ClockAdvance(gFake.pendingUs / 1000);
    gFake.pendingUs %= 1000;
  }
  // Slept for real even with the fake clock: a pause this short is there to let another process finish, and
  // tests with several processes need that as much as the program does.
  struct timespec ts {};
  ts.tv_sec = us / 1000000;
  ts.tv_nsec = static_cast<long>(us % 1000000) * 1000L;
  while (nanosleep(&ts, &ts) != 0) {}
}

void ClockUseFake(const ClockTime& start) {
  struct tm tm {};
  tm.tm_year = start.year - 1900;
  tm.tm_mon = start.month - 1;
  tm.tm_mday = start.day;
  tm.tm_hour = start.hour;
  tm.tm_min = start.minute;
  tm.tm_sec = start.second;
  gFake.active = true;
  gFake.epochMs = static_cast<int64_t>(timegm(&tm)) * 1000 + start.hundredths * 10;
  gFake.monotonicMs = 1000000;
}

void ClockAdvance(uint64_t ms) {
  gFake.epochMs += static_cast<int64_t>(ms);
  gFake.monotonicMs += ms;
}

void ClockUseReal() { gFake = FakeClock{}; }

bool ClockIsFake() { return gFake.active; }

ClockTime ClockLocalTimeOf(int64_t epochSeconds) { return FromEpochMs(epochSeconds * 1000, true); }

int64_t ClockEpochSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}
