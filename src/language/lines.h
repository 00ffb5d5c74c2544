// Names of the 100 language lines, valued as their line numbers in the language file. The built-in text and the
// editor's description of each line are listed under the same names in default_language.cpp.
#pragma once

// An unscoped enum so that a name is an int wherever a line number is taken, and runs of lines can be reached by
// arithmetic from their first name.
enum LanguageLineId : int {
  kLinePressEnter = 1,
  kLineWhichTable = 2,

  // The names of the user colours 1..7: user colour c is line kLineColourFirst + (c - 1).
  kLineColourBlue = 3,
  kLineColourGreen = 4,
  kLineColourCyan = 5,
  kLineColourRed = 6,
  kLineColourPurple = 7,
  kLineColourYellow = 8,
  kLineColourWhite = 9,
  kLineColourFirst = kLineColourBlue,
  kLineColourLast = kLineColourWhite,

  kLineNewColour = 10,
  kLineActionNumber = 11,
  kLineActionTarget = 12,
  // The words an action is built of: "You are ...", "<name> is ... you!".
  kLineActionYouAre = 13,
  kLineActionIs = 14,
  kLineActionYou = 15,
  kLineNewName = 16,
  kLinePrivateNoTarget = 17,
  // "It is now <time> and you have <n> minutes left in Natter."
  kLineTimeItIsNow = 18,
  kLineTimeYouHave = 19,
  kLineTimeMinutesLeft = 20,
  // The greeting on entering the chat.
  kLineGreeting = 21,
  kLineGreetingOr = 22,
  kLineGreetingHelp = 23,
  kLineGreetingStart = 24,
  // Column headings of the who's-on list; kLineWhoNode is also the word "Node" elsewhere.
  kLineWhoNode = 25,
  kLineWhoName = 26,
  kLineWhoLocation = 27,
  kLineWhoStatus = 28,
  kLineStatusIn = 29,
  kLineStatusLineOpen = 30,
  kLineLocalLogon = 31,
  kLineNameSeparator = 32,
  // Told to the table: "*** <name> just entered Natter #<table> ***" and the like.
  kLineAnnounceEntered = 33,
  kLineAnnounceLeft = 34,
  kLineAnnounceBooted = 35,
  // Farewells: a reason, "Natter", ", Back to <BBS> we go!".
  kLineFarewellNormal = 36,
  kLineFarewellBackTo = 37,
  kLineFarewellWeGo = 38,
  kLineFarewellOutOfTime = 39,
  kLineFarewellFileError = 40,
  kLineFarewellInactivity = 41,
  kLineBadSysopPassword = 42,
  kLineAskTablePassword = 43,
  kLineBadTablePassword = 44,
  kLineSetTablePassword = 45,

  // What a caller on the BBS is doing, by RemoteAccess activity code c (0..7): line kLineActivityFirst + c.
  kLineActivityMenus = 46,
  kLineActivityFiles = 47,
  kLineActivityMessages = 48,
  kLineActivityDoor = 49,
  kLineActivitySysopChat = 50,
  kLineActivityQuestionnaire = 51,
  kLineActivityRtc = 52,
  kLineActivityNewUser = 53,
  kLineActivityFirst = kLineActivityMenus,
  kLineActivityLast = kLineActivityNewUser,

  // RemoteAccess online messages to and from callers outside the chat.
  kLineRaMessageSent = 54,
  kLineRaMessageFrom = 55,
  kLineRaMessageOn = 56,
  kLineRaDropInAgain = 57,
  kLineGraphicsCurrent = 58,
  kLineNewGraphics = 59,
  // "Could not find <file>, please notify sysop!"
  kLineFileMissing = 60,
  kLineNotifySysop = 61,
  kLineDoNotDisturb = 62,
  kLineGraphicsInUse = 63,
  kLineShowTablePassword = 64,
  // The choices of the more-prompt.
  kLineMoreContinue = 65,
  kLineMoreStop = 66,
  kLineMoreNonStop = 67,
  kLinePrivateWhispered = 68,
  kLineInputPrompt = 69,
  kLinePrivateSent = 70,
  kLineNameTaken = 71,
  kLineEchoOff = 72,
  kLineEchoOn = 73,

  // Lines without a built-in text or description yet: room for later texts.
  kLineSpare74 = 74,
  kLineSpare75 = 75,
  kLineSpare76 = 76,
  kLineSpare77 = 77,
  kLineSpare78 = 78,
  kLineSpare79 = 79,
  kLineSpare80 = 80,
  kLineSpare81 = 81,
  kLineSpare82 = 82,
  kLineSpare83 = 83,
  kLineSpare84 = 84,
  kLineSpare85 = 85,
  kLineSpare86 = 86,
  kLineSpare87 = 87,
  kLineSpare88 = 88,
  kLineSpare89 = 89,
  kLineSpare90 = 90,
  kLineSpare91 = 91,
  kLineSpare92 = 92,
  kLineSpare93 = 93,
  kLineSpare94 = 94,
  kLineSpare95 = 95,
  kLineSpare96 = 96,
  kLineSpare97 = 97,
  kLineSpare98 = 98,
  kLineSpare99 = 99,
  kLineSpare100 = 100,
  kLineSpareFirst = kLineSpare74,
};

// The runs reached by arithmetic: seven user colours, activity codes 0..7.
static_assert(kLineColourLast - kLineColourFirst + 1 == 7, "a colour name per user colour 1..7");
static_assert(kLineActivityLast - kLineActivityFirst + 1 == 8, "an activity text per activity code 0..7");
