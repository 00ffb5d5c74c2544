// What the kit knows about the line and the caller, in two boxes on the local screen only.
#pragma once

#include <cstdint>
#include <string>

// Writes the information at the cursor. driver is the FOSSIL's identification, empty with the internal driver.
void ShowSessionInformation(const std::string& driver, int16_t minutesLeft);
// The drop-file line's text: the directory and file name of the drop file read, or "not in use".
std::string DropFileShown();
// ALT-I: the information on the local screen only, until a key; then the screen as it was.
void DoorInfoScreen();
