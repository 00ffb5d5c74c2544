// The RemoteAccess layer's own record.
#include "remoteaccess/settings.h"

RemoteAccessSettings gRemoteAccess;

void ResetRemoteAccessState() { gRemoteAccess = RemoteAccessSettings{}; }
