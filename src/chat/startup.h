// The chat's start-up: where its files are, its keys in the configuration file, the node number and the chat
// name.
#pragma once

#include <string>
#include <vector>

// Program base: "Natter" with here.now present, else the executable's path up to its first ".".
std::string ProgramBaseOf(bool hereNow, const std::string& executablePath);
// Configuration file from the program base and the first parameter ("" for "/?").
std::string ConfigFileNameOf(const std::string& programBase, const std::string& firstParameter);
// Reads the chat's keys (the kit's lines are skipped); an unreadable file is a run-time failure.
void ReadChatConfig(const std::string& fileName);
// Node number from the first parameter, the parameter count and the configuration file name.
void SettleNodeNumber();
// Whether any parameter is /H (in any case): the caller's handle is the chat name.
bool HandleRequested();
// Chat name from the caller's name: cut at the first blank when longer than 13 characters.
std::string ChatNameOf(const std::string& name);

// The whole program: start-up, session, program end.
[[noreturn]] void ChatMain();
