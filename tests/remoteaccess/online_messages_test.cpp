// RemoteAccess online-message files: the bytes the chat writes, text added after what is waiting, and what the
// chat shows of a file left for its own node.
#include "remoteaccess/online_messages.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "pc/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "remoteaccess/settings.h"
#include "remoteaccess/show_messages.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

class RaMessagesTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    gDoorSession.AnsiOn = false; // plain text keeps the bytes readable; colours are looked at where they matter
    mkdir("sem", 0777);
    UseSharedFiles("sem\\", 8);
  }
  // What the caller's terminal got for a text shown in the chat.
  static std::string Shown(const std::string& text) {
    gComRecorder.sent.clear();
    ShowRaText(text);
    return gComRecorder.sent;
  }
};

const char kProgram[] = "C:\\DOORS\\NATTER.EXE";
const std::string kForcedEntry =
    "\r\n\r\n\x0b[00\r\n\x18"
    "C:\\DOORS\\NATTER.EXE *N *M|\r\n"
    "\x0b[0FPlease drop in again!  Press ENTER:\r\n";

TEST_F(RaMessagesTest, ForcedEntryBytes) {
  gRemoteAccess.ProgramFile = kProgram;
  EXPECT_EQ(ForcedEntryText(), kForcedEntry);
  gRemoteAccess.UseHandle = true;
  EXPECT_EQ(ForcedEntryText(),
            "\r\n\r\n\x0b[00\r\n\x18"
            "C:\\DOORS\\NATTER.EXE *N *M /H|\r\n"
            "\x0b[0FPlease drop in again!  Press ENTER:\r\n");
  EXPECT_EQ(RaMessageFile(7), "sem\\node7.ra");
}

TEST_F(RaMessagesTest, NewTextGoesAfterTheTextWaitingAndBeforeACtrlZ) {
  AppendRaText(7, "first\r\n");
  EXPECT_EQ(ReadFile("sem/node7.ra"), "first\r\n") << "created when missing";
  AppendRaText(7, "second\r\n");
  EXPECT_EQ(ReadFile("sem/node7.ra"), "first\r\nsecond\r\n") << "RemoteAccess has not shown the first yet";
  WriteFile("sem/NODE8.RA",
            "waiting\r\n\x1a"
            "after the end of the text, and long");
  AppendRaText(8, "new\r\n");
  EXPECT_EQ(ReadFile("sem/NODE8.RA"), "waiting\r\nnew\r\n") << "the name is found without regard to case";
}

TEST_F(RaMessagesTest, AFileThatCannotBeCreatedEndsTheProgram) {
  UseSharedFiles("missing\\", 8);
  EXPECT_EQ(ExitCodeOf([] { AppendRaText(7, "x"); }), kDosPathNotFound);
  EXPECT_NE(gRunFailure.operation.find("node7.ra"), std::string::npos) << gRunFailure.operation;
}

TEST_F(RaMessagesTest, AnEmptyFileShowsNothing) {
  WriteFile("sem/node1.ra", "");
  ShowRaMessages();
  EXPECT_EQ(gComRecorder.sent, "") << "no backspace, no prompt";
  ShowRaMessages(); // and no file at all
  EXPECT_EQ(gComRecorder.sent, "");
}

TEST_F(RaMessagesTest, TheTextEndsAtCtrlZAndTheFileIsEmptiedAfterIt) {
  WriteFile("sem/node1.ra", "Hello\r\nWorld\x1ajunk");
  ShowRaMessages();
  EXPECT_EQ(gComRecorder.sent, "\bHello\r\nWorld:");
  EXPECT_TRUE(HostFileExists("sem/node1.ra"));
  EXPECT_EQ(ReadFile("sem/node1.ra"), "");
}

TEST_F(RaMessagesTest, ColoursOnlyForAnAnsiCaller) {
  gDoorSession.AnsiOn = true;
  DoorSetColor(kLightGrey, kBlack);
  gComRecorder.sent.clear();
  EXPECT_EQ(Shown("\x0b[1Eyellow"), "\x1b[0;1;33;44myellow");
  EXPECT_EQ(gDoorOutput.CurrentFore, kYellow);
  EXPECT_EQ(gDoorOutput.CurrentBack, kBlue);
  DoorSetColor(kLightGrey, kBlack);
  gDoorSession.GraphicsMode = 1;
  EXPECT_EQ(Shown("\x0b[1Eplain"), "plain");
  EXPECT_EQ(gDoorOutput.CurrentFore, 7);
  gDoorSession.GraphicsMode = 3;
  EXPECT_EQ(Shown("\x0b[xyz"), "z") << "no hexadecimal digits: no colour";
}

struct CodeCase {
  const char* name;
  std::string text;
  std::string shown;
};

class RaCodes : public RaMessagesTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(RaCodes, Shown) { EXPECT_EQ(Shown(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RaCodes,
    ::testing::Values(CodeCase{"MessageFrom", "\x0b]497 Ann", "OnLine Message from Ann"},
                      CodeCase{"OnNode", "\x0b]496-3", " on Node3"}, CodeCase{"NothingFor258", "\x0b]258-x", "x"},
                      CodeCase{"OtherTextsLeaveTheirThirdDigit", "\x0b]123", "3"},
                      CodeCase{"KnownCtrlFCodeRemoved",
                               "a\x06"
                               "Ab",
                               "ab"},
                      CodeCase{"UnknownCtrlFCodePassed", "a\x06?b", "a\x06?b"},
                      CodeCase{"SilentDisplayCodes",
                               "\x0b"
                               "A\x0b"
                               "z\x0b"
                               "0\x0b!x",
                               "x"},
                      CodeCase{"DisplayCodeCPassed",
                               "\x0b"
                               "C",
                               "\x0b"
                               "C"},
                      CodeCase{"ClearToEndOfLine", "a\x0b\\b", "a\x1b[Kb"},
                      CodeCase{"WaitForKeyRemoved", "Press ENTER: \x01", "Press ENTER: "},
                      CodeCase{"TabIsEightBlanks", "a\tb", "a        b"},
                      CodeCase{"ClearScreenAndBell",
                               "\x0c\x07"
                               "x",
                               "\x0c\x07x"},
                      CodeCase{"CommandWithoutBarPassed",
                               "\x18"
                               "abc",
                               "\x18"
                               "abc"},
                      CodeCase{"CommandRemoved", "a\x18run this|b", "ab"},
                      CodeCase{"OnlyTheAnsiSubsetReachesTheCaller", "\x1b]0;title\x07\x1b[1mx\x0b\x1b[?25l",
                               "]0;title\x07\x1b[1mx\x0b[?25l"},
                      CodeCase{"LinesOf300BytesShow255",
                               std::string(300, 'a') + std::string(300, 'b') + std::string(100, 'c'),
                               std::string(255, 'a') + std::string(255, 'b') + std::string(100, 'c')},
                      CodeCase{"ALineEndsAfterItsLineFeed", "one\ntwo\r\n" + std::string(290, 'x') + "\r\nthree",
                               "one\ntwo\r\n" + std::string(255, 'x') + "three"}),
    [](const ::testing::TestParamInfo<CodeCase>& p) { return std::string(p.param.name); });

TEST_F(RaMessagesTest, AForcedEntryReceivedInTheChatShowsOnlyBlankLines) {
  gRemoteAccess.ProgramFile = kProgram;
  WriteFile("sem/node1.ra", ForcedEntryText());
  ShowRaMessages();
  EXPECT_EQ(gComRecorder.sent, "\b\r\n\r\n\r\n\r\n \b:");
  // Without the command before it, the same words are shown.
  EXPECT_EQ(Shown("\r\nPlease drop in again!\r\n"), "\r\nPlease drop in again!\r\n");
}

TEST_F(RaMessagesTest, AFileHeldByAnotherNodeIsLeftForTheNextPoll) {
  WriteFile("sem/node1.ra", "Hello\r\n");
  DosFile other;
  ASSERT_EQ(FileOpen(other, "sem/node1.ra", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(other, 0, uint64_t{1} << 40, true), kDosOk);
  ShowRaMessages();
  EXPECT_EQ(gComRecorder.sent, "");
  EXPECT_EQ(ReadFile("sem/node1.ra"), "Hello\r\n");
  EXPECT_EQ(ExitCodeOf([] { AppendRaText(1, "lost?\r\n"); }), kDosLockViolation) << "a writer never goes past it";
  gRunFailure = RunFailure{};
  FileClose(other);
  ShowRaMessages();
  EXPECT_EQ(gComRecorder.sent, "\bHello\r\n:");
  EXPECT_EQ(ReadFile("sem/node1.ra"), "");
}

TEST_F(RaMessagesTest, ALongFileIsTakenInWholeLinesAndTheRestWaits) {
  std::string text;
  for (int i = 0; text.size() < 70000; ++i) text += "line " + std::to_string(i) + " of a long file\r\n";
  WriteFile("sem/node1.ra", text);
  std::string first, second, third;
  ASSERT_TRUE(TakeRaText(1, &first));
  EXPECT_LE(first.size(), 60000u);
  EXPECT_EQ(first.back(), '\n');
  EXPECT_EQ(ReadFile("sem/node1.ra"), text.substr(first.size()));
  ASSERT_TRUE(TakeRaText(1, &second));
  EXPECT_EQ(first + second, text);
  EXPECT_FALSE(TakeRaText(1, &third));
}

// Real processes: one appends messages while the owner takes them out; every message arrives once, in order.
TEST_F(RaMessagesTest, NothingAppendedWhileTheOwnerEmptiesTheFileIsLost) {
  constexpr int kMessages = 300;
  WriteFile("sem/node1.ra", "");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < kMessages; ++i) AppendRaText(1, "message " + std::to_string(i) + "\r\n");
    _exit(0);
  }
  std::string all, piece;
  int status = 0;
  bool done = false;
  while (!done) {
    done = waitpid(child, &status, WNOHANG) == child;
    while (TakeRaText(1, &piece)) all += piece;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string want;
  for (int i = 0; i < kMessages; ++i) want += "message " + std::to_string(i) + "\r\n";
  EXPECT_EQ(all, want);
}

} // namespace
