// The exit procedure: which reason wins, each farewell's bytes, the carrier-loss line and the error report.
#include "chat/exit.h"

#include <sys/stat.h>

#include "chat/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/startup.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "pc/console.h"
#include "support/com_recorder.h"
#include "support/fixture.h"
#include "sysop/log.h"

namespace {

// Each test sets the flags that describe how a session ended, runs ChatExit and compares what it
// leaves behind: the caller's bytes, the local screen, the log, the error report, node 2's
// messages and the saved online table. DecideExitReason is tested alone first, since its choice
// picks the farewell. Ann is node 1 and Other is node 2, who should hear of her departure when
// there is one to announce. Table entries are 60 bytes, so node 1's starts at byte 60.
class ChatExitTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorOutput.PagingOn = false;
    mkdir("sem", 0777);
    UseSharedFiles("sem\\", 2);
    gChatFiles.ProgramBase = "Natter";
    UseLog("chat.log", 9);
    gDoorSession.BbsName = "The Board";
    gOnlineTable.Entry[0].Status = kStatusInChat;
    JoinAs(2, "Other");
    JoinAs(1, "Ann");
    // Without this flag ChatExit neither announces the departure nor frees the entry. Tests of a
    // failed start turn it off again.
    gChatState.ChatActive = true;
    gComRecorder.sent.clear();
  }
  // Gives the first message, or an empty text when the file holds no whole one, which the tests
  // read as nothing announced.
  std::string Node2Text() {
    std::string f = ReadFile("sem/Natter.2");
    return f.size() >= kMessageSize ? DecodeNodeMessage(reinterpret_cast<const uint8_t*>(f.data())).Text : "";
  }
};

std::string E(const std::string& s) { return "\x1b" + s; }

// The farewell repeats the colour changes between its parts, so the whole string can be compared.
// A booted caller's farewell ends in a blank without the last line end, hence the second
// parameter.
std::string FarewellBytes(const std::string& line, bool lastLineEnd = true) {
  return "\r\n\r\n\r\n" + E("[0;1;31;40m") + line + E("[1;33m") + "Natter" + E("[1;31m") + ", Back to " + E("[1;35m") +
         "The Board" + E("[1;31m") + " we go!\r\n" + E("[0;37;40m") + (lastLineEnd ? " \r\n" : " ");
}

// Reasons are added from the weakest to the strongest and none is cleared, so each step shows that
// the new one beats all those before it. A caller who is out of time and has also lost the
// carrier, for example, counts as CarrierLost.
TEST_F(ChatExitTest, ReasonsInTheirOrder) {
  EXPECT_EQ(DecideExitReason(), ExitReason::Normal) << "none of them";
  gDoorInput.InactivityTimeout = true;
  EXPECT_EQ(DecideExitReason(), ExitReason::Inactivity);
  gChatState.FatalErrorSet = true;
  EXPECT_EQ(DecideExitReason(), ExitReason::FileError);
  // An hour and a minute pass on the fake clock, which uses up the caller's time.
  ClockAdvance(61 * 60 * 1000);
  EXPECT_EQ(DecideExitReason(), ExitReason::OutOfTime);
  gDoorInput.CarrierDropped = true;
  EXPECT_EQ(DecideExitReason(), ExitReason::CarrierLost);
  gChatState.Booted = true;
  EXPECT_EQ(DecideExitReason(), ExitReason::Booted);
  gChatState.NormalEnd = true;
  EXPECT_EQ(DecideExitReason(), ExitReason::Normal);
  gRunFailure.active = true;
  EXPECT_EQ(DecideExitReason(), ExitReason::RunTimeError);
  // The failure is cleared so that none is pending when the test ends.
  gRunFailure = RunFailure{};
}

TEST_F(ChatExitTest, NormalEnd) {
  gChatState.NormalEnd = true;
  ChatExit();
  EXPECT_EQ(gComRecorder.sent, FarewellBytes("Normal Termination of "));
  EXPECT_EQ(Node2Text(), "*** Ann just left Natter #1 ***");
  // Node 1's whole entry is zero bytes, which frees the node for the next caller.
  EXPECT_EQ(ReadFile("sem/Natter.onl").substr(60, 60), std::string(60, '\0'));
}

TEST_F(ChatExitTest, Booted) {
  gChatState.Booted = true;
  ChatExit();
  EXPECT_EQ(gComRecorder.sent, FarewellBytes("Normal Termination of ", false));
  EXPECT_EQ(Node2Text(), "*** Ann was Booted from Natter #1 ***");
}

struct ReasonCase {
  const char* name;
  void (*set)();
  const char* line;
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class ChatExitReasonTest : public ChatExitTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ChatExitReasonTest, OpensWithItsLineInLightRed) {
  const ReasonCase& c = GetParam();
  gChatState.Booted = false;
  // The clock has to be set before the case's own step, because OutOfTime works by advancing it.
  ClockUseFake(ClockTime{2026, 12, 20, 10, 0, 0, 0});
  gChatState.FatalErrorSet = gDoorInput.InactivityTimeout = false;
  c.set();
  gComRecorder.sent.clear();
  ChatExit();
  // The comparison stops at the first change to yellow, where the part common to all farewells
  // begins.
  EXPECT_EQ(gComRecorder.sent.substr(0, gComRecorder.sent.find("\x1b[1;33m")),
            "\r\n\r\n\r\n" + E("[0;1;31;40m") + c.line);
}

INSTANTIATE_TEST_SUITE_P(
    ChatExit, ChatExitReasonTest,
    ::testing::Values(ReasonCase{"OutOfTime", [] { ClockAdvance(61 * 60 * 1000); }, "Sorry, your out of time to play "},
                      ReasonCase{"FileError", [] { gChatState.FatalErrorSet = true; }, "A File Error has Occurred in "},
                      ReasonCase{"Inactivity", [] { gDoorInput.InactivityTimeout = true; },
                                 "You are being disconnected for inactivity in "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ChatExitTest, CarrierLossIsLoggedAndShownOnlyLocally) {
  gDoorInput.CarrierDropped = true;
  ChatExit();
  EXPECT_EQ(gComRecorder.sent, "") << "the caller is gone";
  EXPECT_EQ(ReadFile("chat.log"), "    ####User dropped carrier!\r\n");
  EXPECT_NE(ConDump().find("User dropped carrier in Natter, Back to The Board we go!"), std::string::npos) << ConDump();
  // A lost carrier still frees the entry, though there is nobody left to send a farewell to.
  EXPECT_EQ(ReadFile("sem/Natter.onl").substr(60, 60), std::string(60, '\0'));
}

TEST_F(ChatExitTest, BeforeTheChatStartedNothingIsAnnounced) {
  gChatState.ChatActive = false;
  gChatState.FatalErrorSet = true;
  ChatExit();
  EXPECT_EQ(Node2Text(), "");
  // Byte 35 of the entry still holds 2, where a freed entry would be zero throughout.
  EXPECT_EQ(ReadFile("sem/Natter.onl")[60 + 35], 2) << "the entry stays";
  EXPECT_NE(gComRecorder.sent.find("A File Error has Occurred in "), std::string::npos);
}

TEST_F(ChatExitTest, AStartUpFailureBeforeTheTimeIsKnownIsAFileErrorAndLogged) {
  gChatState.ChatActive = false;
  // Zero minutes left would count as out of time, which beats a file error. While the time is
  // unknown that reason is passed over, so the noted failure can win.
  gDoorTime.TimeKnown = false;
  gDoorSession.MinutesLeft = 0; // nothing read yet
  EXPECT_EQ(DecideExitReason(), ExitReason::Normal) << "the help box, say: no time to run out of";
  KitNoteFailure("ERROR: Cannot load /srv/bbs/node1/DOOR.SYS - use /L or /S if running local or /? for more help.");
  EXPECT_EQ(DecideExitReason(), ExitReason::FileError);
  ChatExit();
  EXPECT_EQ(gComRecorder.sent.substr(0, gComRecorder.sent.find("\x1b[1;33m")),
            "\r\n\r\n\r\n" + E("[0;1;31;40m") + "A File Error has Occurred in ");
  EXPECT_EQ(ReadFile("chat.log"),
            "    ####Node 1 could not start: ERROR: Cannot load /srv/bbs/node1/DOOR.SYS - use /L "
            "or /S if running local or /? for more help.\r\n");
}

TEST_F(ChatExitTest, AFailureBeforeTheChatsKeysFindsTheLogInTheConfiguration) {
  // The log that the setup opened is forgotten along with the settings. The log's name can then
  // come from nowhere but the configuration file written below.
  ResetLogState();
  gChatSettings = ChatSettings{};
  gChatFiles.ConfigFile = "Natter3.CTL";
  WriteFile("Natter3.CTL", "BBSTYPE DOOR32\r\nLOG early.log\r\nLOGLEVEL 9\r\n");
  // The 3 on the command line makes this node 3, the number the log line names.
  ProcessSetWords({"natter", "3"});
  KitNoteFailure("ERROR: Cannot load DOOR32.SYS - use /L or /S if running local or /? for more help.");
  ChatExit();
  EXPECT_EQ(ReadFile("early.log"),
            "    ####Node 3 could not start: ERROR: Cannot load DOOR32.SYS - use /L or /S if "
            "running local or /? for more help.\r\n");
}

TEST_F(ChatExitTest, ErrorReportHeaderOnceAndABlockPerFailure) {
  for (int i = 0; i < 2; ++i) {
    // ChatExit clears the failure, so it has to be set again for each round. The exit code is 9
    // both times, not the failure's own 100.
    gRunFailure = RunFailure{true, 100, "read sem\\Natter.onl"};
    EXPECT_EQ(ExitCodeOf([] { ChatExit(); }), 9);
    EXPECT_FALSE(gRunFailure.active) << "cleared, so nothing else reports it";
  }
  std::string block =
      " \r\nError occured at 10:00 on 12-20-2026, Node 1\r\n         Code = 100\r\n"
      "      Address = read sem\\Natter.onl\r\n";
  // The file is named after the node and grows: one heading, then a block for each failure.
  EXPECT_EQ(ReadFile("Natter1.err"), std::string("    The following Errors occured in Natter v1.2 \r\n") +
                                         "    Please report the following errors to:\r\n" + kReportContact +
                                         "\r\n    If possible, include this file with bug report\r\n" + block + block);
  EXPECT_EQ(ReadFile("sem/Natter.onl")[60 + 35], 2) << "a run-time failure leaves the entry as it was";
  EXPECT_EQ(gComRecorder.sent, "") << "the report is for the local screen";
  // The local screen shows the same report without the node number that the file has after the
  // date.
  EXPECT_NE(ConDump().find("Error occured at 10:00 on 12-20-2026\n         Code = 100"), std::string::npos)
      << ConDump();
}

TEST_F(ChatExitTest, TheExitChainEndsWithCodeNine) {
  ExitChainInstall(ChatExit);
  gRunFailure = RunFailure{true, 101, "write sem\\Natter.1"};
  // The chain is started with 101 but ends with the code ChatExit sets.
  EXPECT_EQ(RunExitChain(101), 9);
}

TEST_F(ChatExitTest, LeavingZeroesTheEntryOnlyAfterTheChatStarted) {
  auto tableBytes = [] { return ReadFile("sem/Natter.onl"); };
  gChatState.ChatActive = false;
  // The rest runs as node 2, so it is the second entry that is zeroed and Ann's that must survive.
  BeNode(2);
  LeaveChat();
  EXPECT_EQ(static_cast<uint8_t>(tableBytes()[2 * 60 + 35]), 2) << "not active yet: nothing happens";
  gChatState.ChatActive = true;
  LeaveChat();
  std::string t = tableBytes();
  EXPECT_EQ(t.substr(2 * 60, 60), std::string(60, '\0'));
  // A name is stored as a length byte and its characters. The literal is split because a hex
  // escape takes in all hex digits that follow, and the A of Ann is one.
  EXPECT_EQ(t.substr(60, 4),
            "\x03"
            "Ann")
      << "the other node stays";
}

TEST_F(ChatExitTest, AFullDiskTellsTheCallerAndFreesTheEntry) {
  // The first write of the way out (the departure) fails too, as on a disk that stays full: the entry still goes.
  gRunFailure = RunFailure{true, kDosDiskFull, "write sem\\Natter.2"};
  gFileFaults.failWriteAt = 1;
  gFileFaults.failError = kDosDiskFull;
  EXPECT_EQ(ExitCodeOf([] { ChatExit(); }), 9);
  EXPECT_NE(gComRecorder.sent.find("A File Error has Occurred in "), std::string::npos) << gComRecorder.sent;
  EXPECT_EQ(ReadFile("sem/Natter.onl").substr(60, 60), std::string(60, '\0'));
  EXPECT_NE(ReadFile("Natter1.err").find("Code = 39"), std::string::npos) << "the first failure is reported";
}

TEST_F(ChatExitTest, AFullDiskThatLetsTheDepartureThroughAnnouncesIt) {
  gRunFailure = RunFailure{true, kDosDiskFull, "write chat.log"};
  EXPECT_EQ(ExitCodeOf([] { ChatExit(); }), 9);
  EXPECT_EQ(Node2Text(), "*** Ann just left Natter #1 ***");
  EXPECT_EQ(ReadFile("chat.log"), "") << "the log, which may be what is full, is left alone";
}

TEST_F(ChatExitTest, ASessionTakenOverLeavesTheNodeToTheNewOne) {
  // The takeover wins over the lost carrier set with it: the log has the takeover line and none
  // about the carrier.
  gChatState.TakenOver = true;
  gDoorInput.CarrierDropped = true;
  ChatExit();
  EXPECT_EQ(Node2Text(), "") << "no departure: the caller on node 1 is the new session's";
  EXPECT_EQ(ReadFile("sem/Natter.onl")[60 + 35], 2) << "the entry is the new session's";
  EXPECT_EQ(ReadFile("chat.log"), "    ####Node 1 was taken over by a new session\r\n");
}

} // namespace
