// The online table from a file of any size: a load (a file shorter than the table ends the program as a run-time
// failure), the who's-on list over every entry, the chat's poll that acts on the own entry's flags (a language
// reload, a boot), and a save that merges this node's changes back.
#include "chat/commands.h"
#include "chat/session.h"
#include "chat/settings.h"
#include "exchange/online_table.h"
#include "language/language.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  FuzzRemoteAnsiCaller();
  FuzzChatOutput();
  FuzzSharedFiles(255);
  gChatFiles.ProgramBase = kProgramName;
  FuzzWriteFile("Natter.lan", LanguageFileImage());
  FuzzWriteFile("sem/Natter.1", "");
  FuzzWriteFile("sem/Natter.onl", FuzzBytes(data, size));
  if (!FuzzRun(LoadOnlineTable)) return 0;
  FuzzRun([] { ShowWhosOn(false); });
  if (!FuzzRun([] { PollSharedFiles(); })) return 0;
  OwnEntry().Name = "Fuzz";
  OwnEntry().Status = kStatusInChat;
  FuzzRun(SaveOnlineTable);
  return 0;
}
