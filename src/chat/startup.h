// The chat's start-up: where its files are, its keys in the configuration file, the node number and the chat
// name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Program base: "Natter" with here.now present, else the executable's path up to its first ".".
std::string ProgramBaseOf(bool hereNow, const std::string& executablePath);
// Configuration file from the program base and the first parameter ("" for "/?").
std::string ConfigFileNameOf(const std::string& programBase, const std::string& firstParameter);
// The chat's keys in the configuration file, as read. The start-up hands each to the room that keeps it: USERCOLOR,
// PASSWORD and NOECHO to the chat's settings, SEMAPHORE and TOTNODES to the shared files (gExchange), MAINBBSPATH
// to RemoteAccess (gRemoteAccess), LOG and LOGLEVEL to the activity log (gLog).
struct ChatConfig {
  uint8_t UserColor = 7;
  std::string Semaphore; // as written
  uint8_t TotNodes = 0;
  std::string MainBbsPath; // as written
  std::string Password;    // 20
  uint8_t LogLevel = 0;    // 0 without a LOG
  std::string Log;
  bool NoEcho = false;
};
// Reads the chat's keys (the kit's lines are skipped); an unreadable file is a run-time failure.
ChatConfig ReadChatConfig(const std::string& fileName);
// Node number from the first parameter, the parameter count, the configuration file name and TOTNODES.
void SettleNodeNumber(uint8_t totNodes);
// Whether any parameter is /H (in any case): the caller's handle is the chat name.
bool HandleRequested();
// Chat name from the caller's name: cut at the first blank when longer than 13 characters.
std::string ChatNameOf(const std::string& name);

// The whole program: start-up, session, program end.
[[noreturn]] void ChatMain();
