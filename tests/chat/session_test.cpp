// The chat's line editor with its word wrap, the help rule and which lines are commands.
#include "chat/session.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "chat/command_table.h"
#include "chat/messages.h"
#include "chat/settings.h"
#include "doorkit/io/filedisplay.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "language/language.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "reset_all.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// Keys typed into the keyboard queue go through the line editor, and the finished line is judged
// by the chat records it would be sent as. The fixture makes this process node 2 and puts a name
// and colour in its online entry, which the records then carry. Further tests cover the count that
// decides when help is due and the split between commands and text. The last ones join a chat in a
// shared directory and poll it, comparing file opens and texts held in memory before and after the
// files change.
class ChatLineTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseLocalSession();
    gDoorSession.StatusLineOn = false;
    BeNode(2);
    gOnlineTable.Entry[2].Name = "Ann";
    gOnlineTable.Entry[2].Colour = kRed;
  }
  void Type(const std::string& keys) {
    for (char c : keys) KeyboardPush(static_cast<uint8_t>(c));
  }
  // Reads a line as the session does; Slot(i) is the record its screen line i goes out as.
  void ReadChatLine(uint8_t maxLength) { typed = ::ReadChatLine(maxLength); }
  // Screen lines are numbered from 1, so i may be 1 to 4. The records are built anew from the line
  // last read, so ReadChatLine has to run first.
  NodeMessage Slot(int i) {
    NodeMessage records[4];
    LineRecords(typed, records);
    return records[i - 1];
  }
  ChatLine typed;
};

TEST_F(ChatLineTest, ASentenceWrapsItsLastShortWord) {
  // The sentence has 73 characters. "running" would fill columns 58 to 64 and cross the limit of
  // 62, so it moves whole to the second line, and the 57 characters before it stay with their
  // closing blank.
  std::string sentence = "The quick brown fox jumps over the lazy dog and keeps on running far away";
  ASSERT_GT(sentence.size(), 62u);
  Type(sentence + "\r");
  ReadChatLine(62);
  EXPECT_EQ(Slot(1).Text, "The quick brown fox jumps over the lazy dog and keeps on ");
  EXPECT_EQ(Slot(2).Text, "running far away");
  EXPECT_EQ(Slot(1).Kind, kChatLine);
  EXPECT_EQ(Slot(2).Kind, kChatLine);
  EXPECT_EQ(Slot(3).Kind, kKindNone);
  EXPECT_EQ(Slot(1).SenderName, "Ann");
  EXPECT_EQ(Slot(1).Colour, kRed);
  EXPECT_EQ(gChatState.CarryOver, "");
}

TEST_F(ChatLineTest, ALongWordIsCutAtTheLineEnd) {
  std::string start = std::string(40, 'a') + " ";
  std::string word(30, 'w');
  Type(start + word + "\r");
  ReadChatLine(62);
  // 40 letters and a blank leave 21 of the 62 columns, so 21 of the w's stay and the other 9 open
  // the next line.
  EXPECT_EQ(Slot(1).Text, start + word.substr(0, 21));
  EXPECT_EQ(Slot(2).Text, word.substr(21));
}

TEST_F(ChatLineTest, TypingPastTheFourthLineCarriesTheWord) {
  std::string line = std::string(58, 'x') + " ";
  // Each of the four lines takes 59 characters with its blank. On the fourth, "nex" reaches column
  // 62, and with no fifth line to move to, the call returns there and leaves the "t" unread.
  Type(line + line + line + line + "next");
  ReadChatLine(62);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(Slot(i).Text.substr(0, 58), std::string(58, 'x')) << i;
  EXPECT_EQ(Slot(4).Kind, kChatLine);
  EXPECT_EQ(gChatState.CarryOver, "nex") << "the word being typed waits for the next call";
  EXPECT_EQ(KeyboardRead(), 't') << "and the keys typed after it wait in the queue";
  // The check above took the "t" out of the queue, so it is typed again; joined to the carried
  // "nex" it gives "next".
  Type("t\r");
  gComRecorder.sent.clear();
  ReadChatLine(62);
  EXPECT_EQ(Slot(1).Text, "next");
  EXPECT_EQ(Slot(2).Kind, kKindNone);
}

TEST_F(ChatLineTest, BackspaceAsFirstKeyEndsAtOnce) {
  Type("\bafter");
  ReadChatLine(62);
  EXPECT_EQ(Slot(1).Text, "");
  EXPECT_EQ(Slot(1).Kind, kKindNone);
  EXPECT_TRUE(KeyboardHit()) << "nothing more was read";
}

TEST_F(ChatLineTest, ControlKeysAreIgnoredAndEscapeIsText) {
  // The literals are split because a hex escape runs on over hex digits: "\x1ab" would be read as
  // one escape, not as 1A followed by a "b".
  Type(
      "a\x01\x0c\x1a"
      "b\x1b"
      "c\r");
  ReadChatLine(62);
  EXPECT_EQ(Slot(1).Text,
            "ab\x1b"
            "c");
}

TEST_F(ChatLineTest, ANameFieldTakesPrintableCharactersOnly) {
  // DEL is dropped like the other control characters and does not rub out the "e" before it.
  Type(
      "Jo\n\x1b"
      "X\x07"
      "e\x7f\r");
  std::string name;
  ReadField(name, 13);
  EXPECT_EQ(name, "JoXe") << "no line break, escape or bell can sit in a name";
}

TEST(HelpRule, Counting) {
  // There is no fixture here, so the test clears the shared state itself; a count left by an
  // earlier test would make help due too soon.
  ResetAllState();
  EXPECT_FALSE(HelpDue(""));
  EXPECT_FALSE(HelpDue(""));
  EXPECT_TRUE(HelpDue("")) << "the third empty line";
  EXPECT_EQ(gSession.HelpCounter, 0);

  EXPECT_FALSE(HelpDue("?"));
  EXPECT_FALSE(HelpDue("?"));
  EXPECT_FALSE(HelpDue("/?")) << "a command resets the count";
  EXPECT_EQ(gSession.HelpCounter, 0);

  EXPECT_TRUE(HelpDue("\x1b\x1b\x1b")) << "each ESC of the run counts";
  // Once help was due the count stands at 0 again. The lone slash raises it to 1, and ESC [ then
  // leaves it there.
  EXPECT_FALSE(HelpDue("/"));
  EXPECT_FALSE(HelpDue("\x1b[A"));
  EXPECT_EQ(gSession.HelpCounter, 1) << "ESC [ neither counts nor resets";
  EXPECT_FALSE(HelpDue("hello"));
  EXPECT_EQ(gSession.HelpCounter, 0);
}

struct CommandLineCase {
  const char* name;
  const char* line;
  bool command;
};
// GoogleTest finds this overload through the argument's type and shows the case name in a failure
// instead of raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class WhichLinesAreCommandsTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(WhichLinesAreCommandsTest, IsChatCommand) {
  const char* c = GetParam().line;
  if (GetParam().command)
    EXPECT_TRUE(IsChatCommand(c)) << c;
  else
    EXPECT_FALSE(IsChatCommand(c)) << c;
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, WhichLinesAreCommandsTest,
    ::testing::Values(CommandLineCase{"Quit", "/q", true}, CommandLineCase{"Exit", "/E", true},
                      CommandLineCase{"Help", "/H", true}, CommandLineCase{"HelpByQuestionMark", "/?", true},
                      CommandLineCase{"Action", "/a", true}, CommandLineCase{"Name", "/C", true},
                      CommandLineCase{"Graphics", "/d", true}, CommandLineCase{"Colour", "/F", true},
                      CommandLineCase{"Information", "/i", true}, CommandLineCase{"Echo", "/O", true},
                      CommandLineCase{"Private", "/p3 hi", true}, CommandLineCase{"Room", "/R5", true},
                      CommandLineCase{"SysopMenu", "/s", true}, CommandLineCase{"Time", "/T", true},
                      CommandLineCase{"WhosOn", "/w", true}, CommandLineCase{"UnknownLetter", "/x", false},
                      CommandLineCase{"LetterOfNoCommand", "/B", false}, CommandLineCase{"SlashAlone", "/", false},
                      CommandLineCase{"Empty", "", false}, CommandLineCase{"Text", "hello", false},
                      CommandLineCase{"SlashAfterTheLetter", "q/", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CommandLines, WhichLinesEndTheChat) {
  EXPECT_TRUE(EndsChat("/q"));
  EXPECT_TRUE(EndsChat("/E"));
  // To end the chat the letter must stand alone after the slash, while the letter by itself makes
  // a line a command.
  EXPECT_FALSE(EndsChat("/quit"));
  EXPECT_TRUE(IsChatCommand("/quit")) << "runs the Q letter, which does nothing";
}

} // namespace

namespace {

class ReloadTest : public DoorTest {};

TEST_F(ReloadTest, AReloadOnRequestKeepsTheCopiesTakenAtStartUp) {
  UseLocalSession();
  mkdir("sem", 0777);
  UseSharedFiles("sem\\", 1);
  gChatFiles.ProgramBase = "Natter";
  gOnlineTable.Entry[0].Status = kStatusInChat;
  JoinAs(1, "Ann");
  // These copies have to be taken before the language file is rewritten, as start-up would have
  // done, or the test could not tell a kept text from a reloaded one.
  gChatState.ColourNames[1] = CutText(LanguageLine(kLineColourBlue), 9);
  gMorePrompt.Continue = LanguageLine(kLineMoreContinue);
  std::string lan = LanguageFileImage();
  // Both searches must find their text, because replace throws when it is given npos as the
  // position.
  lan.replace(lan.find("Blue    "), 8, "Azure");
  lan.replace(lan.find("<C>ontinue"), 10, "<M>ore");
  WriteFile("Natter.lan", lan);
  // The request is saved to the file before the poll, which is where the poll has to find it.
  gOnlineTable.Entry[1].ReloadLanguage = 1;
  SaveOnlineTable();
  PollSharedFiles();
  EXPECT_EQ(LanguageLine(kLineColourBlue), "Azure") << "reloaded";
  EXPECT_EQ(gChatState.ColourNames[1], "Blue    ") << "the colour names keep their start-up texts";
  EXPECT_EQ(gMorePrompt.Continue, "<C>ontinue") << "and so do the more-prompt words";
  // Entries are 60 bytes long, so this is byte 51 of entry 1.
  EXPECT_EQ(ReadFile("sem/Natter.onl")[60 + 51], 0) << "the request is lowered in the file";
}

// Off a local disk: a poll that finds the own file empty and the table's stamp as it was reads nothing under a lock;
// a record the look finds is read without loading the table; a table another node saved is loaded.
TEST_F(ReloadTest, ThePollOffALocalDiskLooksFirstAndReadsOnlyWhatChanged) {
  UseLocalSession();
  mkdir("sem", 0777);
  UseSharedFiles("sem\\", 2);
  gOnlineTable.Entry[0].Status = kStatusInChat;
  JoinAs(1, "Ann");
  gSession.LocalFiles = false;
  PollRemoteFiles(false); // the first poll is a check
  ClockAdvance(10);
  // Taken after the first poll, so that the opens of that check are not counted against the later
  // ones.
  const int opens = gFileFaults.opens;
  PollRemoteFiles(false);
  EXPECT_EQ(gFileFaults.opens, opens) << "nothing new: no load of the table";
  EXPECT_EQ(gMessageFiles.Unremoved, 0u);

  NodeMessage m;
  m.SenderName = "Bob";
  m.Kind = kChatLine;
  m.Text = "over the wire";
  ASSERT_TRUE(SendRecords(1, &m, 1));
  ClockAdvance(10);
  PollRemoteFiles(false);
  EXPECT_EQ(gMessageFiles.Unremoved, 1u) << "the look found the record";
  EXPECT_EQ(gFileFaults.opens, opens) << "and the table, as it was, was not loaded";
  // Clears the record just found, so that the last poll is left with the table alone.
  ASSERT_TRUE(RemoveIncoming());

  // Another node's save: the stamp differs, and the table is loaded at the next look at it.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // A fixed time long past makes the stamp differ at once, without waiting for the real clock; the
  // contents stay as they were.
  ASSERT_EQ(utimensat(AT_FDCWD, "sem/Natter.onl", old, 0), 0);
  ClockAdvance(300);
  PollRemoteFiles(false);
  EXPECT_GT(gFileFaults.opens, opens) << "loaded";
  EXPECT_FALSE(gSession.LooksDistrusted) << "what the look saw is no miss";
}

} // namespace
