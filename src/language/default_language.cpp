// The built-in texts of the language lines and the descriptions the language editor shows for them, one row per
// line under its name. The spare lines from kLineSpareFirst on have neither.
#include "language/language.h"

namespace {

struct DefaultLine {
  LanguageLineId Id;
  const char* Text;
  const char* Description;
};

constexpr DefaultLine kDefaultLines[] = {
    {kLinePressEnter, "Press ENTER", "Used wherever a Press Enter: is needed"},
    {kLineWhichTable, "      To which table may we seat you? ", "Used when asking for room/conference/table."},
    {kLineColourBlue, "Blue    ", "Blue user colors"},
    {kLineColourGreen, "Green   ", "Green user colors"},
    {kLineColourCyan, "Cyan    ", "Cyan user colors"},
    {kLineColourRed, "Red     ", "Red user colors"},
    {kLineColourPurple, "Purple  ", "Purple user colors"},
    {kLineColourYellow, "Yellow  ", "Yellow user colors"},
    {kLineColourWhite, "White   ", "White user colors"},
    {kLineNewColour, "Enter Your New Color: ", "Prompt to choose color"},
    {kLineActionNumber, "Action Number (? to list)? ", "Prompt to choose action number"},
    {kLineActionTarget, "Aim Action at which line#? ", "Prompt to send action to line #"},
    {kLineActionYouAre, "You are", "Part of action message (1 of 3)"},
    {kLineActionIs, "is", "Part of action command (2 of 3)"},
    {kLineActionYou, "you", "Part of action command (3 of 3)"},
    {kLineNewName, "How would you like to be called here? ", "Prompt for user handle change"},
    {kLinePrivateNoTarget, "Natter Message:  You blew it, choose an active line or try /H for Help.",
     "ooops message when sending a /P message"},
    {kLineTimeItIsNow, "It is now ", "Message when showing time of day"},
    {kLineTimeYouHave, " and you have ", "Message when showing time left"},
    {kLineTimeMinutesLeft, " minutes left in ", "Minutes left message"},
    {kLineGreeting, "You are now in Open chat with other users.", "Greeting to user when enter open chat"},
    {kLineGreetingOr, "  or  ", "the \"or\" verb}"},
    {kLineGreetingHelp, "  will get you help at anytime.", "/H or /? Help line"},
    {kLineGreetingStart, "Start typing away when your ready.",
     "Line to let the user know that they can begin when ready"},
    {kLineWhoNode, "Node", "Line/Node or whatever (MUST be 5 characters or less!)"},
    {kLineWhoName, "Name/Handle", "Name, Handle or whatever (MUST be 34 characters or less!)"},
    {kLineWhoLocation, "Location", "City, Location or whatever (MUST be 25 characters or less!)"},
    {kLineWhoStatus, "Status", "Current Status whatever (MUST be 14 characters or less!)"},
    {kLineStatusIn, "In", "Verb used in status   ie:\"In Natter #1\""},
    {kLineStatusLineOpen, "Line Open", "Line status display when line is unused"},
    {kLineLocalLogon, "Local Logon", "Line status location display when logged on locally"},
    {kLineNameSeparator, "**>", "Separator between users name and message: \"Username**> Hi\" [4 char max]"},
    {kLineAnnounceEntered, " just entered ", "shown when user enters Natter"},
    {kLineAnnounceLeft, " just left ", "shown when user leave Natter"},
    {kLineAnnounceBooted, " was Booted from ", "shown when user is booted from Natter"},
    {kLineFarewellNormal, "Normal Termination of ", "Shown during normal termination"},
    {kLineFarewellBackTo, "Back to ", "Shown during most terminations"},
    {kLineFarewellWeGo, " we go!", "Shown during most terminations"},
    {kLineFarewellOutOfTime, "Sorry, your out of time to play ", "Shown at termination if user is out of time"},
    {kLineFarewellFileError, "A File Error has Occurred in ", "Shown to user when a file error occurs"},
    {kLineFarewellInactivity, "You are being disconnected for inactivity in ",
     "Shown to user at termination for inactivity"},
    {kLineBadSysopPassword, "Wrongo!  Notifying Sysop!!", "Shown to user when a bad SysOp password is entered"},
    {kLineAskTablePassword, "Room is Pass worded, Enter Password: ", "Asking for password when room is pass worded"},
    {kLineBadTablePassword, "Sorry, invalid Password!", "Shown when a bad room password is entered"},
    {kLineSetTablePassword,
     "To Password this room, enter a Password else leave blank: ", "Instructions to password a room"},
    {kLineActivityMenus, "Messing Around", "Shown when user is at menus and such (RA only)"},
    {kLineActivityFiles, "Grabbing Files", "Shown when user is up/downloading files (RA only)"},
    {kLineActivityMessages, "Messages", "Shown when user is writing/reading messages (RA only)"},
    {kLineActivityDoor, "Door Games", "Shown when user is in another door other than Natter (RA only)"},
    {kLineActivitySysopChat, "SysOp Chat", "Shown when user is in chat with the SysOp (RA only)"},
    {kLineActivityQuestionnaire, "Questionnaire", "Shown when user is completing a Q-A (RA only)"},
    {kLineActivityRtc, "RTC", "Shown when user is in RealTimeChat [RA's RTC] (RTC) (RA 2.xx/PRO only)"},
    {kLineActivityNewUser, "New User LogOn", "Shown when a new user is logging on (RA 2.xx only)"},
    {kLineRaMessageSent, "Private Message Sent, it may be a few before it is received.",
     "Shown to user after online message is sent to node outside of Natter"},
    {kLineRaMessageFrom, "OnLine Message from ", "Text used in online message sent to user not in Natter"},
    {kLineRaMessageOn, " on ", "The verb \" on \""},
    {kLineRaDropInAgain, "Please drop in again!", "Shown when user exits \"Forced\" entry into Natter (RA only)"},
    {kLineGraphicsCurrent, "Current Graphics Mode: ", "Shown to user when changing Graphics Mode"},
    {kLineNewGraphics, "New Graphics Mode? ", "Asking user for new Graphics Mode"},
    {kLineFileMissing, "Could not find ", "Shown to user when ANS/ASC file is missing [part 1]"},
    {kLineNotifySysop, ", please notify sysop!", "Shown to user when ANS/ASC file is missing [part 2]"},
    {kLineDoNotDisturb, "Do Not Disturb", "Shown in place of status if users \"Do Not Disturb\" flag is on"},
    {kLineGraphicsInUse, "is now being used", "Shows new Graphics Mode after using the /F function"},
    {kLineShowTablePassword, "Current Password for this room", "Shows Room Password during a /Who's On"},
    {kLineMoreContinue, "<C>ontinue", "Used when displaying a text(help) file [1 of 3]"},
    {kLineMoreStop, "<s>top", "Used when displaying a text(help) file [2 of 3]"},
    {kLineMoreNonStop, "<n>on-stop", "Used when displaying a text(help) file [3 of 3]"},
    {kLinePrivateWhispered,
     "whispered the following private message to you:", "Message when sending a private message"},
    {kLineInputPrompt, ":", "Prompt at beginning of user input (1 character ONLY)"},
    {kLinePrivateSent, "Private Message Sent", "Message indicating a private message was sent"},
    {kLineNameTaken, "Sorry, that name is already in use by node",
     "Message when a user tries to inter a duplicate Handle/Name"},
    {kLineEchoOff, "Your messages will NOT be repeated back to (seen by) you.",
     "Your messages will NOT be repeated back to (seen by) you."},
    {kLineEchoOn, "Your messages WILL be repeated back to (seen by) you.",
     "Your messages WILL be repeated back to (seen by) you."},
};

// A row out of place would pair a name with another line's text, so the rows must run 1, 2, 3 ... without a gap
// up to the spare lines.
constexpr bool RowsInLineOrder() {
  int n = 1;
  for (const DefaultLine& row : kDefaultLines)
    if (row.Id != n++) return false;
  return n == kLineSpareFirst;
}
static_assert(RowsInLineOrder(), "one row per language line, in line order, up to the spare lines");

constexpr LanguageColumn ColumnOf(const char* DefaultLine::*field) {
  LanguageColumn column{};
  column.fill("");
  for (const DefaultLine& row : kDefaultLines) column[row.Id] = row.*field;
  return column;
}

} // namespace

constinit const LanguageColumn kDefaultLanguage = ColumnOf(&DefaultLine::Text);
constinit const LanguageColumn kLineDescriptions = ColumnOf(&DefaultLine::Description);
