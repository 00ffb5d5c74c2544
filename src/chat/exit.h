// The chat's exit procedure, run last at every end of the program.
#pragma once

void ChatExit();
