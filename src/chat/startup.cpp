// Chat start-up, from the first line the program runs to the chat session.
#include "chat/startup.h"

#include "chat/commands.h"
#include "chat/exit.h"
#include "chat/session.h"
#include "chat/settings.h"
#include "chat/shared_locks.h"
#include "chat/watch.h"
#include "doorkit/io/hotkeys.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/cmdline.h"
#include "doorkit/setup/startup.h"
#include "doorkit/setup/textfile.h"
#include "exchange/liveness.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "pc/console.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "remoteaccess/settings.h"
#include "sysop/log.h"
#include "sysop/menu.h"
#include "watch/server.h"

namespace {

// A join that cannot be made: after this long the caller is told the node waits, and a shared file that stays
// unusable for this long ends the session.
constexpr uint64_t kJoinTellAfterMs = 2000;
constexpr uint64_t kJoinGiveUpMs = 10000;

std::string WithTrailingBackslash(std::string s) {
  if (!s.empty() && s.back() != '\\') s += '\\';
  return s;
}

} // namespace

std::string ProgramBaseOf(bool hereNow, const std::string& executablePath) {
  if (hereNow) return kProgramName;
  return CutText(executablePath.substr(0, executablePath.find('.')), 255);
}

std::string ConfigFileNameOf(const std::string& programBase, const std::string& firstParameter) {
  if (firstParameter == "/?") return "";
  if (!firstParameter.empty() && firstParameter[0] == '/') return CutText(programBase + ".CTL", 255);
  return CutText(programBase + firstParameter + ".CTL", 255);
}

ChatConfig ReadChatConfig(const std::string& fileName) {
  enum class ChatKey { UserColor, Semaphore, TotNodes, MainBbsPath, Password, LogLevel, Log, NoEcho };
  struct Key {
    const char* name;
    ChatKey id;
  };
  // A line is matched by prefix against these in order, so LOGLEVEL comes before LOG; SEMIPHORE reads as SEMAPHORE.
  static constexpr Key kKeys[] = {{"USERCOLOR", ChatKey::UserColor},
                                  {"SEMAPHORE", ChatKey::Semaphore},
                                  {"SEMIPHORE", ChatKey::Semaphore},
                                  {"TOTNODES", ChatKey::TotNodes},
                                  {"MAINBBSPATH", ChatKey::MainBbsPath},
                                  {"PASSWORD", ChatKey::Password},
                                  {"LOGLEVEL", ChatKey::LogLevel},
                                  {"LOG", ChatKey::Log},
                                  {"NOECHO", ChatKey::NoEcho}};
  ChatConfig c;
  std::vector<std::string> lines;
  int rc = ReadTextLines(fileName, &lines);
  if (rc != kDosOk) RunError(rc, "open " + fileName);
  for (std::string line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::string upper = UpperText(line);
    for (const Key& k : kKeys) {
      size_t n = std::char_traits<char>::length(k.name);
      if (upper.compare(0, n, k.name) != 0) continue;
      std::string value = line.size() > n + 1 ? line.substr(n + 1) : "";
      switch (k.id) {
        case ChatKey::UserColor: c.UserColor = static_cast<uint8_t>(ChatNumber(value)); break;
        case ChatKey::Semaphore: c.Semaphore = value; break;
        case ChatKey::TotNodes: c.TotNodes = static_cast<uint8_t>(ChatNumber(value)); break;
        case ChatKey::MainBbsPath: c.MainBbsPath = value; break;
        case ChatKey::Password: c.Password = CutText(value, 20); break;
        case ChatKey::LogLevel: c.LogLevel = static_cast<uint8_t>(ChatNumber(value)); break;
        case ChatKey::Log: c.Log = value; break;
        case ChatKey::NoEcho: c.NoEcho = true; break;
      }
      break;
    }
  }
  if (c.Log.empty()) c.LogLevel = 0;
  return c;
}

void SettleNodeNumber(uint8_t totNodes) {
  int32_t first = ChatNumber(ParamStr(1));
  if (first > 0) gDoorSession.NodeNumber = static_cast<uint8_t>(first);
  if (ParamCount() == 0 || gChatFiles.ConfigFile == gChatFiles.ProgramBase + ".CTL") gDoorSession.NodeNumber = totNodes;
}

bool HandleRequested() {
  for (int i = 1; i <= ParamCount(); ++i)
    if (UpperText(ParamStr(i)) == "/H") return true;
  return false;
}

std::string ChatNameOf(const std::string& name) {
  if (name.size() > 13) {
    size_t blank = name.find(' ');
    if (blank != std::string::npos) return name.substr(0, blank);
  }
  return name;
}

void ChatMain() {
  ChatFiles& files = gChatFiles;
  ChatState& st = gChatState;
  DoorSession& s = gDoorSession;

  DoorTimeNameProgram(kProgramName, kProgramVersion);
  HelpLineSet(10, "  /H - Use the users Handle instead of Real name. Only works for those");
  HelpLineSet(11, "       BBS types that write the users Handle to the DOOR.SYS file.");
  HelpLineSet(12, "  /DEBUGLANG - Shows the language number next to the text when running");
  HelpLineSet(13, "       Natter.  Use only for finding the lines, not for normal use.");
  files.ProgramBase = ProgramBaseOf(FileExists("here.now"), ParamStr(0));
  files.ConfigFile = ConfigFileNameOf(files.ProgramBase, ParamStr(1));
  if (ParamStr(1) != "/?" && !FileExists(files.ConfigFile)) {
    ExitChainInstall(LogStartupFailure); // the chat's exit procedure comes later; the sysop's log is told now
    // Without here.now the file is named after the program's own path; the caller need not see the host's.
    const size_t slash = files.ConfigFile.find_last_of('/');
    const std::string name = slash == std::string::npos ? files.ConfigFile : files.ConfigFile.substr(slash + 1);
    FatalError("Could not find " + files.ConfigFile + ".  - /? for more help.",
               "Could not find " + name + ".  - /? for more help.");
  }

  st.ChatActive = st.NormalEnd = st.Booted = st.FatalErrorSet = false;
  st.CarryOver.clear();
  ExitChainInstall(ChatExit);
  DoorStartup(files.ConfigFile);

  DoorPaging(false);
  if (s.GraphicsMode > kGraphicsAnsi) s.GraphicsMode = kGraphicsAnsi;
  files.ScreenExtension = s.GraphicsMode < kGraphicsAnsi ? "ASC" : "ANS";

  // The keys go to the rooms that keep them, each once.
  ChatConfig c = ReadChatConfig(files.ConfigFile);
  gChatSettings = ChatSettings{c.UserColor, c.Password, c.NoEcho};
  SettleNodeNumber(c.TotNodes);
  const std::string semaphore = WithTrailingBackslash(c.Semaphore);
  if (!DirExists(semaphore)) FatalError("SemiPhore path " + c.Semaphore + " does not exist, please check!");

  st.ChatName = PrintableOnly(ChatNameOf(HandleRequested() ? s.UserAlias : s.UserFullName));

  DoorLocalAnsi(true);
  SeatActivityLog();
  st.LoggingOn = !c.Log.empty();
  files.ActionsFile = files.ProgramBase + ".act";
  files.LanguageFile = files.ProgramBase + ".lan";
  LogSetup(c.Log, c.LogLevel);
  WarnOfPublishedPassword(c.Password, files.ConfigFile);
  WipeText(c.Password); // the chat's settings hold the one copy
  ExchangeSetup(semaphore, c.TotNodes, s.NodeNumber);
  st.RaMode = s.BbsType == BbsType::Ra200;
  RemoteAccessSetup(WithTrailingBackslash(c.MainBbsPath), HandleRequested(), ParamStr(0));

  // A node another process still holds: its caller and the log hear of the wait, and of its end unjoined; one a
  // session of another machine holds is not waited for. A directory on a file system known to keep locks on each
  // machine is warned of.
  gTakeOverHooks = TakeOverHooks{ShowTakeOverWait, EndWithNodeKept, EndWithNodeElsewhere};
  gExchangeWait = ExchangeWaitHooks{ExchangeWaitKeyCheck, ExchangeWaitTimeCheck};
  WarnOfLocalLocks();
  // A table held by a stuck process: the join is tried again (carrier loss and the time limit still end the
  // session) rather than going on unlisted, where nobody would see or reach the caller. An own message file that
  // cannot be created (a read-only or full semaphore directory) is waited for kJoinGiveUpMs, then the session ends
  // with a file error. Either way the caller is told after a moment that the node is waiting.
  const std::string node = "    ####Node " + std::to_string(s.NodeNumber);
  const uint64_t joinStart = ClockMillis();
  bool told = false;
  for (int logged = kDosOk; !JoinChat(st.ChatName, c.UserColor, s.BaudRate == 0); logged = gJoinFailure.Code) {
    const JoinFailure& why = gJoinFailure;
    const bool locked = why.Code == kDosLockViolation;
    if (why.Code != logged)
      LogWrite(locked ? node + " waits for the online table, which stays locked"
                      : node + " waits for " + why.File + ", which cannot be created (DOS error " +
                            std::to_string(why.Code) + ")",
               kLogWarning);
    const uint64_t waited = ClockMillis() - joinStart;
    if (!told && waited >= kJoinTellAfterMs) {
      DoorSetFore(12);
      DoorWriteLn("Natter is waiting for its shared files, please stand-by....");
      DoorSetFore(7);
      told = true;
    }
    if (!locked && waited >= kJoinGiveUpMs) EndOnSharedFile(why.Code, "create", why.File);
    if (DoorTimeLeft() < 1) ProgramEnd(0); // the wait is bounded by the caller's time, as any other
    DoorPause(1000);
  }
  if (gJoinFailure.Code != kDosOk)
    LogWrite(node + " runs on its own copy of the online table: " + gJoinFailure.File +
                 " cannot be opened (DOS error " + std::to_string(gJoinFailure.Code) + ")",
             kLogWarning);
  DoorInputSetBackgroundCheck(WatchNodes);
  // A screen nobody sees (the caller is on the line) can be watched by the sysop from another terminal. The
  // node's socket is opened only once the node is ours: a session that waits for it leaves the old one's alone.
  if (!ConsoleHasTerminal()) {
    std::string whyNot;
    if (!ConsoleWatchOpen(ConsoleSocketFile(s.NodeNumber), &whyNot))
      LogWrite("    ####Node " + std::to_string(s.NodeNumber) + " cannot be watched: " + whyNot, kLogWarning);
    gConsoleWatchAllLeft = DoorSysopChatEnd; // a sysop chat ends when its sysop leaves the watch
  }
  LoadLanguage(false, files.ProgramBase);
  for (int i = 1; i <= 7; ++i) st.ColourNames[i] = CutText(LanguageLine(kLineColourFirst + (i - 1)), 9);
  EnsureActionFile();
  LoadOnlineTable();
  st.ChatActive = true;
  ChatSession();
  st.NormalEnd = true;
  ProgramEnd(0);
}
