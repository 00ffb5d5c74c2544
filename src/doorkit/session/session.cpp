// The session record and the names of the BBS types.
#include "doorkit/session/session.h"

DoorSession gDoorSession;

const char* BbsTypeName(uint8_t type) {
  static const char* const kNames[kBbsTypes] = {"Maint",    "Local",    "Sysop",   "QBBS",    "PCBoard 12", "WWIV",
                                                "n/a",      "RBBS 16+", "Phoenix", "Wildcat", "PCBoard 14", "DOORSYS",
                                                "Spitfire", "2am-bbs",  "RA 110",  "RA 200",     "DOOR32"};
  return type < kBbsTypes ? kNames[type] : "";
}
