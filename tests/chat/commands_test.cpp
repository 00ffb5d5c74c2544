// The caller's commands: who's on, private messages, actions, colour, time, echo.
#include "chat/commands.h"

#include <sys/stat.h>

#include "chat/messages.h"
#include "chat/names.h"
#include "chat/settings.h"
#include "chat/tables.h"
#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "pc/console.h"
#include "platform/files.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// An actions file whose only action is the phrase at the index.
void WriteActionFile(int index, const std::string& phrase) {
  // The file is ten records of 41 bytes, each a length byte and room for 40 characters. Index 3
  // puts the length at byte 123 and the text from byte 124; the other nine records keep length
  // zero and so are empty actions.
  std::string act(410, '\0');
  act[static_cast<size_t>(41 * index)] = static_cast<char>(phrase.size());
  // Exactly as many bytes are replaced as are put in, so the file stays 410 bytes long, the size a
  // complete read needs.
  act.replace(static_cast<size_t>(41 * index + 1), phrase.size(), phrase);
  WriteFile("Natter.act", act);
}

// Four nodes are set up: Ann (1) and Bob (2) at table 1, Cy (3) at table 4, and node 4 free. Each
// test types a line as Ann unless it switches node, runs one command, and checks the caller's
// bytes, the messages in the nodes' files and the online table. Bob shows what a table-mate
// receives and Cy what reaches another table.
class CommandsTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    gDoorOutput.PagingOn = false;
    gDoorSession.AnsiOn = false; // plain text makes the bytes easy to read
    mkdir("sem", 0777);
    UseSharedFiles("sem\\", 4);
    gChatFiles.ActionsFile = "Natter.act";
    gOnlineTable.Entry[0].Status = kStatusInChat;
    const char* names[] = {"", "Ann", "Bob", "Cy"};
    // Both arrays are indexed by node number, so their first element is a filler that the loop
    // from 1 skips.
    const uint8_t tables[] = {0, 1, 1, 4};
    for (int n = 1; n <= 3; ++n) {
      JoinAs(n, names[n]);
      gOnlineTable.Entry[n].Table = tables[n];
      // The table number is saved before the next node joins, so it is in the shared file when the
      // table is loaded again below.
      SaveOnlineTable();
    }
    // The loop ends with Cy as the last to join. Ann must be made the current node again before
    // the load.
    BeNode(1);
    LoadOnlineTable();
    gComRecorder.sent.clear();
  }
  // The whole line is replaced, so a second screen line left by an earlier command cannot slip
  // into the next one.
  void Typed(const std::string& line) {
    typed = ChatLine{};
    typed.Text[0] = line;
    typed.Count = 1;
  }
  ChatLine typed; // the line the command under test is given
  // Messages stay in the file after reading. Within a test the counts therefore grow, and back()
  // is the latest message.
  static std::vector<NodeMessage> Received(int node) {
    std::string f = ReadFile("sem/Natter." + std::to_string(node));
    std::vector<NodeMessage> out;
    for (size_t at = 0; at + kMessageSize <= f.size(); at += kMessageSize)
      out.push_back(DecodeNodeMessage(reinterpret_cast<const uint8_t*>(f.data() + at)));
    return out;
  }
};

// The name column is 34 characters wide: "Ann" is followed by 31 blanks, "Cy" by 32, and the free
// node 4 has 34 blanks and no name.
TEST_F(CommandsTest, WhosOnColumns) {
  ShowWhosOn(false);
  std::string want =
      "Node  Name/Handle                       Status        \r\n"
      "  1   Ann" +
      std::string(31, ' ') +
      "In Natter #1\r\n"
      "  2   Bob" +
      std::string(31, ' ') +
      "In Natter #1\r\n"
      "  3   Cy" +
      std::string(32, ' ') +
      "In Natter #4\r\n"
      "  4   " +
      std::string(34, ' ') + "Line Open\r\n";
  EXPECT_EQ(gComRecorder.sent, want);
  // With no nodes there are no rows, but the heading is still sent.
  gExchange.TotNodes = 0;
  gComRecorder.sent.clear();
  ShowWhosOn(false);
  EXPECT_EQ(gComRecorder.sent, "Node  Name/Handle                       Status        \r\n");
}

// ConDump gives the local screen and gComRecorder the caller's side. The password must appear on
// the first alone, and at table 1 on neither.
TEST_F(CommandsTest, WhosOnPasswordOnlyLocallyAndNeverAtTableOne) {
  gOnlineTable.Entry[1].TablePassword = "secret";
  ShowWhosOn(false);
  EXPECT_EQ(ConDump().find("Current Password"), std::string::npos) << "table 1";
  // Cy sits at table 4, where a password counts, so the second half runs as node 3.
  BeNode(3);
  LoadOnlineTable();
  gOnlineTable.Entry[3].TablePassword = "secret";
  SaveOnlineTable();
  gComRecorder.sent.clear();
  ShowWhosOn(false);
  EXPECT_NE(ConDump().find("Current Password for this room: secret"), std::string::npos);
  EXPECT_EQ(gComRecorder.sent.find("secret"), std::string::npos) << "never to the caller";
}

TEST_F(CommandsTest, PrivateMessages) {
  Typed("/P3 hello");
  SendPrivate(typed);
  std::vector<NodeMessage> got = Received(3);
  // One header and one text line. Ann is at table 1 and Cy at table 4, so a whisper is not bound
  // to the sender's table.
  ASSERT_EQ(got.size(), 2u) << "across tables";
  EXPECT_EQ(got[0].Kind, kPrivateHeader);
  EXPECT_EQ(got[0].Text, "*** Ann whispered the following private message to you:");
  EXPECT_EQ(got[1].Text, " hello");
  EXPECT_NE(gComRecorder.sent.find("Private Message Sent\r\n"), std::string::npos);

  // The node number ends at the first character that is no digit. The 5 after the blank belongs to
  // the text and does not make the target 25, and the blank itself is kept.
  Typed("/P2 5 apples");
  SendPrivate(typed);
  EXPECT_EQ(Received(2).back().Text, " 5 apples");
  // No blank is needed after the number, and then none is added to the text.
  Typed("/P2hi");
  SendPrivate(typed);
  EXPECT_EQ(Received(2).back().Text, "hi");

  // Node 12 becomes a valid target when the node count reaches it and its entry is in the chat;
  // both are needed here. They are put back below, so the rest of the test runs with four nodes
  // again.
  gExchange.TotNodes = 12;
  gOnlineTable.Entry[12].Status = kStatusInChat;
  Typed("/P12hi");
  SendPrivate(typed);
  EXPECT_EQ(Received(12).back().Text, "hi") << "two digits";
  gOnlineTable.Entry[12].Status = 0;
  gExchange.TotNodes = 4;

  // A message wrapped over two screen lines, with the log on: header and both lines, the lines logged.
  UseLog("chat.log", 1);
  Typed("/P3 the first screen line");
  // Typed fills a single screen line, so the second one and the count are set by hand.
  typed.Text[1] = "and the second";
  typed.Count = 2;
  SendPrivate(typed);
  got = Received(3);
  // Two messages remain from the first whisper to Cy. The new header and its two lines follow at
  // indexes 2 to 4, so the header is sent once per message and not once per screen line.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[2].Kind, kPrivateHeader);
  EXPECT_EQ(got[3].Text, " the first screen line");
  EXPECT_EQ(got[4].Text, "and the second");
  std::string log = ReadFile("chat.log");
  EXPECT_NE(log.find("sent private message to node3."), std::string::npos) << log;
  EXPECT_NE(log.find("and the second"), std::string::npos) << log;
  gChatState.LoggingOn = false;
}

struct BadLineCase {
  const char* name;
  const char* typed;
};
void PrintTo(const BadLineCase& c, std::ostream* os) { *os << c.name; }

class PrivateToABadLineTest : public CommandsTest, public ::testing::WithParamInterface<BadLineCase> {};

// A refusal is one fixed text to the caller, whatever made the number unusable.
TEST_P(PrivateToABadLineTest, IsRefused) {
  const char* bad = GetParam().typed;
  gComRecorder.sent.clear();
  Typed(bad);
  SendPrivate(typed);
  EXPECT_NE(gComRecorder.sent.find("Natter Message:  You blew it, choose an active line or try /H for Help."),
            std::string::npos)
      << bad;
}

// Node 4 is within the node count but free, while 12 is beyond the count of 4. The 12 must be read
// whole: taken as 1 it would name Ann herself, who is in the chat.
INSTANTIATE_TEST_SUITE_P(Commands, PrivateToABadLineTest,
                         ::testing::Values(BadLineCase{"NodeZero", "/P0 hi"}, BadLineCase{"NotANumber", "/Px"},
                                           BadLineCase{"FreeNode", "/P4 free node"},
                                           BadLineCase{"BeyondTheLastNode", "/P12 beyond"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CommandsTest, ActionsFileCreatedAndSentences) {
  // The key is supplied for the wait that follows the message about the new file.
  gComRecorder.incoming = "\r";
  EnsureActionFile();
  EXPECT_EQ(ReadFile("Natter.act"), std::string(410, '\0'));
  EXPECT_NE(gComRecorder.sent.find("Action File has been created!"), std::string::npos);

  // The phrase is written after EnsureActionFile has run and no second call follows, so SendAction
  // has to take it from the file as it stands now.
  WriteActionFile(3, "waving at");
  UseLog("chat.log", 2);
  // Action 3 aimed at node 2. The phrase is worded three ways: "You are" for Ann, "at you" for
  // Bob, and both names for the log.
  Typed("/A3 2");
  SendAction(typed);
  EXPECT_EQ(Received(1).back().Text, " *** You are waving at Bob! ***");
  EXPECT_EQ(Received(2).back().Text, " *** Ann is waving at you! ***");
  EXPECT_EQ(Received(2).back().Kind, kAction);
  EXPECT_EQ(Received(2).back().Colour, kMagenta);
  EXPECT_TRUE(Received(3).empty()) << "another table";
  EXPECT_EQ(ReadFile("chat.log"), "Ann is waving at Bob!\r\n");

  // Action 5 is empty and Cy is at another table. Cy gets nothing, yet Bob as Ann's table-mate
  // still gets the sentence, with the blanks from both sides of the missing phrase side by side.
  Typed("/A5 3");
  SendAction(typed);
  EXPECT_TRUE(Received(3).empty()) << "a target at another table gets nothing";
  EXPECT_EQ(Received(2).back().Text, " *** Ann is  Cy! ***") << "an empty action keeps its two blanks";
}

TEST_F(CommandsTest, AnEmptyActionsFileIsMadeAfreshACutOneIsAFileError) {
  // A file of no bytes is treated like a missing one: it is filled with ten empty records, and no
  // failure is raised.
  WriteFile("Natter.act", "");
  gComRecorder.incoming = "\r";
  EnsureActionFile();
  EXPECT_FALSE(gRunFailure.active);
  EXPECT_EQ(ReadFile("Natter.act"), std::string(410, '\0'));
  EXPECT_NE(gComRecorder.sent.find("Could not find the Actions file!"), std::string::npos);
  EXPECT_NE(gComRecorder.sent.find("Action File has been created!"), std::string::npos);

  // Cut after 100 bytes: the whole record is not there, and the error report names the file.
  std::string act(410, '\0');
  // Record 0 gets length 7 for "hugging". It lies whole within the first 100 bytes, so the read
  // below fails because the full 410 bytes are required, not because this action is damaged.
  act[0] = 7;
  act.replace(1, 7, "hugging");
  WriteFile("Natter.act", act.substr(0, 100));
  // The failure ends the program, so the call is wrapped to catch its exit code.
  EXPECT_EQ(ExitCodeOf([] { EnsureActionFile(); }), kRunErrorRead);
  EXPECT_EQ(gRunFailure.operation, "read Natter.act");
  EXPECT_EQ(ReadFile("Natter.act"), act.substr(0, 100)) << "a damaged file is left for the sysop to see";
}

TEST_F(CommandsTest, ActionsFileHeldByAWriterIsNotReadHalfWritten) {
  WriteActionFile(1, "hugging");
  DosFile writer;
  // The writer opens without denying others, so the reader can open the file too. What holds the
  // reader off is the lock on the next line, which covers the file from byte 0 to its full size.
  ASSERT_EQ(FileOpen(writer, "Natter.act", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(writer, 0, kActionFileSize, true), kDosOk);
  int code = ExitCodeOf([] { EnsureActionFile(); });
  EXPECT_NE(code, 0);
  EXPECT_EQ(gRunFailure.operation, "lock Natter.act");
  // Closing also gives up the lock; there is no separate unlock.
  FileClose(writer);
  // The failure noted by the first attempt stays set until it is cleared, and the second attempt
  // should start without it.
  gRunFailure = RunFailure{};
  EnsureActionFile();
  EXPECT_EQ(gActions.Entry[1], "hugging") << "read once the writer is done";
}

struct ClockCase {
  const char* name;
  uint16_t h, m;
  const char* shown;
};
void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class TwelveHourClockTest : public CommandsTest, public ::testing::WithParamInterface<ClockCase> {};

// The session starts at the very minute the clock shows, so no time has been used and the minutes
// shown equal MinutesLeft.
TEST_P(TwelveHourClockTest, ShowsTheTimeAndTheMinutesLeft) {
  const ClockCase& c = GetParam();
  ClockUseFake(ClockTime{2026, 12, 20, c.h, c.m, 0, 0});
  gDoorSession.StartHour = c.h;
  gDoorSession.StartMinute = c.m;
  gComRecorder.sent.clear();
  ShowTime();
  EXPECT_EQ(gComRecorder.sent, std::string("It is now ") + c.shown + " and you have " +
                                   std::to_string(gDoorSession.MinutesLeft) + " minutes left in Natter.\r\n");
}

// Hours 12 and 0 both show as 12 and differ in pm and am; 15 becomes 3. The hour has no leading
// zero (9:30am) but the minute does (12:05pm).
INSTANTIATE_TEST_SUITE_P(Commands, TwelveHourClockTest,
                         ::testing::Values(ClockCase{"JustAfterNoon", 12, 5, "12:05pm"},
                                           ClockCase{"JustAfterMidnight", 0, 7, "12:07am"},
                                           ClockCase{"Morning", 9, 30, "9:30am"},
                                           ClockCase{"Afternoon", 15, 0, "3:00pm"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CommandsTest, ColourEchoAndGraphics) {
  gChatState.ColourNames[4] = "Red     ";
  Typed("/F4");
  ChooseColour(typed);
  EXPECT_EQ(gOnlineTable.Entry[1].Colour, kRed);
  // Entries are 60 bytes long and node 1's starts at byte 60. Its colour is the byte at offset 37,
  // so the choice has been saved and not just kept in memory.
  EXPECT_EQ(static_cast<int>(ReadFile("sem/Natter.onl")[60 + 37]), 4);
  gComRecorder.sent.clear();
  ToggleEcho();
  EXPECT_TRUE(gChatSettings.NoEcho);
  ToggleEcho();
  // The recorder is not cleared between the two calls, so the text holds both answers: first off,
  // then on.
  EXPECT_EQ(gComRecorder.sent,
            "Your messages will NOT be repeated back to (seen by) you.\r\n"
            "Your messages WILL be repeated back to (seen by) you.\r\n");
  // The 3 and Enter leave the menu open and the 2 ends it, giving graphics mode 3, ANSI on and the
  // ANS screens.
  gComRecorder.incoming = "3\r2";
  ChooseGraphics();
  EXPECT_EQ(gDoorSession.GraphicsMode, 3);
  EXPECT_TRUE(gDoorSession.AnsiOn);
  EXPECT_EQ(gChatFiles.ScreenExtension, "ANS");
}

struct NoColourCase {
  const char* name;
  const char* typed;
};
void PrintTo(const NoColourCase& c, std::ostream* os) { *os << c.name; }

class ColourOutOfRangeTest : public CommandsTest, public ::testing::WithParamInterface<NoColourCase> {};

// Red is chosen first so that there is a colour other than the starting one to lose.
TEST_P(ColourOutOfRangeTest, KeepsTheColour) {
  gChatState.ColourNames[4] = "Red     ";
  Typed("/F4");
  ChooseColour(typed);
  const char* t = GetParam().typed;
  gComRecorder.sent.clear();
  Typed(t);
  ChooseColour(typed);
  // A digit out of range just ends the line. It does not open the colour menu, as "/Fx" does.
  EXPECT_EQ(gComRecorder.sent, "\r\n") << t;
  EXPECT_EQ(gOnlineTable.Entry[1].Colour, kRed);
}

INSTANTIATE_TEST_SUITE_P(Commands, ColourOutOfRangeTest,
                         ::testing::Values(NoColourCase{"Nine", "/F9"}, NoColourCase{"Zero", "/F0"}),
                         [](const auto& p) { return std::string(p.param.name); });

// Ann goes from table 1 to the empty table 5. Bob sees her leave, Cy at table 4 sees nothing, and
// the arrival goes to table 5, where Ann herself is the one to receive it.
TEST_F(CommandsTest, ChangeTableToAnEmptyTableAsksForAPassword) {
  // Enter alone answers the password question and leaves the table open.
  gComRecorder.incoming = "\r";
  Typed("/R5");
  ChangeTable(typed);
  EXPECT_EQ(Received(2).at(0).Kind, kTableLeft) << "the departure reaches the old table";
  EXPECT_TRUE(Received(3).empty());
  EXPECT_NE(gComRecorder.sent.find("To Password this room, enter a Password else leave blank: "), std::string::npos);
  EXPECT_EQ(gOnlineTable.Entry[1].Table, 5);
  EXPECT_EQ(gOnlineTable.Entry[1].TablePassword, "");
  EXPECT_EQ(Received(1).back().Kind, kTableJoined) << "the arrival reaches table 5";
  // Bob has the departure and nothing more, so the arrival is not sent to the old table.
  EXPECT_EQ(Received(2).size(), 1u);

  gComRecorder.incoming = "Moon\r";
  Typed("/R6");
  ChangeTable(typed);
  // Loading again replaces what is in memory, so the checks below are made on what was saved.
  LoadOnlineTable();
  EXPECT_EQ(gOnlineTable.Entry[1].Table, 6);
  EXPECT_EQ(gOnlineTable.Entry[1].TablePassword, "Moon") << "saved for the others to see";
}

TEST_F(CommandsTest, ClosedTablePasswords) {
  // The password belongs to the occupant's entry. It is set and saved as Cy, then loaded as Ann,
  // which is how another node comes to know that table 4 is closed.
  BeNode(3);
  LoadOnlineTable();
  gOnlineTable.Entry[3].TablePassword = "Secret";
  SaveOnlineTable();
  BeNode(1);
  LoadOnlineTable();

  // What follows the table number is the password attempt. When it fails, Ann stays where she is
  // and neither table hears of it.
  Typed("/R4 nope");
  ChangeTable(typed);
  EXPECT_NE(gComRecorder.sent.find("Sorry, invalid Password!"), std::string::npos);
  EXPECT_EQ(gOnlineTable.Entry[1].Table, 1);
  EXPECT_TRUE(Received(2).empty() && Received(3).empty()) << "no announcement";

  gComRecorder.sent.clear();
  // Case does not matter: SECRET opens a table closed with Secret. The password question is still
  // sent, though the answer came with the line.
  Typed("/R4 SECRET");
  ChangeTable(typed);
  EXPECT_NE(gComRecorder.sent.find("Room is Pass worded, Enter Password: "), std::string::npos);
  EXPECT_EQ(gComRecorder.sent.find("To Password this room"), std::string::npos) << "no new password asked";
  EXPECT_EQ(gOnlineTable.Entry[1].Table, 4);
  // The stored spelling is taken over, not the one typed, so the occupants' entries agree.
  EXPECT_EQ(gOnlineTable.Entry[1].TablePassword, "Secret") << "the caller carries the occupant's password";
  EXPECT_EQ(Received(3).back().Kind, kTableJoined);

  gComRecorder.sent.clear();
  // Going back to table 1 clears the password carried from table 4.
  Typed("/R1");
  ChangeTable(typed);
  EXPECT_EQ(gComRecorder.sent.find("Password"), std::string::npos) << "table 1 asks nothing";
  EXPECT_EQ(gOnlineTable.Entry[1].Table, 1);
  EXPECT_EQ(gOnlineTable.Entry[1].TablePassword, "");

  // Asked for after /R alone, the password is read from the keyboard.
  gComRecorder.incoming = "\b4\rsecret\r";
  Typed("/R");
  ChangeTable(typed);
  EXPECT_EQ(gOnlineTable.Entry[1].Table, 4);
}

struct SameTableCase {
  const char* name;
  const char* typed;
};
void PrintTo(const SameTableCase& c, std::ostream* os) { *os << c.name; }

class TableNumberThatChangesNothingTest : public CommandsTest, public ::testing::WithParamInterface<SameTableCase> {};

// No text, no messages and no move: the command ends before it leaves the old table or asks for a
// password.
TEST_P(TableNumberThatChangesNothingTest, SaysAndSendsNothing) {
  const char* t = GetParam().typed;
  gComRecorder.sent.clear();
  Typed(t);
  ChangeTable(typed);
  EXPECT_EQ(gComRecorder.sent, "") << t;
  EXPECT_EQ(gOnlineTable.Entry[1].Table, 1) << t;
  EXPECT_TRUE(Received(1).empty() && Received(2).empty()) << t;
}

// A table number is kept in one byte, where 300 would turn into 44 and 256 into 0. The range has
// to be checked on the full number, or "/R300" would seat Ann at table 44.
INSTANTIATE_TEST_SUITE_P(Commands, TableNumberThatChangesNothingTest,
                         ::testing::Values(SameTableCase{"TheTableItIsAt", "/R1"}, SameTableCase{"Zero", "/R0"},
                                           SameTableCase{"FarBeyondAByte", "/R300"}, SameTableCase{"NotANumber", "/Rx"},
                                           SameTableCase{"JustBeyondAByte", "/R256"}),
                         [](const auto& p) { return std::string(p.param.name); });

struct EntryTableCase {
  const char* name;
  const char* keys;
  uint8_t table;
};
void PrintTo(const EntryTableCase& c, std::ostream* os) { *os << c.name; }

class TableOnEntryTest : public CommandsTest, public ::testing::WithParamInterface<EntryTableCase> {};

// Answers that are no usable table number fall back to table 1 instead of asking again. For table
// 7, which is empty, the second answer "pw" becomes its new password.
TEST_P(TableOnEntryTest, SeatsTheCaller) {
  const EntryTableCase& c = GetParam();
  gComRecorder.incoming = c.keys;
  ChooseTable();
  // The seat is checked as the other nodes would find it in the shared file.
  LoadOnlineTable();
  EXPECT_EQ(gOnlineTable.Entry[1].Table, c.table) << c.keys;
}

// The answer starts as "1": a backspace clears it.
INSTANTIATE_TEST_SUITE_P(Commands, TableOnEntryTest,
                         ::testing::Values(EntryTableCase{"EnterTakesTheOffer", "\r", 1},
                                           EntryTableCase{"EmptyAnswer", "\b\r", 1},
                                           EntryTableCase{"NotANumber", "\bx\r", 1}, EntryTableCase{"Zero", "\b0\r", 1},
                                           EntryTableCase{"BeyondAByte", "\b256\r", 1},
                                           EntryTableCase{"AnEmptyTableWithANewPassword", "\b7\rpw\r", 7}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CommandsTest, TableOnEntryClosedByAPassword) {
  // Ann closes table 7 with "pw" and stays there, which gives Bob a closed table to try.
  gComRecorder.incoming = "\b7\rpw\r";
  ChooseTable();
  LoadOnlineTable();
  EXPECT_EQ(gOnlineTable.Entry[1].TablePassword, "pw");
  // A wrong password at a closed table seats the caller at table 1 with no password.
  BeNode(2);
  gComRecorder.incoming = "\b7\rPX\r";
  ChooseTable();
  EXPECT_EQ(gOnlineTable.Entry[2].Table, 1);
  EXPECT_EQ(gOnlineTable.Entry[2].TablePassword, "");
  // PW is accepted for "pw", and Bob's entry then holds the occupant's spelling. PX above failed
  // on its letters and not on its case.
  gComRecorder.incoming = "\b7\rPW\r";
  ChooseTable();
  EXPECT_EQ(gOnlineTable.Entry[2].Table, 7);
  EXPECT_EQ(gOnlineTable.Entry[2].TablePassword, "pw");
}

TEST_F(CommandsTest, NameInUse) {
  // "cy" clashes with Cy at node 3 although the case differs.
  Typed("/Ccy");
  gComRecorder.incoming = "x\r"; // the key after the message, then Enter keeps the name offered
  ChooseName(typed);
  EXPECT_NE(gComRecorder.sent.find("Sorry, that name is already in use by node 3!  Press ENTER: "), std::string::npos);
  size_t prompt = gComRecorder.sent.find("How would you like to be called here? ");
  EXPECT_NE(prompt, std::string::npos) << "the prompt follows";
  EXPECT_EQ(gOnlineTable.Entry[1].Name, "Ann");

  // Three backspaces delete the offered "Ann", so Enter sends an empty answer.
  gComRecorder.incoming = "\b\b\b\r";
  Typed("/C");
  ChooseName(typed);
  EXPECT_EQ(gOnlineTable.Entry[1].Name, "Ann") << "an empty answer keeps the name";

  // The name is free, so it is taken straight from the line with no key typed. "Robin Hood of" is
  // its first 13 characters.
  Typed("/CRobin Hood of Sherwood");
  ChooseName(typed);
  LoadOnlineTable();
  EXPECT_EQ(gOnlineTable.Entry[1].Name, "Robin Hood of") << "13 characters";
}

TEST_F(CommandsTest, ActionPromptsAndList) {
  WriteActionFile(3, "waving at");

  gComRecorder.incoming = "2\r";
  // Node 1 is Ann's own. Given on the line it does not count as the target: she is asked, and the
  // 2 she types there is used.
  Typed("/A3 1");
  SendAction(typed);
  EXPECT_NE(gComRecorder.sent.find("Aim Action at which line#? 2"), std::string::npos) << "asked for the target";
  EXPECT_EQ(Received(2).back().Text, " *** Ann is waving at you! ***");

  gComRecorder.sent.clear();
  gComRecorder.incoming = "?3";
  Typed("/A?");
  // These keys answer the target question after 3 has picked the action. At the question Ann's own
  // number is accepted, unlike on the line above.
  gComRecorder.incoming += "1\r";
  SendAction(typed);
  // The list puts "user" where the target's name would go and shows an empty action as dashes.
  EXPECT_NE(gComRecorder.sent.find("3  You are waving at user\r\n"), std::string::npos);
  EXPECT_NE(gComRecorder.sent.find("4  -----\r\n"), std::string::npos);
  EXPECT_EQ(Received(1).back().Text, " *** You are waving at Ann! ***") << "aimed at oneself";

  gComRecorder.sent.clear();
  gComRecorder.incoming = "x";
  Typed("/A");
  SendAction(typed);
  EXPECT_EQ(gComRecorder.sent.find("Aim Action"), std::string::npos) << "not a digit ends the command";
  gComRecorder.incoming = "4\r";
  Typed("/A3");
  SendAction(typed);
  // Bob's two are the action aimed at him and the one Ann aimed at herself, which he received as
  // her table-mate. An action sent now would have added a third.
  EXPECT_EQ(Received(2).size(), 2u) << "node 4 is not in the chat: nothing sent";
}

TEST_F(CommandsTest, ColourMenuAndGraphicsKeys) {
  // The x is no digit, so the menu opens and the 8 is read there. The menu refuses it without a
  // change, and 6 in the next try is taken.
  gComRecorder.incoming = "8";
  Typed("/Fx");
  ChooseColour(typed);
  EXPECT_NE(gComRecorder.sent.find("1-"), std::string::npos);
  EXPECT_NE(gComRecorder.sent.find("Enter Your New Color: "), std::string::npos);
  EXPECT_EQ(gOnlineTable.Entry[1].Colour, kLightGrey) << "8 changes nothing";
  gComRecorder.incoming = "6";
  Typed("/F");
  ChooseColour(typed);
  EXPECT_EQ(gOnlineTable.Entry[1].Colour, kBrown);

  gDoorSession.GraphicsMode = 3;
  gDoorSession.AnsiOn = true;
  // The keys before the 1 neither end the menu nor choose. The 1 gives mode 2, ANSI off and the
  // ASC screens, the reverse of the state set above.
  gComRecorder.incoming = "3\r9x1";
  ChooseGraphics();
  EXPECT_EQ(gComRecorder.incoming, "") << "every key up to the 1 was read";
  EXPECT_EQ(gDoorSession.GraphicsMode, 2);
  EXPECT_FALSE(gDoorSession.AnsiOn);
  EXPECT_EQ(gChatFiles.ScreenExtension, "ASC");
}

} // namespace
