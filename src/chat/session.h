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
// The same off a local disk, looking first (the own file's size, the table's stamp: an fstat each, no lock) and
// reading only what changed, or anything when changed (a watched file's event). Now and then it reads whatever the
// looks say and checks them; looks that miss twice within a minute are given up (LooksDistrusted).
void PollRemoteFiles(bool changed);
void DrawPrompt();

struct SessionState {
  uint8_t HelpCounter = 0;
  uint32_t MessageWatch = 0, TableWatch = 0; // change bits of the two watched files
  bool LocalFiles = false;                   // both watched, on a local disk: events are complete
  uint32_t PendingChanges = 0;               // changes taken from the watches and not acted on yet
  uint32_t SinceWatch = 0;                   // idle milliseconds since the other nodes were last watched
  uint64_t ShownAt = 0;                      // when lines were last shown (those still in the own file, if any)
  uint64_t TalkAt = 0;                       // when the caller last sent a line or came to the table
  // Off a local disk: when the table was last looked at, when the looks were last checked against the locked reads,
  // when a check last found that they had missed a change, and whether they were given up for missing twice within
  // a minute.
  uint64_t TableLookedAt = 0, LooksCheckedAt = 0, LooksMissedAt = 0;
  bool LooksDistrusted = false;
};
extern SessionState gSession;
