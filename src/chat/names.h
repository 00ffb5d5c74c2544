// The caller's chat name: asked on entry and changed with /C; no two nodes may use the same one.
#pragma once

#include "chat/chat_line.h"

// /C<name> takes the name from the line; without one (and on entry, with an empty line) it is asked.
void ChooseName(const ChatLine& line);
