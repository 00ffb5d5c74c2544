// The kit start-up: prepares the local screen, the session record and the caller's line for the host program.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"

struct KitStartState {
  uint8_t StartVideoMode = kVideoColourText;
  bool SessionKnown = false; // the caller and the console are settled (local terminal or headless)
};
extern KitStartState gKitStart;

// Built-in names until the configuration file names the sysop and the BBS.
extern const char* const kDefaultSysopFirst;
extern const char* const kDefaultSysopLast;
extern const char* const kDefaultBbsName;

void DoorStartup(const std::string& configFileName);
// A kit or chat error line that nobody would see on a headless console also goes to standard error.
void ErrorToStderrWhenUnseen(const std::string& line);
void DoorExitHandler();

// Every state table of the door kit back to its start-up value.
void ResetDoorState();
