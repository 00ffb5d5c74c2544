// The caller's chat name: asked on entry and changed with /C; no two nodes may use the same one.
#pragma once

void ChooseName();
