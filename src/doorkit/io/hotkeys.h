// The sysop's hot keys on the local keyboard: time, boot, the command shell, the sysop chat, the information
// screen and the status line's help; and the repaint that shows the caller the saved screen again.
#pragma once

#include <cstdint>

void HotKeyInit();
void DoorShell();
void DoorSysopChat();
void DoorInfoScreen();
// Repaints the first rows of the saved screen to both sides.
void DoorRedrawScreen(uint8_t rows);
