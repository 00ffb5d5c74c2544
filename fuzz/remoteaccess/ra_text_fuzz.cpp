// A RemoteAccess online message of any bytes shown inside the chat to a remote ANSI caller: control codes, colour
// codes, texts by number, lines without ends.
#include "remoteaccess/show_messages.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  FuzzRemoteAnsiCaller();
  FuzzChatOutput();
  FuzzRun([&] { ShowRaText(std::string(FuzzBytes(data, size))); });
  return 0;
}
