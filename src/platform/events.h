// Waiting without spinning: block until the keyboard, the caller's line or a watched file has news, or a
// deadline passes. With the fake clock a wait just advances the clock.
#pragma once

#include <cstdint>
#include <string>

// Descriptors (besides the keyboard's) that end a wait when readable, or also when writable (bytes wait to go out
// on it); the serial layer registers the caller's line. Watching a watched descriptor again changes only that.
void EventsWatchFd(int fd, bool writable = false);
// Watches the descriptor for input and has the wait call the handler for it, when it is readable or hung up,
// before the wait returns (the console's watchers bring their keys, and new watchers come, this way).
using EventsReadyHandler = void (*)(int fd);
void EventsOnReady(int fd, EventsReadyHandler onReady);
void EventsUnwatchFd(int fd);
void EventsReset();

// What the wait needs of the screen and keyboard above it, given by the console (pc/console.cpp): what to show
// before the program sleeps, and the keyboard's descriptor, which the wait stops waiting on once it has hung up.
// They stay through EventsReset.
struct EventsHooks {
  void (*beforeSleep)() = nullptr;
  int (*keyboardFd)() = nullptr; // -1: no keyboard to wait on (none, or it hung up)
  void (*keyboardHungUp)() = nullptr;
};
void EventsSetHooks(const EventsHooks& hooks);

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
