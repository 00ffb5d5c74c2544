// The chat's side of the sysop menu: /S with the chat's settings, the typed line wiped after it, the password
// shown as stars while it is typed, and editing the actions.
#include <sys/stat.h>

#include "chat/command_table.h"
#include "chat/commands.h"
#include "chat/session.h"
#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "exchange/online_table.h"
#include "exchange/record_text.h"
#include "language/language.h"
#include "pc/console.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// Commands typed by a remote sysop are fed through the recorded line, and the tests compare what
// was sent back, the actions file and the log. The fixture joins a chat as node 4's shared set-up
// prescribes, sets the menu password and starts a log. The helpers build and read the actions
// file: ten texts of up to 40 characters, placed 41 bytes apart. A scripted feed can also rewrite
// that file between two keys, which plays the part of another node.
std::string ActionFileOf(const std::string (&phrases)[10]) {
  std::string act(410, '\0');
  for (int i = 0; i < 10; ++i) PutRecordText(reinterpret_cast<uint8_t*>(act.data()) + 41 * i, phrases[i], 40);
  return act;
}

// A file of the wrong size gives "?", so the comparison fails instead of reading past the end of
// the data.
std::string ActionInFile(int i) {
  std::string act = ReadFile("Natter.act");
  return act.size() == 410 ? GetRecordText(reinterpret_cast<const uint8_t*>(act.data()) + 41 * i, 40) : "?";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SysopCommandTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    // Must follow UseRemoteAnsiCaller, which sets up an ANSI caller. Without colour sequences the
    // sent text can be compared as a whole.
    gDoorSession.AnsiOn = false;
    gDoorOutput.PagingOn = false;
    gDoorSession.UserFullName = "Sam Sysop";
    mkdir("sem", 0777);
    UseSharedFiles("sem\\", 4);
    JoinAs(1, "Sam");
    gChatSettings.Password = "Secret";
    gChatFiles.ProgramBase = "Natter";
    gChatFiles.ActionsFile = "Natter.act";
    UseLog("chat.log", 1);
    gComRecorder.sent.clear();
  }
};

TEST_F(SysopCommandTest, SlashSOpensTheMenuAndTheTypedLineIsWipedAfterIt) {
  // The first Enter ends the typed line; the second waits in the input for the menu that
  // RunSlashCommand opens.
  gComRecorder.incoming = "/SSecret\r\r";
  ChatLine line = ReadChatLine(62);
  EXPECT_EQ(gComRecorder.sent, "/S******\r\n") << "what follows /S shows as stars";
  ASSERT_EQ(line.Text[0], "/SSecret");
  RunSlashCommand(line);
  EXPECT_NE(gComRecorder.sent.find("SysOp Functions Menu:"), std::string::npos) << gComRecorder.sent;
  EXPECT_EQ(gComRecorder.sent.find("Secret"), std::string::npos);
  EXPECT_EQ(line.Text[0], "") << "not kept beyond the check";
  EXPECT_FALSE(EndsChat(line.Text[0]));
}

TEST_F(SysopCommandTest, OnlyTheSysopLineIsMaskedAndAWrappedOneStaysMasked) {
  gComRecorder.incoming = "/Who\r";
  ReadChatLine(62);
  EXPECT_EQ(gComRecorder.sent, "/Who\r\n");
  gComRecorder.sent.clear();
  gComRecorder.incoming = "say /Sx\r";
  ReadChatLine(62);
  EXPECT_EQ(gComRecorder.sent, "say /Sx\r\n");
  gComRecorder.sent.clear();
  // "/S", 58 letters and a blank make 61 characters, so "wrapped" crosses column 62 and moves to
  // the second line. It must be masked there too, though the line keeps the real text.
  const std::string longLine = "/S" + std::string(58, 'p') + " wrapped";
  gComRecorder.incoming = longLine + "\r";
  const ChatLine wrapped = ReadChatLine(62);
  EXPECT_EQ(gComRecorder.sent.find('p'), std::string::npos) << gComRecorder.sent;
  EXPECT_EQ(gComRecorder.sent.find("wrapped"), std::string::npos) << gComRecorder.sent;
  EXPECT_EQ(wrapped.Text[1], "wrapped");
}

// Another sysop changes action 5 while this one types action 3: both changes stay.
std::string gTypedAction;
// Hands out one key at each call. The script has 11 characters, so the "3" goes out first; at the
// next call 10 are left and the other node's file is written before the "w" is returned.
std::string TypeActionMeanwhile() {
  if (gTypedAction.empty()) return "";
  const std::string theirs[10] = {"hugging", "", "", "", "", "tickling", "", "", "", ""};
  if (gTypedAction.size() == 10) WriteFile("Natter.act", ActionFileOf(theirs)); // after the action's number
  std::string key = gTypedAction.substr(0, 1);
  gTypedAction.erase(0, 1);
  return key;
}

TEST_F(SysopCommandTest, EditingAnActionKeepsWhatAnotherNodeChangedMeanwhile) {
  const std::string mine[10] = {"hugging", "", "", "", "", "", "", "", "", ""};
  WriteFile("Natter.act", ActionFileOf(mine));
  // With the table in memory emptied, the list shown can only come from the file.
  gActions = ActionTable{}; // what this node loaded long ago
  gTypedAction = "3waving at\r";
  gComRecorder.feed = TypeActionMeanwhile;
  EditActions();
  EXPECT_NE(gComRecorder.sent.find("  0  You are hugging UserName\r\n  1  -----------\r\n"), std::string::npos)
      << "the list as the file holds it\n"
      << gComRecorder.sent;
  // The 49 backspaces go back over the 8 letters of "UserName" and 41 of the 42 blanks, which
  // leaves the cursor one blank after "are".
  EXPECT_NE(
      gComRecorder.sent.find("Enter new Action: You are" + std::string(42, ' ') + "UserName" + std::string(49, '\b')),
      std::string::npos);
  EXPECT_EQ(ActionInFile(3), "waving at");
  // This text survives only if the file is read again after the typing and just action 3 is
  // replaced in it.
  EXPECT_EQ(ActionInFile(5), "tickling");
  EXPECT_NE(ReadFile("chat.log").find("    ++++ Sam Sysop edited Actions Menu on 12-20-2026 at 10:00"),
            std::string::npos);
}

TEST_F(SysopCommandTest, AnEmptyAnswerOrANonDigitChangesNoAction) {
  const std::string mine[10] = {"", "", "", "bowing to", "", "", "", "", "", ""};
  WriteFile("Natter.act", ActionFileOf(mine));
  // Nine backspaces, as many as "bowing to" has characters, and then Enter leave an empty answer.
  gComRecorder.incoming = "3\b\b\b\b\b\b\b\b\b\r";
  EditActions();
  EXPECT_EQ(ActionInFile(3), "bowing to") << "an action cannot be deleted here";
  gComRecorder.incoming = "x";
  EditActions();
  EXPECT_EQ(gComRecorder.incoming, "");
  // The one entry comes from the first call: an empty answer is still logged, though it changes
  // nothing.
  EXPECT_EQ(Count(ReadFile("chat.log"), "edited Actions Menu"), 1u) << "a key that is no digit leaves at once";
}

} // namespace
