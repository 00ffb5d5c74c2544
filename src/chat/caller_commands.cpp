// The small commands of the chat line: colour (/F), graphics (/D), time (/T), echo (/O), information (/I).
#include "chat/commands.h"
#include "chat/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/session/session.h"
#include "exchange/online_table.h"
#include "language/language.h"
#include "platform/clock.h"

namespace {
const char* const kGraphicsNames[kGraphicsRip + 1] = {"", "ASCII", "ASCII", "ANSi", "ANSi", "RIP"};
const char* GraphicsName() {
  return gDoorSession.GraphicsMode <= kGraphicsRip ? kGraphicsNames[gDoorSession.GraphicsMode] : "";
}
} // namespace

void ChooseColour(const ChatLine& line) {
  const std::string& t = line.Text[0];
  char choice = 0;
  if (t.size() > 2 && t[2] >= '0' && t[2] <= '9') {
    choice = t[2];
  } else {
    for (int i = 1; i <= 6; ++i) {
      DoorSetFore(7);
      DoorWrite(std::to_string(i) + "-");
      DoorSetFore(static_cast<uint8_t>(i + 8));
      DoorWrite(LanguageLine(kLineColourFirst + (i - 1)));
    }
    DoorSetFore(7);
    DoorWrite("7-");
    DoorSetFore(15);
    DoorWriteLn(LanguageLine(kLineColourWhite));
    DoorSetFore(15);
    DoorWrite(LanguageLine(kLineNewColour));
    choice = static_cast<char>(DoorReadKey());
  }
  if (choice < '1' || choice > '7') {
    DoorWriteLn("");
    return;
  }
  uint8_t c = static_cast<uint8_t>(choice - '0');
  LoadOnlineTable();
  OwnEntry().Colour = c;
  DoorSetFore(ColourMapText(c));
  DoorWriteLn(gChatState.ColourNames[c]);
  DoorSetFore(7);
  SaveOnlineTable();
}

void ChooseGraphics() {
  DoorSetFore(13);
  DoorWrite(LanguageLine(kLineGraphicsCurrent));
  DoorWriteLn(GraphicsName());
  DoorSetFore(12);
  DoorWrite(LanguageLine(kLineNewGraphics));
  DoorSetFore(14);
  DoorWrite("1");
  DoorSetFore(15);
  DoorWrite("=ASCII, ");
  DoorSetFore(14);
  DoorWrite("2");
  DoorSetFore(15);
  DoorWrite("=ANSi, ");
  uint8_t key = 0;
  do key = DoorReadKey();
  while (key != '1' && key != '2');
  DoorSetColor(7, 0);
  DoorWriteLn("");
  DoorSession& s = gDoorSession;
  if (key == '1') {
    s.GraphicsMode = kGraphicsAscii;
    s.AnsiOn = false;
    gChatFiles.ScreenExtension = "ASC";
  } else {
    s.GraphicsMode = kGraphicsAnsi;
    s.AnsiOn = true;
    gChatFiles.ScreenExtension = "ANS";
  }
  DoorSetFore(12);
  DoorWrite(std::string(GraphicsName()) + " ");
  DoorSetFore(14);
  DoorWriteLn(LanguageLine(kLineGraphicsInUse));
}

void ShowTime() {
  ClockTime now = ClockNow();
  int hour = now.hour % 12 == 0 ? 12 : now.hour % 12;
  std::string minutes = (now.minute < 10 ? "0" : "") + std::to_string(now.minute);
  DoorSetFore(11);
  DoorWrite(LanguageLine(kLineTimeItIsNow));
  DoorSetFore(13);
  DoorWrite(std::to_string(hour) + ":" + minutes);
  DoorSetFore(10);
  DoorWrite(now.hour < 12 ? "am" : "pm");
  DoorSetFore(11);
  DoorWrite(LanguageLine(kLineTimeYouHave));
  DoorSetFore(12);
  DoorWrite(std::to_string(DoorTimeLeft()));
  DoorSetFore(11);
  DoorWriteLn(LanguageLine(kLineTimeMinutesLeft) + "Natter.");
}

void ToggleEcho() {
  DoorSetFore(12);
  gChatSettings.NoEcho = !gChatSettings.NoEcho;
  DoorWriteLn(LanguageLine(gChatSettings.NoEcho ? kLineEchoOff : kLineEchoOn));
}

void ShowInformation() {
  DoorSetFore(11);
  DoorWriteLn(std::string("Natter ") + kProgramVersion + " from Oakhollow");
  DoorWriteLn("A re-creation for BBS systems on Linux, built from its own sources; its README tells");
  DoorWriteLn("where to get it and how to set it up as a door.");
  DoorWriteLn("");
  DoorWriteLn("Natter will run on any BBS system that uses supported dropfiles.");
  DoorWriteLn("Natter has direct support for RemoteAccess v2.0x Who's On & messages to");
  DoorWriteLn("persons online as well as forcing users into Natter.  Supports up to 99 nodes");
  DoorWriteLn("more available if needed.");
}
