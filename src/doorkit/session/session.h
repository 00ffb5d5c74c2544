// The door session record: everything the kit knows about the caller, the line and the local options. It sits
// below every room of the kit, so that the serial, screen, io and setup code all read it without climbing.
#pragma once

#include <cstdint>
#include <string>

// BbsType: which BBS started the door, and so which drop file is read (the types without a file here read none).
// The numbers are those of the file formats and index the tables of names; the comments give the display name and
// the BBSTYPE values of the configuration file.
enum class BbsType : uint8_t {
  Maint = 0,         // "Maint": a maintenance logon with no BBSTYPE
  Local = 1,         // "Local", LOCAL; also the default
  Sysop = 2,         // "Sysop", SYSOP; also a sysop fast logon with no BBSTYPE
  Qbbs = 3,          // "QBBS": DORINFOx.DEF; no BBSTYPE value selects it
  PcBoard12 = 4,     // "PCBoard 12", PCB12
  Wwiv = 5,          // "WWIV", WWIV: CHAIN.TXT
  NotApplicable = 6, // "n/a"
  Rbbs = 7,          // "RBBS 16+", RBBS or QUICK: DORINFOx.DEF
  Phoenix = 8,       // "Phoenix", PHOENIX
  Wildcat = 9,       // "Wildcat", WILDCAT
  PcBoard14 = 10,    // "PCBoard 14", PCB14
  DoorSys = 11,      // "DOORSYS", DOORSYS or WC30: DOOR.SYS
  Spitfire = 12,     // "Spitfire", SPITFIRE: SFDOORS.DAT
  TwoAm = 13,        // "2am-bbs", 2AM
  Ra110 = 14,        // "RA 110", RA110 or RA111 (both set COLOR1): DORINFO1.DEF
  Ra200 = 15,        // "RA 200", RA200: DOOR.SYS in its RemoteAccess form
  Door32 = 16,       // "DOOR32", DOOR32: DOOR32.SYS, as today's BBS packages write it
};
constexpr uint8_t kBbsTypes = 17; // types 0..16 have a name

// The number of a BBS type, as the file formats and the tables of names have it.
constexpr uint8_t BbsTypeNumber(BbsType type) { return static_cast<uint8_t>(type); }

// LogonMode: how the caller was found, set by the command line.
enum class LogonMode : uint8_t {
  Sysop = 0,       // /S, sysop fast logon
  Local = 1,       // /L, local logon
  Maintenance = 2, // /M or /E, maintenance logon
  DropFile = 3,    // no logon switch: the caller comes from the drop file
};

// GraphicsMode: 1 and 2 are plain text; from kGraphicsAnsi on, ANSI sequences go to the caller.
constexpr uint8_t kGraphicsPlain = 1; // shown with no name
constexpr uint8_t kGraphicsAscii = 2;
constexpr uint8_t kGraphicsAnsi = 3;
constexpr uint8_t kGraphicsAnsiMusic = 4;
constexpr uint8_t kGraphicsRip = 5;

struct DoorSession {
  // Caller and line.
  ::BbsType BbsType = ::BbsType::Local; // the fields share their types' names, hence the "::"
  std::string UserFirstName;            // 31
  std::string UserLastName;             // 31
  std::string UserFullName;             // 35
  std::string UserAlias;                // 35
  std::string SysopFirstName;           // 31
  std::string SysopLastName;            // 31
  std::string SysopFullName;            // 70
  std::string BbsName;                  // 70
  std::string DropFilePath;             // 60
  std::string DropFilePathAsWritten;    // the same as the sysop wrote it (case, separators), for messages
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
  ::LogonMode LogonMode = ::LogonMode::DropFile;
  // The caller's line is a telnet connection, TelnetHandle: one the BBS handed over as an inherited descriptor
  // (DOOR32.SYS comm type 2), or the door's own connection to the BBS (/C); otherwise it is standard input and output.
  bool Telnet = false;
  int32_t TelnetHandle = -1;
  // The BBS's socket the door connects to itself (/C<host:port>), the address as written. A remote session's line
  // is then that connection, whatever the drop file says of it; without /C the BBS hands the line over.
  bool ConnectToBbs = false;
  std::string BbsAddress;

  // Options of the configuration file.
  bool StatusLineOn = true;
  bool QuietMode = false;
  bool Color1 = false;
  bool NoDirectVideo = false;
  bool UseFossil = true;
  bool LocalColour = true;
  bool MidnightCap = true;                                // no session runs past 23:59 (MIDNIGHTCAP)
  bool Utf8 = false;                                      // the caller's terminal speaks UTF-8 (UTF8 key, /U switch)
  uint16_t PortBase[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8}; // index 1..4
  uint8_t PortIrq[5] = {0, 4, 3, 4, 3};
  // The host serial device each port's UART is bound to (the internal driver's line), as the sysop wrote it.
  std::string ComDevice[5] = {"", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  std::string ConfigFileName; // 255
};
extern DoorSession gDoorSession;

// The session as the kit start-up begins it, before the configuration file and the drop file fill it in: node 1,
// a line to watch, no alias, the ports at their usual addresses, lines and devices.
void DoorSessionStart(const std::string& configFileName);
// The caller's start time of day.
void DoorSessionStamp(uint16_t hour, uint16_t minute, uint16_t second);
// After the drop file: the full names built from first and last, the alias standing in for a caller without
// one, node 0 read as node 1.
void DoorSessionSettleNames();

// Display names of the BBS types 0..16; "" beyond.
const char* BbsTypeName(BbsType type);
