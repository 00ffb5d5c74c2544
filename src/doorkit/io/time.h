// The caller's time limit and the status bar on the last row of the sysop's screen.
#pragma once

#include <cstdint>
#include <string>

#include "pc/console.h"

struct DoorTimeState {
  int16_t TimeAdjust = 0;
  bool TimeKnown = false; // the caller's minutes are read and the limit runs (set at the end of the kit start-up)
  bool StatusRedraw = true;
  bool HelpLineShown = false;
  uint8_t ScreenRows = 25;
  uint8_t StatusFore = kBlack, StatusBack = kLightGrey;
  std::string ProgramName;    // 6
  std::string ProgramVersion; // 5
};
extern DoorTimeState gDoorTime;

// The kit start-up's steps for the status bar and the time: 25 rows with the bar to be drawn; the bar's colours
// (rows back to 25) after the configuration; the caller's limit running once the line is open.
void DoorTimeStart();
void DoorTimeStatusDefaults();
void DoorTimeRun();

struct Elapsed {
  uint16_t hours = 0, minutes = 0, seconds = 0;
};

Elapsed SessionElapsed(int h, int m, int s, int startH, int startM, int startS);
// The host program's name (6 characters) and version (5) for the status bar.
void DoorTimeNameProgram(const std::string& name, const std::string& version);
int16_t DoorTimeLeft();
void DoorStatusUpdate();
void DoorStatusToggle();
std::string StatusLineText(); // the fixed part of the status bar, as written from column 1
