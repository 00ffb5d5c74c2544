// The reset of the whole program: every state table of every room back to its start value, each room through its
// own reset.
#pragma once

void ResetAllState();
