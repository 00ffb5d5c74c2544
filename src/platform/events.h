// Waiting without spinning: block until the keyboard, the caller's line or a watched file has news, or a
// deadline passes. With the fake clock a wait just advances the clock.
#pragma once

#include <cstdint>

// Descriptors (besides the keyboard's) that end a wait when readable; the serial layer registers the caller's line.
void EventsWatchFd(int fd);
void EventsUnwatchFd(int fd);
void EventsReset();

// Waits up to timeoutMs; returns the milliseconds waited.
uint32_t WaitForEvents(uint32_t timeoutMs);
