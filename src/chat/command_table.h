// The slash commands of the chat line by their letters: which lines are commands, which end the chat, whose text
// is secret, and running one.
#pragma once

#include <string>
#include <string_view>

#include "chat/chat_line.h"

struct ChatCommand {
  char Letter;                       // after the "/", in either case
  void (*Run)(const ChatLine& line); // null: nothing to run (/E and /Q end the chat in the session)
  bool EndsChat;                     // "/" and the letter alone end the chat
  bool Secret;                       // what follows the letter is a password: shown as stars, wiped after the run
};

// The command a text begins with ("/" and a letter of the table, in either case), or null.
const ChatCommand* FindChatCommand(std::string_view text);
// Whether a finished line runs a command, and whether it ends the chat (/Q, /E).
bool IsChatCommand(std::string_view line);
bool EndsChat(std::string_view line);
// Whether the text begins with a command whose text is secret (/S and the sysop password).
bool SecretLine(std::string_view text);
// Runs the command the line's first screen line names; a secret line is wiped after it.
void RunSlashCommand(ChatLine& line);
