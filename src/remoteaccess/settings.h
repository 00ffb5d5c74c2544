// What the RemoteAccess layer knows of the set-up: where the BBS keeps its who's-on file, whether callers are
// named by their handles, and the program's own file name for the forced-entry command. The chat fills it once at
// start-up; nothing in this layer reads the chat's own settings.
#pragma once

#include <string>

struct RemoteAccessSettings {
  std::string MainBbsPath; // the BBS's main directory, ending in "\" (or empty: the current directory)
  bool UseHandle = false;  // the /H switch: callers go by their handles
  std::string ProgramFile; // the program's own full file name, as it was started
};
extern RemoteAccessSettings gRemoteAccess;

// The set-up as the chat's start-up knows it (the main path ending in "\\" or empty).
void RemoteAccessSetup(const std::string& mainBbsPath, bool useHandle, const std::string& programFile);

// The record back to its start values.
void ResetRemoteAccessState();
