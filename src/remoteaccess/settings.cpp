// The RemoteAccess layer's own record.
#include "remoteaccess/settings.h"

// Keeps the set-up that ForcedEntryText and ReadUseronRecord read directly, so RemoteAccessSetup
// must run before either.
RemoteAccessSettings gRemoteAccess;

void RemoteAccessSetup(const std::string& mainBbsPath, bool useHandle, const std::string& programFile) {
  gRemoteAccess.MainBbsPath = mainBbsPath;
  gRemoteAccess.UseHandle = useHandle;
  gRemoteAccess.ProgramFile = programFile;
}

// A fresh record empties both strings and clears UseHandle.
void ResetRemoteAccessState() { gRemoteAccess = RemoteAccessSettings{}; }
