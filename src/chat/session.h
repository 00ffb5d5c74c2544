// The caller's stay in the chat: opening screen, table and name, then lines and commands until /Q or /E.
#pragma once

#include <cstdint>
#include <string>

#include "chat/chat_line.h"

void ChatSession();
void ShowTitleBlock();
// Reads a line of up to four wrapped screen lines of at most maxLength characters each.
ChatLine ReadChatLine(uint8_t maxLength);
// Edits a text in a white-on-blue field of maxLength characters; returns on Enter.
void ReadField(std::string& text, uint16_t maxLength);
// The help rule on a finished line: counts lines that ask for help; true when help is due now.
bool HelpDue(const std::string& line);
// One poll of the shared files: the table (unless tableCurrent: on a local disk no change of it was seen, so the
// copy is current), a language reload, a boot, the own messages.
void PollSharedFiles(bool tableCurrent = false);
void DrawPrompt();

struct SessionState {
  uint8_t HelpCounter = 0;
  uint32_t MessageWatch = 0, TableWatch = 0; // change bits of the two watched files
  bool LocalFiles = false;                   // both watched, on a local disk: events are complete
  uint32_t PendingChanges = 0;               // changes taken from the watches and not acted on yet
  uint32_t SinceWatch = 0;                   // idle milliseconds since the other nodes were last watched
  uint64_t ShownAt = 0;                      // when the lines still in the own file were shown
};
extern SessionState gSession;
