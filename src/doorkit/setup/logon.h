// The three logons that take the place of a drop file: local (/L, the name typed at the sysop's keyboard), sysop
// (/S) and maintenance (/M, /E). Each takes over the sysop's terminal for the session.
#pragma once

void LocalLogon();
void SysopLogon();
void MaintenanceLogon();
