// Time used against the minutes granted, the midnight cap (MIDNIGHTCAP, on unless a board runs through the
// night), and the status bar.
#include "doorkit/io/time.h"

#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "doorkit/screen/video.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "platform/clock.h"
#include "platform/process.h"

// Works out the caller's remaining minutes as the minutes granted plus an adjustment, less the
// time used by the clock, and shows them on the sysop's last row. The hot keys and the caps in
// DoorTimeLeft change the same adjustment, so a cut made there lasts. DoorStatusUpdate draws the
// countdown and ends the program when less than a minute is left. Drawing on the bar goes between
// StatusRowBegin and StatusRowEnd, with the cursor position read beforehand.
DoorTimeState gDoorTime;

namespace {

const char kBar = static_cast<char>(179);
constexpr int kLastMinute = 23 * 60 + 59; // 23:59, the last minute of a day
constexpr int kLongestSession = 23 * 60;  // minutes, without the midnight cap

Elapsed ElapsedNow(const ClockTime& now) {
  const DoorSession& s = gDoorSession;
  return SessionElapsed(now.hour, now.minute, now.second, s.StartHour, s.StartMinute, s.StartSecond);
}

// Widens the window to take in the bar's row, which ordinary door text is kept out of. It also
// changes the colours, which the caller must save and put back.
void StatusRowBegin() {
  CursorOff();
  ConWindow(1, 1, kScreenColumns, gDoorTime.ScreenRows);
  LocalTextColor(gDoorTime.StatusFore);
  LocalTextBackground(gDoorTime.StatusBack);
}

void StatusRowEnd(int x, int y) {
  ConWindow(1, 1, kScreenColumns, gDoorTime.ScreenRows - 1);
  ConGotoXY(x, y);
  CursorOn();
}

} // namespace

// An hour below the starting hour is taken as the next day: from 23:50:00 to 0:10:30 the hour
// becomes 24 and the result is 20 minutes 30 seconds. A clock earlier within the starting hour
// gives a negative difference and all zeros.
Elapsed SessionElapsed(int h, int m, int s, int startH, int startM, int startS) {
  if (h < startH) h += 24;
  int32_t d = (3600 * h + 60 * m + s) - (3600 * startH + 60 * startM + startS);
  Elapsed e;
  if (d >= 3600) e.hours = static_cast<uint16_t>(d / 3600);
  if (d >= 3600) d -= 3600 * (d / 3600);
  if (d >= 60) e.minutes = static_cast<uint16_t>(d / 60);
  if (d >= 60) d -= 60 * (d / 60);
  e.seconds = static_cast<uint16_t>(d < 0 ? 0 : d);
  return e;
}

int16_t DoorTimeLeft() {
  ClockTime now = ClockNow();
  Elapsed e = ElapsedNow(now);
  int used = 60 * e.hours + e.minutes;
  int clockMinutes = 60 * now.hour + now.minute;
  // Trims the adjustment until the time left ends by 23:59. At 23:30 with 60 minutes granted and
  // 10 used, 50 + 1410 is 21 over 1439, so the adjustment drops to -21 and 29 minutes remain.
  if (gDoorSession.MidnightCap) {
    while (gDoorSession.MinutesLeft + gDoorTime.TimeAdjust - used + clockMinutes > kLastMinute) --gDoorTime.TimeAdjust;
  } else {
    // Past midnight the session goes on. The time used is read from the clock of the day alone, which tells it
    // right until the clock comes back to the hour the session started in: no session gets more than 23 hours.
    while (gDoorSession.MinutesLeft + gDoorTime.TimeAdjust > kLongestSession) --gDoorTime.TimeAdjust;
  }
  return static_cast<int16_t>(gDoorSession.MinutesLeft + gDoorTime.TimeAdjust - used);
}

std::string StatusLineText() {
  const DoorSession& s = gDoorSession;
  // With a 23-character name, program name and version of 6 and 5, node 1 and "Local", the line
  // ends at column 68, short of the clock at column 72.
  std::string name = CutText(s.UserFirstName + " " + s.UserLastName, 23);
  std::string line = " " + name + " " + kBar + " " + gDoorTime.ProgramName + " " + gDoorTime.ProgramVersion + " " +
                     kBar + " Node" + std::to_string(s.NodeNumber) + " " + kBar + " ";
  line += s.LocalMode ? "Local" : std::to_string(s.BaudRate) + "b";
  line += std::string(" ") + kBar + " ALT-Help " + kBar;
  return line;
}

void DoorStatusUpdate() {
  int x = ConWhereX(), y = ConWhereY();
  uint8_t attr = gConsole.textAttr;
  StatusRowBegin();
  // The fixed part is drawn on request alone, so a help line put up by DoorStatusToggle survives
  // the updates of the clock.
  if (gDoorTime.StatusRedraw) {
    ConGotoXY(1, gDoorTime.ScreenRows);
    ConClrEol();
    ConWrite(StatusLineText());
    gDoorTime.StatusRedraw = false;
    gDoorTime.HelpLineShown = false;
  }
  ClockTime now = ClockNow();
  Elapsed e = ElapsedNow(now);
  // In seconds: 30 minutes granted and 10:15 used give 60 * 20 - 15 = 1185, shown as 19:45.
  int32_t r = 60 * (gDoorSession.MinutesLeft + gDoorTime.TimeAdjust - 60 * e.hours - e.minutes) - e.seconds;
  if (DoorTimeLeft() < 1) {
    CursorOn();
    // The window must shrink again first, so that the message scrolls above the bar.
    StatusRowEnd(x, y);
    gConsole.textAttr = attr;
    DoorSetColor(kWhite, kBlack);
    DoorWriteLn("");
    DoorWriteLn("");
    DoorWriteLn("                     (*** Time limit exceeded ***)");
    DoorWriteLn("");
    ProgramEnd(0);
  }
  ConGotoXY(72, gDoorTime.ScreenRows);
  int32_t secs = r % 60;
  ConWrite(std::to_string(r / 60) + ":" + (secs < 10 && secs >= 0 ? "0" : "") + std::to_string(secs));
  ConClrEol(); // "9:59" after "10:00" leaves no stale digit
  // Restores the raw console attribute rather than calling DoorSetColor, so nothing goes to the
  // caller.
  gConsole.textAttr = attr;
  StatusRowEnd(x, y);
}

void DoorStatusToggle() {
  int x = ConWhereX(), y = ConWhereY();
  uint8_t fore = gDoorOutput.CurrentFore, back = gDoorOutput.CurrentBack;
  StatusRowBegin();
  ConGotoXY(1, gDoorTime.ScreenRows);
  // This wipes the clock as well; the next DoorStatusUpdate writes it again.
  ConClrEol();
  if (gDoorTime.HelpLineShown)
    ConWrite(StatusLineText());
  else
    ConWrite(std::string(" ALT-Keys") + kBar + "A=+Time" + kBar + "S=-Time" + kBar + "B=BootUser" + kBar + "D=DOS" +
             kBar + "C=Chat" + kBar + "I=Info" + kBar + "H=NormStat" + kBar);
  gDoorTime.HelpLineShown = !gDoorTime.HelpLineShown;
  CursorOn();
  // Turns the door's blink offset of 100 into the console's own blink value.
  LocalTextColor(fore >= kDoorBlink ? fore - kDoorBlink + kBlink : fore);
  LocalTextBackground(back);
  StatusRowEnd(x, y);
}

void DoorTimeStart() {
  gDoorTime.ScreenRows = 25;
  gDoorTime.StatusRedraw = true;
}

void DoorTimeStatusDefaults() {
  gDoorTime.ScreenRows = 25;
  gDoorTime.StatusFore = kBlack;
  gDoorTime.StatusBack = kLightGrey;
}

void DoorTimeRun() {
  gDoorTime.TimeAdjust = 0;
  gDoorTime.TimeKnown = true;
}

void DoorTimeNameProgram(const std::string& name, const std::string& version) {
  gDoorTime.ProgramName = name;
  gDoorTime.ProgramVersion = version;
}
