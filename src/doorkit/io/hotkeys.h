// The sysop's hot keys on the local keyboard: time, boot, the command shell, the sysop chat and the status line's
// help (the information screen, ALT-I, belongs to the set-up code, which puts it in the table at start-up); and the
// repaint that shows the caller the saved screen again.
#pragma once

#include <cstdint>

// Empties the table and installs the io keys: ALT-A, ALT-S, ALT-B, ALT-D, ALT-C, ALT-H.
void HotKeyInit();
// Puts procedure on the extended key scan (ALT-I and the like) in the table.
void HotKeyInstall(uint8_t scan, void (*procedure)());
void DoorShell();
// ALT-C: opens the sysop chat, or, pressed inside it, ends it as the sysop's ESC does.
void DoorSysopChat();
// Ends the sysop chat that is on, as the sysop's ESC does (its sysop has gone); nothing when none is on.
void DoorSysopChatEnd();
// Repaints the first rows of the saved screen to both sides.
void DoorRedrawScreen(uint8_t rows);
