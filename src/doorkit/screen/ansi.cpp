// Provisional local rendering: text goes to the console as it stands. The ANSI interpreter that draws colour,
// cursor and erase sequences (and plays ANSI music) replaces this.
#include "doorkit/screen/ansi.h"

#include "platform/console.h"

void AnsiReset() {}

void AnsiWrite(std::string_view text) { ConWrite(text); }
