// Showing a text or ANSI file to both sides, with a more-prompt every 23 lines that the caller can stop.
#pragma once

#include <string>

struct MorePrompt {
  std::string Continue = "<C>ontinue"; // each at most 15 characters; the second character is the key
  std::string Stop = "<s>top";
  std::string NonStop = "<n>on-stop";
};
extern MorePrompt gMorePrompt;

void DoorShowFile(const std::string& fileName);
