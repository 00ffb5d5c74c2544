// The time limit, the midnight cap, the status bar and its help line.
#include "doorkit/io/time.h"

#include "doorkit/io/hotkeys.h"
#include "doorkit/io/input.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// Tests the time a caller has left and the status bar that shows it. The time used is worked out
// from the session's start and the fake clock, and the time left is the minutes granted plus
// gDoorTime.TimeAdjust less that; the hot keys and the midnight cap change TimeAdjust and not the
// grant. DoorTimeLeft only reports, while DoorStatusUpdate writes the clock on row 25 and ends the
// session once no time is left. Key waits and idle turns apply the same limit.
class TimeTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.MinutesLeft = 30;
    gDoorSession.UserFirstName = "Carla";
    gDoorSession.UserLastName = "Caller";
    gDoorSession.NodeNumber = 3;
    gDoorTime.ProgramName = "Natter";
    gDoorTime.ProgramVersion = "v1.2 ";
    // Stops the window at row 24, so that row 25 is left to the status bar.
    ConWindow(1, 1, 80, 24);
  }
  // The clock starts at column 72, index 71. The length test comes first because substr throws
  // when the start lies beyond the end of a shorter row.
  static std::string ClockShown() { return ConRowText(25).size() > 71 ? ConRowText(25).substr(71) : ""; }
};

struct LeftCase {
  const char* name;
  // Times within the hour from 10:00, at which the session starts.
  uint16_t minute, second;
  int left;
  const char* clock;
};
// Lets GoogleTest print the case name for the parameter.
void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

class MinutesLeftTest : public TimeTest, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(MinutesLeftTest, AndTheClock) {
  const LeftCase& c = GetParam();
  ClockUseFake(ClockTime{2026, 12, 20, 10, c.minute, c.second, 0});
  EXPECT_EQ(DoorTimeLeft(), c.left) << c.clock;
  DoorStatusUpdate();
  EXPECT_EQ(ClockShown(), c.clock);
}

// Minutes left count only full minutes used, while the clock shows the seconds: 30 seconds in, 30
// minutes are left but the clock reads 29:30. At 29:59 one minute is left and the clock reads
// 0:01.
INSTANTIATE_TEST_SUITE_P(DoorTime, MinutesLeftTest,
                         ::testing::Values(LeftCase{"HalfAMinuteIn", 0, 30, 30, "29:30"},
                                           LeftCase{"OneMinuteIn", 1, 0, 29, "29:00"},
                                           LeftCase{"OneSecondToGo", 29, 59, 1, "0:01"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TimeTest, TimeLimitExceeded) {
  ClockUseFake(ClockTime{2026, 12, 20, 10, 30, 0, 0});
  EXPECT_EQ(DoorTimeLeft(), 0);
  // Drops earlier output so that the message found below comes from this update.
  gComRecorder.sent.clear();
  EXPECT_EQ(ExitCodeOf([] { DoorStatusUpdate(); }), 0);
  EXPECT_NE(gComRecorder.sent.find("\r\n\r\n                     (*** Time limit exceeded ***)\r\n\r\n"),
            std::string::npos)
      << "the caller sees it";
  EXPECT_NE(ScreenText().find("(*** Time limit exceeded ***)"), std::string::npos) << "and the sysop";
}

TEST_F(TimeTest, MidnightAndAcrossIt) {
  ClockUseFake(ClockTime{2026, 12, 20, 23, 50, 0, 0});
  gDoorSession.StartHour = 23;
  gDoorSession.StartMinute = 50;
  gDoorSession.MinutesLeft = 60;
  EXPECT_EQ(DoorTimeLeft(), 9);
  // Nine minutes remain from 23:50 to 23:59, so the grant of 60 is cut by 51.
  EXPECT_EQ(gDoorTime.TimeAdjust, -51);
  ClockUseFake(ClockTime{2026, 12, 20, 23, 59, 0, 0});
  EXPECT_EQ(DoorTimeLeft(), 0) << "the session ends at 23:59";
  EXPECT_EQ(gDoorTime.TimeAdjust, -51) << "the cut is kept";

  // The present time comes first, then the start. A present time earlier in the day can mean that
  // midnight has passed: from 23:58 to 0:03 is 5 minutes.
  Elapsed e = SessionElapsed(0, 3, 0, 23, 58, 0);
  EXPECT_EQ(e.hours, 0);
  EXPECT_EQ(e.minutes, 5);
  e = SessionElapsed(10, 5, 10, 10, 5, 20);
  EXPECT_EQ(e.hours + e.minutes + e.seconds, 0) << "a clock that ran back counts as nothing";
}

TEST_F(TimeTest, WithoutTheMidnightCapASessionRunsThroughMidnight) {
  gDoorSession.MidnightCap = false;
  ClockUseFake(ClockTime{2026, 12, 20, 23, 50, 0, 0});
  gDoorSession.StartHour = 23;
  gDoorSession.StartMinute = 50;
  gDoorSession.MinutesLeft = 60;
  EXPECT_EQ(DoorTimeLeft(), 60);
  ClockUseFake(ClockTime{2026, 12, 21, 0, 30, 0, 0});
  // From 23:50 to 0:30 is 40 minutes used of the 60.
  EXPECT_EQ(DoorTimeLeft(), 20);
  EXPECT_EQ(gDoorTime.TimeAdjust, 0);

  // The clock of the day alone tells the time used, so a grant of a day would come round again: it is cut.
  gDoorSession.MinutesLeft = 1500;
  ClockUseFake(ClockTime{2026, 12, 21, 22, 50, 0, 0});
  EXPECT_EQ(DoorTimeLeft(), 0) << "23 hours in all";
  // The 25 hours granted are cut to 23: 1380 - 1500 = -120.
  EXPECT_EQ(gDoorTime.TimeAdjust, 23 * 60 - 1500);
}

TEST_F(TimeTest, AltATwiceAddsFourMinutes) {
  // Puts the hot keys in the table; the ALT keys pushed below depend on it.
  HotKeyInit();
  ClockUseFake(ClockTime{2026, 12, 20, 10, 0, 30, 0});
  KeyboardPushExtended(kScanAltA);
  KeyboardPushExtended(kScanAltA);
  KeyboardPush('x');
  EXPECT_EQ(DoorWaitKey(), 'x') << "the hot keys are consumed and the wait goes on";
  // Each ALT-A adds two minutes: 30 + 2 + 2 = 34, and 30 seconds in the clock reads 33:30.
  EXPECT_EQ(DoorTimeLeft(), 34);
  DoorStatusUpdate();
  EXPECT_EQ(ClockShown(), "33:30");
  KeyboardPushExtended(kScanAltS);
  KeyboardPush('y');
  EXPECT_EQ(DoorReadKey(), 'y');
  // ALT-S takes two minutes off again.
  EXPECT_EQ(DoorTimeLeft(), 32);
}

TEST_F(TimeTest, AHostsIdleWaitRunsHotKeysAndKeepsTheClock) {
  HotKeyInit();
  KeyboardPushExtended(kScanAltA);
  KeyboardPushExtended(kScanUp);
  // One millisecond short of a second: the hot key runs at once, but the bar is not drawn yet.
  DoorIdleTurn(999);
  EXPECT_EQ(gDoorTime.TimeAdjust, 2);
  EXPECT_EQ(KeyboardPeek(1), kScanUp) << "a key that is no hot key stays for the reader";
  EXPECT_EQ(ConRowText(25), "") << "not yet a second";
  DoorIdleTurn(0); // a turn that did not wait counts as one pass
  EXPECT_EQ(ClockShown(), "32:00");
  // 40 minutes used are more than the 32 now allowed.
  ClockUseFake(ClockTime{2026, 12, 20, 10, 40, 0, 0});
  EXPECT_EQ(ExitCodeOf([] { DoorIdleTurn(1000); }), 0) << "the time limit holds in the idle wait too";
}

TEST_F(TimeTest, StatusBarTextAndHelpLine) {
  // Kept as a string of its own: written inside a literal, \xb3 would take a following A, B, C or
  // D into its hex escape.
  const std::string bar = "\xb3";
  // The full name is longer than 23 characters; cut there it ends in the space after Fitzgerald,
  // hence two spaces before the bar.
  gDoorSession.UserFirstName = "Bartholomew Fitzgerald";
  gDoorSession.UserLastName = "Worthington";
  DoorStatusUpdate();
  std::string want = " Bartholomew Fitzgerald  " + bar + " Natter v1.2  " + bar + " Node3 " + bar + " 38400b " + bar +
                     " ALT-Help " + bar;
  EXPECT_EQ(ConRowText(25).substr(0, want.size()), want) << "the name cut to 23 characters";
  EXPECT_EQ(ConAttrAt(1, 25), 0x70) << "black on light grey";
  EXPECT_EQ(ClockShown(), "30:00");
  EXPECT_EQ(gComRecorder.sent, "") << "the bar never reaches the caller";
  EXPECT_EQ(ConWhereY(), 1) << "the cursor goes back into the window";

  DoorStatusToggle();
  std::string help = " ALT-Keys" + bar + "A=+Time" + bar + "S=-Time" + bar + "B=BootUser" + bar + "D=DOS" + bar +
                     "C=Chat" + bar + "I=Info" + bar + "H=NormStat" + bar;
  EXPECT_EQ(ConRowText(25), help);
  DoorStatusUpdate();
  // The help line is 68 characters long, so three spaces bring the clock to its usual column.
  EXPECT_EQ(ConRowText(25), help + "   30:00") << "the clock is written beside the help line";
  DoorStatusToggle();
  EXPECT_EQ(ConRowText(25), want) << "the bar again, its clock at the next update";
  DoorStatusUpdate();
  EXPECT_EQ(ClockShown(), "30:00");
  EXPECT_EQ(gComRecorder.sent, "");

  gDoorSession.LocalMode = true;
  // Asks for the whole bar to be drawn again, as Local takes the place of the line speed.
  gDoorTime.StatusRedraw = true;
  DoorStatusUpdate();
  EXPECT_NE(ConRowText(25).find(" Node3 " + bar + " Local " + bar), std::string::npos);
}

TEST_F(TimeTest, WithoutTheStatusLineTheKeyWaitNeverEndsForTime) {
  gDoorSession.StatusLineOn = false;
  // An hour in, twice the 30 minutes granted, yet the key is still returned.
  ClockUseFake(ClockTime{2026, 12, 20, 11, 0, 0, 0});
  KeyboardPush('a');
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_EQ(ConRowText(25), "");
  gDoorSession.StatusLineOn = true;
  KeyboardPush('b');
  // With the bar on, the limit ends the session even though a key is waiting.
  EXPECT_EQ(ExitCodeOf([] { DoorReadKey(); }), 0);
}

} // namespace
