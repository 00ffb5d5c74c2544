// The kit start-up: prepares the local screen, the session record and the caller's line for the host program.
#pragma once

#include <cstdint>
#include <string>

#include "pc/console.h"

struct KitStartState {
  uint8_t StartVideoMode = kVideoColourText;
  bool SessionKnown = false; // the caller and the console are settled (local terminal or headless)
  std::string Failure;       // the first start-up failure as shown ("ERROR: ..."), for the host's exit and log
};
extern KitStartState gKitStart;

// Built-in names until the configuration file names the sysop and the BBS.
extern const char* const kDefaultSysopFirst;
extern const char* const kDefaultSysopLast;
extern const char* const kDefaultBbsName;

void DoorStartup(const std::string& configFileName);
// A kit or chat error line that nobody would see on a headless console also goes to standard error, unless
// standard error is the caller's own line.
void ErrorToStderrWhenUnseen(const std::string& line);
// A start-up failure, as shown on the local screen: kept (the first one) for the host program's farewell and
// log, and written to standard error as above.
void KitNoteFailure(const std::string& line);
void DoorExitHandler();

// Every state table of the door kit back to its start-up value.
void ResetDoorState();
