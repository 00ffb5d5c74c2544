// The sysop's watchers of a headless console: a backend of the console and the keyboard beside the terminal. A
// node whose screen nobody sees listens on a Unix socket (in the semaphore directory); a watcher that attaches
// (natter --watch) is shown the screen and its keys arrive as the local keyboard's. Only processes of this
// program's own user may attach. While nobody watches, the listening socket is one descriptor in the wait and
// nothing else runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "watch/protocol.h"

constexpr int kMaxWatchers = 4;

// Listens on the socket at the DOS name (created mode rw-------, a stale socket or link there replaced); false
// when it cannot, and the console then stays unwatched; whyNot then says what kept it from listening.
bool ConsoleWatchOpen(const std::string& socketName, std::string* whyNot = nullptr);
// What stands at the host path when it is no socket: "a regular file", "a directory", "a symbolic link", "a named
// pipe" or "a device"; empty when nothing, or a socket, is there.
std::string ConsoleSocketPlaceHolds(const std::string& hostPath);
// Shows the watchers the screen as it is now (the console's presenter while the socket listens); nothing to do
// while nobody watches.
void ConsoleWatchPresent();
// The last screen to every watcher, then they are let go and the socket removed (only if it is still ours); the
// presenter's end when the console shuts down.
void ConsoleWatchClose();
int ConsoleWatchers();     // watchers attached now
bool ConsoleWatchOpened(); // the socket listens
void ConsoleWatchReset();  // as ConsoleWatchClose, without the last screen
// Called when the last watcher has gone (left, or its socket failed), never when the node lets them go itself.
extern void (*gConsoleWatchAllLeft)();
// A watcher's key bytes into the keyboard queue, as many as it has room for (WatcherKeysDecode); returns the bytes
// taken.
size_t WatcherKeysTake(WatcherKeys& keys, const uint8_t* bytes, size_t count);
