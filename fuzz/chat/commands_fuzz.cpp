// A remote caller's whole stay in the chat, every byte a key: the table and name asked at the start, then lines and
// slash commands (/R with a table and password, /P to a node, /A, /C, /F, /D, /W, /T, /O, /I, /H) with another
// caller at the table, until /Q or until the caller, out of keys, hangs up; then the exit procedure, as the
// program runs it.
#include "chat/commands.h"
#include "chat/exit.h"
#include "chat/session.h"
#include "chat/settings.h"
#include "doorkit/session/session.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "support/harness.h"
#include "sysop/log.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  FuzzRemoteAnsiCaller();
  FuzzChatOutput();
  FuzzSharedFiles(4);
  DoorSession& s = gDoorSession;
  s.UserFirstName = "Fuzz";
  s.UserLastName = "Caller";
  s.UserFullName = "Fuzz Caller";
  ChatFiles& files = gChatFiles;
  files.ProgramBase = kProgramName;
  files.ActionsFile = files.ProgramBase + ".act";
  files.LanguageFile = files.ProgramBase + ".lan";
  files.ScreenExtension = "ANS";
  ChatState& st = gChatState;
  for (int i = 1; i <= 7; ++i) st.ColourNames[i] = LanguageLine(kLineColourFirst + (i - 1)).substr(0, 9);
  gLog.File = "natter.log";
  gLog.Level = kLogChat;
  st.LoggingOn = true;

  bool ready = FuzzRun([] {
    ExchangeSetup("sem\\", 4, 2); // the other caller, on node 2
    JoinChat("Other", 3, false);
    ExchangeSetup("sem\\", 4, 1);
    gChatState.ChatName = "Fuzz";
    JoinChat("Fuzz", 7, false);
    EnsureActionFile(); // created, after an Enter
  });
  if (!ready) return 0;

  st.ChatActive = true;
  ExitChainInstall(ChatExit);
  FuzzTypeRemote(FuzzBytes(data, size));
  int code = 0;
  try {
    ChatSession();
    st.NormalEnd = true;
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  FuzzRun([code] { RunExitChain(code); });
  return 0;
}
