// The client's conversations, fed as server lines: what it sends back and the events it gives.
#include "irc/client.h"

#include <gtest/gtest.h>

namespace {} // namespace
