// The door session record: everything the kit knows about the caller, the line and the local options. It sits
// below every room of the kit, so that the serial, screen, io and setup code all read it without climbing.
#pragma once

#include <cstdint>
#include <string>

struct DoorSession {
  // Caller and line.
  uint8_t BbsType = 1;
  std::string UserFirstName;  // 31
  std::string UserLastName;   // 31
  std::string UserFullName;   // 35
  std::string UserAlias;      // 35
  std::string SysopFirstName; // 31
  std::string SysopLastName;  // 31
  std::string SysopFullName;  // 70
  std::string BbsName;        // 70
  std::string DropFilePath;   // 60
  uint8_t NodeNumber = 1;
  uint8_t ComPort = 0;
  int32_t BaudRate = 0;
  int32_t LockedBaud = 0;
  int16_t MinutesLeft = 0;
  uint16_t MaxTime = 999;
  uint16_t SecurityLevel = 0;
  uint8_t GraphicsMode = 0;
  bool AnsiOn = false;
  bool LocalMode = true; // until the kit start-up knows better there is no caller's line to watch
  uint16_t StartHour = 0, StartMinute = 0, StartSecond = 0;
  uint8_t LogonMode = 3;

  // Options of the configuration file.
  bool StatusLineOn = true;
  bool QuietMode = false;
  bool Color1 = false;
  bool NoDirectVideo = false;
  bool UseFossil = true;
  bool LocalColour = true;
  uint16_t PortBase[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8}; // index 1..4
  uint8_t PortIrq[5] = {0, 4, 3, 4, 3};
  std::string ConfigFileName; // 255
};
extern DoorSession gDoorSession;

// Display names of the BBS types 0..15; "" beyond.
const char* BbsTypeName(uint8_t type);

