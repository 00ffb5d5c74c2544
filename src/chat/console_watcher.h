// The watcher program's view of the chat (natter --watch): the semaphore directory from a node's configuration
// file, and the name of the node's socket there.
#pragma once

#include "watch/watcher.h"

WatcherSetup ChatWatcherSetup();
