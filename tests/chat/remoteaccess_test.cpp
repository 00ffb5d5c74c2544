// The chat on a RemoteAccess system: the who's-on list with the callers outside the chat, private messages to
// them as RemoteAccess online messages, and the online messages shown inside the chat.
#include <sys/stat.h>

#include "chat/commands.h"
#include "chat/messages.h"
#include "chat/session.h"
#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "exchange/online_table.h"
#include "remoteaccess/settings.h"
#include "support/com_recorder.h"
#include "support/fixture.h"
#include "support/useron_records.h"

namespace {

class RemoteAccessChatTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    gDoorOutput.PagingOn = false;
    gDoorSession.AnsiOn = false;
    mkdir("sem", 0777);
    mkdir("bbs", 0777);
    UseSharedFiles("sem\\", 4);
    gRemoteAccess.MainBbsPath = "bbs\\";
    gChatState.RaMode = true;
    gOnlineTable.Entry[0].Status = kStatusInChat;
    // Ann is in the chat on node 1 and on the BBS; Jo is on node 2 reading messages; Kim, hidden, on node 3.
    JoinAs(1, "Ann");
    WriteFile("bbs/useron.bbs", UseronRecordBytes("Ann Smith", "Annie", "Springfield", 3, 0) +
                                    UseronRecordBytes("Jo", "Joey", "North Springfield Heights", 2, 0) +
                                    UseronRecordBytes("Kim", "Kimmy", "Shelbyville", 1, kHidden) + EmptyUseronRecord());
    LoadOnlineTable();
    gComRecorder.sent.clear();
  }
  void Typed(const std::string& line) {
    typed = ChatLine{};
    typed.Text[0] = line;
    typed.Count = 1;
  }
  ChatLine typed; // the line the command under test is given
  static constexpr uint8_t kHidden = 1, kDoNotDisturb = 8;
};

TEST_F(RemoteAccessChatTest, WhosOnListsTheCallersOutsideTheChat) {
  ShowWhosOn(false);
  const std::string blank34(34, ' ');
  std::string want =
      "Node  Name/Handle                       Location               Status        \r\n"
      "  1   Ann" +
      std::string(31, ' ') + "Springfield" + std::string(12, ' ') +
      "In Natter #1\r\n"
      "  2   Jo" +
      std::string(32, ' ') +
      "North Springfield He   Messages\r\n"
      "  3   " +
      blank34 + std::string(23, ' ') +
      "Line Open\r\n"
      "  4   " +
      blank34 + std::string(23, ' ') + "Line Open\r\n";
  EXPECT_EQ(gComRecorder.sent, want);
  gComRecorder.sent.clear();
  ShowWhosOn(true);
  EXPECT_NE(gComRecorder.sent.find("  3   Kim" + std::string(31, ' ') + "Shelbyville" + std::string(12, ' ') +
                                   "Grabbing Files\r\n"),
            std::string::npos)
      << gComRecorder.sent;
  std::string table = ReadFile("sem/Natter.onl");
  ASSERT_EQ(table.size(), kOnlineTableSize);
  OnlineEntry jo = DecodeOnlineEntry(reinterpret_cast<const uint8_t*>(table.data()) + 2 * kOnlineEntrySize);
  EXPECT_EQ(jo.Name, "") << "what the BBS's file tells stays in memory";
  EXPECT_EQ(gOnlineTable.Entry[2].Name, "Jo");
}

// Ann on node 3 types /P7 Hi there to Jo on node 7, who is on the BBS but not in the chat.
TEST_F(RemoteAccessChatTest, APrivateMessageToACallerOutsideTheChatIsAnOnlineMessage) {
  UseSharedFiles("sem\\", 8);
  JoinAs(3, "Ann");
  std::string useron;
  for (int n = 1; n <= 6; ++n) useron += EmptyUseronRecord();
  WriteFile("bbs/useron.bbs", useron + UseronRecordBytes("Jo", "Joey", "Springfield", 2, 0));
  UseLog("chat.log", 1);
  LoadOnlineTable();
  gComRecorder.sent.clear();
  Typed("/P7 Hi there");
  SendPrivate(typed);
  EXPECT_EQ(gComRecorder.sent, "Private Message Sent, it may be a few before it is received.\r\n");
  EXPECT_EQ(ReadFile("sem/node7.ra"),
            "\r\n"
            "\x0b[0BOnLine Message from \x0b[0A"
            "Ann\x0b[0B on \x0b[0FNode3\x0b[0B In "
            "\x0b[09Na\x0b[0Ett\x0b[0C"
            "e\x0b[0Dr\x0b[0B:\x0b[0F\r\n"
            "\r\n"
            " Hi there\r\n"
            "\r\n"
            "\x0b[0FPress ENTER: \x01");
  EXPECT_NE(ReadFile("chat.log").find("/P7 Hi there\r\n"), std::string::npos) << "logged as typed";

  // Three typed lines, after the message RemoteAccess has not shown yet.
  Typed("/P7 one");
  typed.Text[1] = "two";
  typed.Text[2] = "three";
  typed.Count = 3;
  SendPrivate(typed);
  std::string file = ReadFile("sem/node7.ra");
  EXPECT_EQ(file.find("\r\n\x0b[0BOnLine"), 0u) << "the first message stays whole";
  EXPECT_NE(file.find("\x0b[0F\r\n\r\n one\r\ntwo\r\nthree\r\n\r\n\x0b[0FPress ENTER: \x01"), std::string::npos);
}

TEST_F(RemoteAccessChatTest, ACallerWhoMustNotBeDisturbedGetsNoMessage) {
  WriteFile("bbs/useron.bbs", EmptyUseronRecord() + UseronRecordBytes("Jo", "Joey", "Springfield", 2, kDoNotDisturb));
  Typed("/P2 hello");
  SendPrivate(typed);
  EXPECT_EQ(gComRecorder.sent, "Do Not Disturb\r\n");
  EXPECT_FALSE(HostFileExists("sem/node2.ra"));
}

struct HiddenCase {
  const char* name;
  const char* typed;
};
void PrintTo(const HiddenCase& c, std::ostream* os) { *os << c.name; }

class NobodyShownTest : public RemoteAccessChatTest, public ::testing::WithParamInterface<HiddenCase> {};

// The BBS's file has records for nodes 1 and 2 only.
TEST_P(NobodyShownTest, APrivateMessageThereIsRefused) {
  WriteFile("bbs/useron.bbs", EmptyUseronRecord() + UseronRecordBytes("Jo", "Joey", "Springfield", 2, kDoNotDisturb));
  const char* hidden = GetParam().typed;
  gComRecorder.sent.clear();
  Typed(hidden);
  SendPrivate(typed);
  EXPECT_EQ(gComRecorder.sent, "Natter Message:  You blew it, choose an active line or try /H for Help.\r\n")
      << hidden << ": nobody RemoteAccess shows there";
}

INSTANTIATE_TEST_SUITE_P(RemoteAccessChat, NobodyShownTest,
                         ::testing::Values(HiddenCase{"Node3", "/P3 hello"}, HiddenCase{"Node4", "/P4 hello"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RemoteAccessChatTest, OnlineMessagesShowAtThePollOnlyOnRemoteAccessSystems) {
  WriteFile("sem/node1.ra", "\r\nHello from the BBS\r\n");
  gChatState.RaMode = false;
  PollSharedFiles();
  EXPECT_EQ(gComRecorder.sent.find("Hello from the BBS"), std::string::npos);
  gChatState.RaMode = true;
  PollSharedFiles();
  EXPECT_EQ(gComRecorder.sent, "\b\r\nHello from the BBS\r\n:");
  EXPECT_EQ(ReadFile("sem/node1.ra"), "");
}

TEST_F(RemoteAccessChatTest, AMissingWhosOnFileEndsTheProgram) {
  gRemoteAccess.MainBbsPath = "";
  EXPECT_EQ(ExitCodeOf([] { ShowWhosOn(false); }), kDosFileNotFound);
  EXPECT_NE(gRunFailure.operation.find("useron.bbs"), std::string::npos);
}

} // namespace
