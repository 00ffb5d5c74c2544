// Waiting without spinning: block until the keyboard, the caller's line or a watched file has news, or a
// deadline passes. With the fake clock a wait just advances the clock.
#pragma once

#include <cstdint>
#include <string>

// Descriptors (besides the keyboard's) that end a wait when readable, or also when writable (bytes wait to go out
// on it); the serial layer registers the caller's line. Watching a watched descriptor again changes only that.
void EventsWatchFd(int fd, bool writable = false);
void EventsUnwatchFd(int fd);
void EventsReset();

// Files whose changes (writes and truncations) end a wait: each watch has a bit in the change mask.
// Returns the watch's bit, 0 when the file cannot be watched (it is then only polled).
uint32_t EventsWatchFile(const std::string& dosName);
void EventsUnwatchFiles();
// The watches that saw a change since the last call, cleared by the call. The change descriptor is not read
// right after a wait that found it quiet, unless drainNow: right after this node changed a watched file itself,
// to take that change away before it wakes the next wait.
uint32_t EventsTakeFileChanges(bool drainNow = false);
// Whether the last wait, a moment ago, polled this descriptor and found nothing on it (no input, no hang-up):
// then a check right after the wait need not ask the system again.
bool EventsFdQuiet(int fd);

// Waits up to timeoutMs; returns the milliseconds waited. A watched file's change ends the wait too; with
// wakeOnFileChange a change seen earlier and not yet taken ends it at once.
uint32_t WaitForEvents(uint32_t timeoutMs, bool wakeOnFileChange = false);
