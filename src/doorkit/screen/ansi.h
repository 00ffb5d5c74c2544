// Local rendering of the text the door writes when LocalAnsi is on.
#pragma once

#include <string_view>

void AnsiReset();
void AnsiWrite(std::string_view text);
