// Chat start-up: file names, the chat's configuration keys, the node number, the chat name and the fatal errors.
#include "chat/startup.h"

#include <sys/stat.h>

#include "chat/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "support/fixture.h"

namespace {

// Start-up is tested first in pieces and then as a whole. The pieces turn the program path and
// first parameter into file names, read the configuration keys, settle the node number and shorten
// the caller's name. The whole runs ChatMain in this process with scripted words and keys, then
// examines the global state, the console and the shared files. Its exit chain is run separately,
// so a test can see the online entry before and after it is freed.
class ChatStartupTest : public DoorTest {};

// With true the path is ignored and the base is the fixed name. With false it is the path up to
// its first dot, or the whole path if it has none.
TEST_F(ChatStartupTest, ProgramBase) {
  EXPECT_EQ(ProgramBaseOf(true, "C:\\DOORS\\CHAT.EXE"), "Natter");
  EXPECT_EQ(ProgramBaseOf(false, "C:\\DOORS\\CHAT.EXE"), "C:\\DOORS\\CHAT");
  EXPECT_EQ(ProgramBaseOf(false, "C:\\BBS.V2\\CHAT.EXE"), "C:\\BBS") << "the first dot counts, also in a directory";
  EXPECT_EQ(ProgramBaseOf(false, "/opt/bbs/doors/natter"), "/opt/bbs/doors/natter");
}

// The first parameter goes between the base and the extension. One that starts with a slash adds
// nothing, and "/?" yields an empty name instead of a file.
TEST_F(ChatStartupTest, ConfigurationFileName) {
  EXPECT_EQ(ConfigFileNameOf("Natter", "2"), "Natter2.CTL");
  EXPECT_EQ(ConfigFileNameOf("C:\\DOORS\\CHAT", "3"), "C:\\DOORS\\CHAT3.CTL");
  EXPECT_EQ(ConfigFileNameOf("Natter", "/L"), "Natter.CTL");
  EXPECT_EQ(ConfigFileNameOf("Natter", ""), "Natter.CTL");
  EXPECT_EQ(ConfigFileNameOf("Natter", "/?"), "");
}

// Leading blanks and a minus sign are accepted, but one stray character makes the whole value 0. A
// caller therefore cannot tell "0" from text that is no number.
TEST_F(ChatStartupTest, Numbers) {
  EXPECT_EQ(ChatNumber("3"), 3);
  EXPECT_EQ(ChatNumber("   12"), 12);
  EXPECT_EQ(ChatNumber("-4"), -4);
  EXPECT_EQ(ChatNumber("3x"), 0);
  EXPECT_EQ(ChatNumber(""), 0);
  EXPECT_EQ(ChatNumber("x"), 0);
}

// The wanted value is a complete configuration, so keys that are absent from the file are checked
// against their defaults too.
struct ConfigCase {
  const char* name;
  const char* file;
  ChatConfig want;
};

// The fixture already derives from GoogleTest's Test class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ChatConfigTest : public ChatStartupTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ChatConfigTest, ReadsTheChatKeys) {
  WriteFile("Natter1.CTL", GetParam().file);
  const ChatConfig got = ReadChatConfig("Natter1.CTL");
  const ChatConfig& want = GetParam().want;
  EXPECT_EQ(got.UserColor, want.UserColor);
  EXPECT_EQ(got.Semaphore, want.Semaphore);
  EXPECT_EQ(got.TotNodes, want.TotNodes);
  EXPECT_EQ(got.MainBbsPath, want.MainBbsPath);
  EXPECT_EQ(got.Password, want.Password);
  EXPECT_EQ(got.LogLevel, want.LogLevel);
  EXPECT_EQ(got.Log, want.Log);
  EXPECT_EQ(got.NoEcho, want.NoEcho);
}

// Starts from the defaults and changes just what the case names. The argument is a plain function
// pointer, so the lambdas passed in cannot capture anything.
ChatConfig With(void (*edit)(ChatConfig&)) {
  ChatConfig s;
  edit(s);
  return s;
}

// Numbers are kept in eight bits: 300 becomes 300 - 256 = 44 and -1 becomes 255. "2 nodes" gives 0
// because the value must be a number to its end. The 23-character password keeps its first 20, and
// a log level counts only when a log is named. LOGLEVEL begins with LOG, so the longer key has to
// be tried first.
INSTANTIATE_TEST_SUITE_P(
    ChatStartup, ChatConfigTest,
    ::testing::Values(
        ConfigCase{"Basic", "USERCOLOR 3\r\nSEMAPHORE C:\\CHAT\r\nTOTNODES 4\r\nLOG C:\\CHAT.LOG\r\nLOGLEVEL 2\r\n",
                   With([](ChatConfig& s) {
                     // The path is expected as written, without a closing backslash; that is added
                     // later in start-up, as the full run below shows with "sem".
                     s.UserColor = 3, s.Semaphore = "C:\\CHAT", s.TotNodes = 4, s.Log = "C:\\CHAT.LOG", s.LogLevel = 2;
                   })},
        ConfigCase{"AnyCaseAnySeparator", "usercolor=5\r\nTotNodes:9\r\nnoecho\r\n",
                   With([](ChatConfig& s) { s.UserColor = 5, s.TotNodes = 9, s.NoEcho = true; })},
        ConfigCase{"SemiphoreLikeSemaphore", "SEMIPHORE /var/bbs/sem  \r\n",
                   With([](ChatConfig& s) { s.Semaphore = "/var/bbs/sem"; })},
        ConfigCase{"NumbersInEightBits", "TOTNODES 300\r\nUSERCOLOR -1\r\nLOG x\r\nLOGLEVEL 300\r\n",
                   With([](ChatConfig& s) { s.TotNodes = 44, s.UserColor = 255, s.Log = "x", s.LogLevel = 44; })},
        ConfigCase{"NotANumberIsZero", "USERCOLOR blue\r\nTOTNODES 2 nodes\r\n",
                   With([](ChatConfig& s) { s.UserColor = 0, s.TotNodes = 0; })},
        ConfigCase{"PasswordCutTo20", "PASSWORD Abcdefghij0123456789XYZ\r\n",
                   With([](ChatConfig& s) { s.Password = "Abcdefghij0123456789"; })},
        ConfigCase{"LogLevelWithoutLog", "LOGLEVEL 5\r\n", With([](ChatConfig& s) { s.LogLevel = 0; })},
        ConfigCase{"LoglevelMatchedBeforeLog", "LOG chat.log\r\nLOGLEVEL 8\r\n",
                   With([](ChatConfig& s) { s.Log = "chat.log", s.LogLevel = 8; })},
        ConfigCase{"KitKeysSkippedAndLfLines", "BBSTYPE DOORSYS\nMAINBBSPATH C:\\RA\nCOMPORT 2\n",
                   With([](ChatConfig& s) { s.MainBbsPath = "C:\\RA"; })},
        ConfigCase{"LastLineWithoutEnd", "TOTNODES 7", With([](ChatConfig& s) { s.TotNodes = 7; })}),
    [](const auto& p) { return std::string(p.param.name); });

// The words are the whole command line with the program name first, so the first parameter is the
// second word.
struct NodeCase {
  const char* name;
  std::vector<std::string> words;
  int kitNode;
  int want;
};

class NodeNumberTest : public ChatStartupTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NodeNumberTest, Settles) {
  ProcessSetWords(GetParam().words);
  gChatFiles.ProgramBase = "Natter";
  // ParamStr reads the words set above, so they must be in place before the file name is made.
  gChatFiles.ConfigFile = ConfigFileNameOf("Natter", ParamStr(1));
  gDoorSession.NodeNumber = static_cast<uint8_t>(GetParam().kitNode);
  // The 6 passed here is used when there is no first parameter or it is a switch.
  SettleNodeNumber(6);
  EXPECT_EQ(gDoorSession.NodeNumber, GetParam().want);
}

// 258 leaves 2 in eight bits. "x" and "0" both count as 0, which is no node, so the number set
// beforehand stays.
INSTANTIATE_TEST_SUITE_P(ChatStartup, NodeNumberTest,
                         ::testing::Values(NodeCase{"FirstParameter", {"natter", "3"}, 1, 3},
                                           NodeCase{"EightBits", {"natter", "258"}, 1, 2},
                                           NodeCase{"NoParameters", {"natter"}, 1, 6},
                                           NodeCase{"SwitchFirst", {"natter", "/L"}, 1, 6},
                                           NodeCase{"NotANumberKeepsTheKits", {"natter", "x", "/N4"}, 4, 4},
                                           NodeCase{"ZeroKeepsTheKits", {"natter", "0"}, 5, 5}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ChatStartupTest, HandleSwitchInAnyPositionAndCase) {
  ProcessSetWords({"natter", "3", "/h"});
  EXPECT_TRUE(HandleRequested());
  ProcessSetWords({"natter", "/H", "3"});
  EXPECT_TRUE(HandleRequested());
  // The switch must be the whole word, so a longer one that begins with it does not match.
  ProcessSetWords({"natter", "3", "/HX"});
  EXPECT_FALSE(HandleRequested());
}

// Only names over 13 characters are cut, and the cut needs a blank: the last name here has 21
// characters but no blank and stays whole.
TEST_F(ChatStartupTest, ChatNameCut) {
  EXPECT_EQ(ChatNameOf("Abcdef Ghijkl"), "Abcdef Ghijkl") << "13 characters stay whole";
  EXPECT_EQ(ChatNameOf("Abcdef Ghijklm"), "Abcdef") << "14 are cut at the first blank";
  EXPECT_EQ(ChatNameOf("Bartholomew Jenkins"), "Bartholomew");
  EXPECT_EQ(ChatNameOf("Ann Smith"), "Ann Smith");
  EXPECT_EQ(ChatNameOf("Averyveryverylongname"), "Averyveryverylongname");
}

// FileExists cannot tell a file from a directory, so a path that must be a directory needs
// DirExists. That one accepts a closing backslash and any letter case.
TEST_F(ChatStartupTest, FileAndDirectoryTests) {
  mkdir("sem", 0777);
  WriteFile("file.txt", "x");
  EXPECT_TRUE(FileExists("file.txt"));
  EXPECT_TRUE(FileExists("sem\\")) << "a directory counts as a file too";
  EXPECT_FALSE(FileExists("none.txt"));
  EXPECT_TRUE(DirExists("sem\\"));
  EXPECT_TRUE(DirExists("SEM"));
  EXPECT_FALSE(DirExists("file.txt"));
  EXPECT_FALSE(DirExists(""));
}

// The whole start-up in this process, on the headless console, ending after the first key.
class ChatMainTest : public ChatStartupTest {
 protected:
  void SetUp() override {
    ChatStartupTest::SetUp();
    WriteFile("here.now", "");
    mkdir("sem", 0777);
    WriteFile("Natter.lan", LanguageFileImage());
    // Ten action records of 41 bytes each, all empty.
    WriteFile("Natter.act", std::string(410, '\0'));
  }
  // ExitCodeOf catches the exit that ends ChatMain and returns its code. The exit chain has not
  // run by then; tests that need it call RunExitChain.
  int Run(const std::vector<std::string>& words) {
    ProcessSetWords(words);
    return ExitCodeOf([] { ChatMain(); });
  }
  std::string Screen() { return ConDump(); }
};

TEST_F(ChatMainTest, JoinsChatsAndEndsNormally) {
  WriteFile("Natter2.CTL", "SEMAPHORE sem\r\nTOTNODES 2\r\nUSERCOLOR 3\r\n");
  // The keys are queued before the run because nothing can type once ChatMain has control. The
  // first line is the caller's name, and "/q" ends the chat.
  for (char c : std::string("Joe Caller\r\r\r/q\r")) KeyboardPush(static_cast<uint8_t>(c));
  EXPECT_EQ(Run({"/x/natter", "2", "/L"}), 0);
  EXPECT_TRUE(gChatState.NormalEnd);
  EXPECT_EQ(gDoorSession.NodeNumber, 2);
  EXPECT_EQ(gExchange.Semaphore, "sem\\");
  EXPECT_EQ(gExchange.OnlineFile, "sem\\Natter.onl");
  EXPECT_EQ(gChatFiles.ActionsFile, "Natter.act");
  EXPECT_EQ(gChatFiles.LanguageFile, "Natter.lan");
  EXPECT_EQ(gChatState.ColourNames[1], "Blue    ");
  EXPECT_FALSE(gDoorOutput.PagingOn);
  EXPECT_NE(Screen().find("You are now in Open chat with other users."), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("*** Joe Caller just entered Natter #1 ***"), std::string::npos) << Screen();
  EXPECT_EQ(ReadFile("sem/Natter.2"), "") << "shown and emptied";
  std::string t = ReadFile("sem/Natter.onl");
  // The size is asserted first, since the checks below index into the string.
  ASSERT_EQ(t.size(), kOnlineTableSize);
  // Entry 2 starts at byte 120 with a length byte, 10, followed by the ten characters of the name.
  // Its byte 37 holds the colour from USERCOLOR.
  EXPECT_EQ(t.substr(2 * 60, 11), std::string("\x0aJoe Caller", 11));
  EXPECT_EQ(static_cast<int>(t[2 * 60 + 37]), 3);
  EXPECT_EQ(RunExitChain(0), 0);
  EXPECT_EQ(ReadFile("sem/Natter.onl").substr(2 * 60, 60), std::string(60, '\0')) << "the exit frees the entry";
}

TEST_F(ChatMainTest, MissingConfigurationFile) {
  // A fatal error also ends with code 0, so FatalErrorSet is what tells it from a normal end.
  EXPECT_EQ(Run({"/x/natter", "5"}), 0);
  EXPECT_TRUE(gChatState.FatalErrorSet);
  EXPECT_NE(Screen().find("ERROR: Could not find Natter5.CTL.  - /? for more help."), std::string::npos) << Screen();
  EXPECT_EQ(gConsole.beeps, 4);
}

TEST_F(ChatMainTest, MissingSemaphoreDirectoryAnnouncesNothing) {
  WriteFile("Natter1.CTL", "SEMAPHORE nosuch\r\nTOTNODES 2\r\n");
  KeyboardPush(kKeyEnter);
  EXPECT_EQ(Run({"/x/natter", "1", "/L"}), 0);
  EXPECT_TRUE(gChatState.FatalErrorSet);
  EXPECT_NE(Screen().find("ERROR: SemiPhore path nosuch does not exist, please check!"), std::string::npos) << Screen();
  EXPECT_FALSE(gChatState.ChatActive);
  // The exit chain runs here as well, to show that leaving without having joined writes no entry.
  EXPECT_EQ(RunExitChain(0), 0);
  EXPECT_EQ(ReadFile("sem/Natter.onl"), "") << "nothing joined";
}

TEST_F(ChatMainTest, NoSemaphoreKeyIsAMissingPath) {
  WriteFile("Natter1.CTL", "TOTNODES 2\r\n");
  EXPECT_EQ(Run({"/x/natter", "1", "/S"}), 0);
  // The path is empty, which leaves two blanks in a row in the message.
  EXPECT_NE(Screen().find("ERROR: SemiPhore path  does not exist, please check!"), std::string::npos) << Screen();
}

} // namespace
