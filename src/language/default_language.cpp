// The built-in texts of the 100 language lines and the descriptions the language editor shows for them.
#include "language/language.h"

const char* const kDefaultLanguage[kLanguageLines + 1] = {
    "",
    "Press ENTER", // 1
    "      To which table may we seat you? ", // 2
    "Blue    ", // 3
    "Green   ", // 4
    "Cyan    ", // 5
    "Red     ", // 6
    "Purple  ", // 7
    "Yellow  ", // 8
    "White   ", // 9
    "Enter Your New Color: ", // 10
    "Action Number (? to list)? ", // 11
    "Aim Action at which line#? ", // 12
    "You are", // 13
    "is", // 14
    "you", // 15
    "How would you like to be called here? ", // 16
    "Natter Message:  You blew it, choose an active line or try /H for Help.", // 17
    "It is now ", // 18
    " and you have ", // 19
    " minutes left in ", // 20
    "You are now in Open chat with other users.", // 21
    "  or  ", // 22
    "  will get you help at anytime.", // 23
    "Start typing away when your ready.", // 24
    "Node", // 25
    "Name/Handle", // 26
    "Location", // 27
    "Status", // 28
    "In", // 29
    "Line Open", // 30
    "Local Logon", // 31
    "**>", // 32
    " just entered ", // 33
    " just left ", // 34
    " was Booted from ", // 35
    "Normal Termination of ", // 36
    "Back to ", // 37
    " we go!", // 38
    "Sorry, your out of time to play ", // 39
    "A File Error has Occurred in ", // 40
    "You are being disconnected for inactivity in ", // 41
    "Wrongo!  Notifying Sysop!!", // 42
    "Room is Pass worded, Enter Password: ", // 43
    "Sorry, invalid Password!", // 44
    "To Password this room, enter a Password else leave blank: ", // 45
    "Messing Around", // 46
    "Grabbing Files", // 47
    "Messages", // 48
    "Door Games", // 49
    "SysOp Chat", // 50
    "Questionnaire", // 51
    "RTC", // 52
    "New User LogOn", // 53
    "Private Message Sent, it may be a few before it is received.", // 54
    "OnLine Message from ", // 55
    " on ", // 56
    "Please drop in again!", // 57
    "Current Graphics Mode: ", // 58
    "New Graphics Mode? ", // 59
    "Could not find ", // 60
    ", please notify sysop!", // 61
    "Do Not Disturb", // 62
    "is now being used", // 63
    "Current Password for this room", // 64
    "<C>ontinue", // 65
    "<s>top", // 66
    "<n>on-stop", // 67
    "whispered the following private message to you:", // 68
    ":", // 69
    "Private Message Sent", // 70
    "Sorry, that name is already in use by node", // 71
    "Your messages will NOT be repeated back to (seen by) you.", // 72
    "Your messages WILL be repeated back to (seen by) you.", // 73
    "", // 74
    "", // 75
    "", // 76
    "", // 77
    "", // 78
    "", // 79
    "", // 80
    "", // 81
    "", // 82
    "", // 83
    "", // 84
    "", // 85
    "", // 86
    "", // 87
    "", // 88
    "", // 89
    "", // 90
    "", // 91
    "", // 92
    "", // 93
    "", // 94
    "", // 95
    "", // 96
    "", // 97
    "", // 98
    "", // 99
    "", // 100
};

const char* const kLineDescriptions[kLanguageLines + 1] = {
    "",
    "Used wherever a Press Enter: is needed", // 1
    "Used when asking for room/conference/table.", // 2
    "Blue user colors", // 3
    "Green user colors", // 4
    "Cyan user colors", // 5
    "Red user colors", // 6
    "Purple user colors", // 7
    "Yellow user colors", // 8
    "White user colors", // 9
    "Prompt to choose color", // 10
    "Prompt to choose action number", // 11
    "Prompt to send action to line #", // 12
    "Part of action message (1 of 3)", // 13
    "Part of action command (2 of 3)", // 14
    "Part of action command (3 of 3)", // 15
    "Prompt for user handle change", // 16
    "ooops message when sending a /P message", // 17
    "Message when showing time of day", // 18
    "Message when showing time left", // 19
    "Minutes left message", // 20
    "Greeting to user when enter open chat", // 21
    "the \"or\" verb}", // 22
    "/H or /? Help line", // 23
    "Line to let the user know that they can begin when ready", // 24
    "Line/Node or whatever (MUST be 5 characters or less!)", // 25
    "Name, Handle or whatever (MUST be 34 characters or less!)", // 26
    "City, Location or whatever (MUST be 25 characters or less!)", // 27
    "Current Status whatever (MUST be 14 characters or less!)", // 28
    "Verb used in status   ie:\"In Natter #1\"", // 29
    "Line status display when line is unused", // 30
    "Line status location display when logged on locally", // 31
    "Separator between users name and message: \"Username**> Hi\" [4 char max]", // 32
    "shown when user enters Natter", // 33
    "shown when user leave Natter", // 34
    "shown when user is booted from Natter", // 35
    "Shown during normal termination", // 36
    "Shown during most terminations", // 37
    "Shown during most terminations", // 38
    "Shown at termination if user is out of time", // 39
    "Shown to user when a file error occurs", // 40
    "Shown to user at termination for inactivity", // 41
    "Shown to user when a bad SysOp password is entered", // 42
    "Asking for password when room is pass worded", // 43
    "Shown when a bad room password is entered", // 44
    "Instructions to password a room", // 45
    "Shown when user is at menus and such (RA only)", // 46
    "Shown when user is up/downloading files (RA only)", // 47
    "Shown when user is writing/reading messages (RA only)", // 48
    "Shown when user is in another door other than Natter (RA only)", // 49
    "Shown when user is in chat with the SysOp (RA only)", // 50
    "Shown when user is completing a Q-A (RA only)", // 51
    "Shown when user is in RealTimeChat [RA's RTC] (RTC) (RA 2.xx/PRO only)", // 52
    "Shown when a new user is logging on (RA 2.xx only)", // 53
    "Shown to user after online message is sent to node outside of Natter", // 54
    "Text used in online message sent to user not in Natter", // 55
    "The verb \" on \"", // 56
    "Shown when user exits \"Forced\" entry into Natter (RA only)", // 57
    "Shown to user when changing Graphics Mode", // 58
    "Asking user for new Graphics Mode", // 59
    "Shown to user when ANS/ASC file is missing [part 1]", // 60
    "Shown to user when ANS/ASC file is missing [part 2]", // 61
    "Shown in place of status if users \"Do Not Disturb\" flag is on", // 62
    "Shows new Graphics Mode after using the /F function", // 63
    "Shows Room Password during a /Who's On", // 64
    "Used when displaying a text(help) file [1 of 3]", // 65
    "Used when displaying a text(help) file [2 of 3]", // 66
    "Used when displaying a text(help) file [3 of 3]", // 67
    "Message when sending a private message", // 68
    "Prompt at beginning of user input (1 character ONLY)", // 69
    "Message indicating a private message was sent", // 70
    "Message when a user tries to inter a duplicate Handle/Name", // 71
    "Your messages will NOT be repeated back to (seen by) you.", // 72
    "Your messages WILL be repeated back to (seen by) you.", // 73
    "", // 74
    "", // 75
    "", // 76
    "", // 77
    "", // 78
    "", // 79
    "", // 80
    "", // 81
    "", // 82
    "", // 83
    "", // 84
    "", // 85
    "", // 86
    "", // 87
    "", // 88
    "", // 89
    "", // 90
    "", // 91
    "", // 92
    "", // 93
    "", // 94
    "", // 95
    "", // 96
    "", // 97
    "", // 98
    "", // 99
    "", // 100
};
