// The command line: the input's NUL-separated words are the program's words (word 0 its path), read by the kit's
// switches and by what the chat's start-up takes from them (the configuration file's name, the node, /H), and the
// BBS's socket of /C read as an address.
#include <vector>

#include "chat/settings.h"
#include "chat/startup.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/cmdline.h"
#include "doorkit/setup/config.h"
#include "platform/tcp_connect.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  std::string_view input = FuzzBytes(data, size);
  std::vector<std::string> words;
  for (size_t at = 0; at <= input.size();) {
    size_t end = input.find('\0', at);
    if (end == std::string_view::npos) end = input.size();
    words.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  FuzzReset();
  ProcessSetWords(words);
  ParseCommandLine();
  TcpAddress bbs;
  if (gDoorSession.ConnectToBbs) (void)TcpParseAddress(gDoorSession.BbsAddress, &bbs);
  (void)KitNumber(ParamStr(1)); // a logon's node number
  gChatFiles.ProgramBase = ProgramBaseOf(false, ParamStr(0));
  gChatFiles.ConfigFile = ConfigFileNameOf(gChatFiles.ProgramBase, ParamStr(1));
  SettleNodeNumber(0); // no configuration file read: TOTNODES 0
  (void)HandleRequested();
  return 0;
}
