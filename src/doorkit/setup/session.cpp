// The session record and the reset of every kit state table.
#include "doorkit/setup/session.h"

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/ansi.h"
#include "doorkit/screen/video.h"
#include "doorkit/serial/com.h"

DoorSession gDoorSession;
HelpLines gHelpLines;

const char* BbsTypeName(uint8_t type) {
  static const char* const kNames[16] = {"Maint",   "Local",   "Sysop",    "QBBS",     "PCBoard 12", "WWIV",
                                         "n/a",     "RBBS 16+", "Phoenix",  "Wildcat",  "PCBoard 14", "DOORSYS",
                                         "Spitfire", "2am-bbs", "RA 110",   "RA 200"};
  return type < 16 ? kNames[type] : "";
}

std::string CutText(const std::string& text, size_t n) { return text.size() > n ? text.substr(0, n) : text; }

void ResetDoorState() {
  gDoorSession = DoorSession{};
  gHelpLines = HelpLines{};
  gDoorOutput = DoorOutputState{};
  gDoorInput = DoorInputState{};
  gDoorTime = DoorTimeState{};
  gVideo = VideoState{};
  gComState = ComState{};
  AnsiReset();
}
