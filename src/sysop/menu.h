// The SysOp Functions Menu behind the chat's /S command and the sysop password: the actions, booting a caller out
// of the chat, the language file, and on RemoteAccess systems forcing a caller on the BBS into the chat.
#pragma once

#include <string>

// What the menu needs from the chat above it: its settings and the two chat operations it offers.
struct SysopMenuSetup {
  std::string Password;    // empty: the menu is off
  std::string ProgramBase; // the language file is ProgramBase + ".lan"
  bool RaMode = false;
  void (*ShowWhosOn)(bool sysopView) = nullptr;
  void (*EditActions)() = nullptr;
};

// How long a wrong password holds the chat, in DoorPause counts (two per millisecond): about two seconds, so that
// passwords cannot be tried quickly over a chat line.
constexpr int kWrongPasswordPause = 4000;

// /S: asks for the password unless the invoking chat line holds it after "/S", then runs the menu until ENTER.
// A wrong password is logged (never the candidate) and answered with language line 42.
void SysopMenu(const std::string& invokingLine, const SysopMenuSetup& setup);
// Whether the password, given after "/S" on the invoking line or typed blind, is the sysop's; logs and answers a
// wrong one. The candidate is wiped before this returns.
bool SysopPasswordAccepted(const std::string& invokingLine, const std::string& password);
// Whether the password is one that the example door directory or the documentation has shown (compared as the
// check compares, without regard to case): anybody who has read them could open the menu with it.
bool PasswordIsPublished(const std::string& password);
// At start: a line in the log when the configuration file's password is a published one (never the password).
void WarnOfPublishedPassword(const std::string& password, const std::string& configFile);
// Menu item 2: asks for a node in the chat and sets its boot request.
void BootNode(const SysopMenuSetup& setup);
// Menu item 4: asks for a node whose caller is on the BBS outside the chat and leaves it a forced entry.
void ForceIntoChat(const SysopMenuSetup& setup);
