// The chat's line editor fed raw keys at the local keyboard: byte 0 chooses the editor (even: chat lines,
// wrapped at 62 characters, read until the keys run out, each as the session would judge it; odd: the chat's
// field of byte 1's width); the rest are the keys.
#include <string>

#include "chat/command_table.h"
#include "chat/session.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  FuzzReset();
  FuzzLocalSession();
  FuzzChatOutput();
  FuzzTypeLocal(FuzzBytes(data + 2, size - 2));
  if (data[0] % 2 == 0) {
    FuzzRun([] {
      while (FuzzKeysLeft()) {
        const ChatLine line = ReadChatLine(62);
        const std::string& t = line.Text[0];
        (void)HelpDue(t);
        (void)IsChatCommand(t);
        (void)EndsChat(t);
      }
    });
  } else {
    const uint16_t width = data[1];
    FuzzRun([&] {
      std::string text;
      while (FuzzKeysLeft()) ReadField(text, width);
    });
  }
  return 0;
}
