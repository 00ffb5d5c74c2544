// natter --watch <node> [--sem <dir>]: the sysop watches a node's headless console from this terminal and works
// its keys as at the node's own keyboard. The semaphore directory comes from --sem, or from the node's
// configuration file, found in the current directory as the node finds it.
#pragma once

// Exit codes of a watch: it ended (the node's session ended or the sysop left), it could not be had, or the
// command line was wrong.
constexpr int kWatchExitDone = 0, kWatchExitFailed = 1, kWatchExitUsage = 2;

// The command line asks for a watch: its first word is --watch or --sem.
bool WatcherRequested();
// The whole watch, from the command line to the exit code.
int WatcherMain();
