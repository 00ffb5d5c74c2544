// The chat's slash commands a caller uses: who's on, private messages, actions, colour, graphics, time, echo and
// the information text (tables and names have their own files).
#pragma once

#include <string>

#include "chat/chat_line.h"

// Commands that read the typed line take it; the others read nothing of it.
void ShowWhosOn(bool sysopView);
// /W at a table linked to IRC: the link's channel, server and state; with nicks also who is on the channel. Nothing
// at a table that is not linked.
void ShowIrcLink(bool nicks);
void SendPrivate(const ChatLine& line);
// A private message to the caller on node n, who is on the BBS outside the chat, as a RemoteAccess online message.
void SendRaMessage(int n, const ChatLine& line);
void SendAction(const ChatLine& line);
void EnsureActionFile();
// The sysop menu's item 1: shows the ten actions and changes one.
void EditActions();
void ChooseColour(const ChatLine& line);
void ChooseGraphics();
void ShowTime();
void ToggleEcho();
void ShowInformation();
// /S: the sysop menu behind the password (which the line may hold after the command).
void OpenSysopMenu(const ChatLine& line);

struct ActionTable {
  std::string Entry[10]; // at most 40 characters each
};
extern ActionTable gActions;
constexpr uint32_t kActionFileSize = 410;
