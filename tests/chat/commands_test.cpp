// The caller's commands: who's on, private messages, actions, colour, time, echo.
#include "chat/commands.h"

#include <sys/stat.h>

#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/setup/session.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "platform/console.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

class CommandsTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    gDoorOutput.PagingOn = false;
    gDoorSession.AnsiOn = false; // plain text makes the bytes easy to read
    mkdir("sem", 0777);
    gChatSettings.Semaphore = "sem\\";
    gChatSettings.TotNodes = 4;
    gChatFiles.OnlineFile = "sem\\Natter.onl";
    gChatFiles.ActionsFile = "Natter.act";
    gOnlineTable.Entry[0].Status = kStatusInChat;
    const char* names[] = {"", "Ann", "Bob", "Cy"};
    const uint8_t tables[] = {0, 1, 1, 4};
    for (int n = 1; n <= 3; ++n) {
      gDoorSession.NodeNumber = static_cast<uint8_t>(n);
      gChatState.ChatName = names[n];
      JoinChat();
      gOnlineTable.Entry[n].Table = tables[n];
      SaveOnlineTable();
    }
    gDoorSession.NodeNumber = 1;
    LoadOnlineTable();
    gComRecorder.sent.clear();
  }
  void Typed(const std::string& line) {
    gOutgoingBatch = OutgoingBatch{};
    gOutgoingBatch.Slot[1].Text = line;
    gOutgoingBatch.Slot[1].Kind = kChatLine;
    gOutgoingBatch.Slot[1].SenderName = "Ann";
    gOutgoingBatch.Slot[1].Colour = 7;
  }
  static std::vector<NodeMessage> Received(int node) {
    std::string f = ReadFile("sem/Natter." + std::to_string(node));
    std::vector<NodeMessage> out;
    for (size_t at = 0; at + kMessageSize <= f.size(); at += kMessageSize)
      out.push_back(DecodeNodeMessage(reinterpret_cast<const uint8_t*>(f.data() + at)));
    return out;
  }
};

TEST_F(CommandsTest, WhosOnColumns) {
  ShowWhosOn(false);
  std::string want = "Node  Name/Handle                       Status        \r\n"
                     "  1   Ann" + std::string(31, ' ') + "In Natter #1\r\n"
                     "  2   Bob" + std::string(31, ' ') + "In Natter #1\r\n"
                     "  3   Cy" + std::string(32, ' ') + "In Natter #4\r\n"
                     "  4   " + std::string(34, ' ') + "Line Open\r\n";
  EXPECT_EQ(gComRecorder.sent, want);
  gChatSettings.TotNodes = 0;
  gComRecorder.sent.clear();
  ShowWhosOn(false);
  EXPECT_EQ(gComRecorder.sent, "Node  Name/Handle                       Status        \r\n");
}

TEST_F(CommandsTest, WhosOnPasswordOnlyLocallyAndNeverAtTableOne) {
  gOnlineTable.Entry[1].TablePassword = "secret";
  ShowWhosOn(false);
  EXPECT_EQ(ConDump().find("Current Password"), std::string::npos) << "table 1";
  gDoorSession.NodeNumber = 3;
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
  SendPrivate();
  std::vector<NodeMessage> got = Received(3);
  ASSERT_EQ(got.size(), 2u) << "across tables";
  EXPECT_EQ(got[0].Kind, kPrivateHeader);
  EXPECT_EQ(got[0].Text, "*** Ann whispered the following private message to you:");
  EXPECT_EQ(got[1].Text, " hello");
  EXPECT_NE(gComRecorder.sent.find("Private Message Sent\r\n"), std::string::npos);

  Typed("/P2 5 apples");
  SendPrivate();
  EXPECT_EQ(Received(2).back().Text, " 5 apples");
  Typed("/P2hi");
  SendPrivate();
  EXPECT_EQ(Received(2).back().Text, "hi");

  for (const char* bad : {"/P0 hi", "/Px", "/P4 free node", "/P12 beyond"}) {
    gComRecorder.sent.clear();
    Typed(bad);
    SendPrivate();
    EXPECT_NE(gComRecorder.sent.find("Natter Message:  You blew it, choose an active line or try /H for Help."),
              std::string::npos)
        << bad;
  }
}

TEST_F(CommandsTest, ActionsFileCreatedAndSentences) {
  gComRecorder.incoming = "\r";
  EnsureActionFile();
  EXPECT_EQ(ReadFile("Natter.act"), std::string(410, '\0'));
  EXPECT_NE(gComRecorder.sent.find("Action File has been created!"), std::string::npos);

  std::string act(410, '\0');
  std::string phrase = "waving at";
  act[41 * 3] = static_cast<char>(phrase.size());
  act.replace(41 * 3 + 1, phrase.size(), phrase);
  WriteFile("Natter.act", act);
  gChatSettings.Log = gChatFiles.LogFile = "chat.log";
  gChatSettings.LogLevel = 2;
  gChatState.LoggingOn = true;
  Typed("/A3 2");
  SendAction();
  EXPECT_EQ(Received(1).back().Text, " *** You are waving at Bob! ***");
  EXPECT_EQ(Received(2).back().Text, " *** Ann is waving at you! ***");
  EXPECT_EQ(Received(2).back().Kind, kAction);
  EXPECT_EQ(Received(2).back().Colour, 5);
  EXPECT_TRUE(Received(3).empty()) << "another table";
  EXPECT_EQ(ReadFile("chat.log"), "Ann is waving at Bob!\r\n");

  Typed("/A5 3");
  SendAction();
  EXPECT_TRUE(Received(3).empty()) << "a target at another table gets nothing";
  EXPECT_EQ(Received(2).back().Text, " *** Ann is  Cy! ***") << "an empty action keeps its two blanks";
}

TEST_F(CommandsTest, TimeOnTheTwelveHourClock) {
  struct Case {
    uint16_t h, m;
    const char* shown;
  };
  for (Case c : {Case{12, 5, "12:05pm"}, Case{0, 7, "12:07am"}, Case{9, 30, "9:30am"}, Case{15, 0, "3:00pm"}}) {
    ClockUseFake(ClockTime{2026, 12, 20, c.h, c.m, 0, 0});
    gDoorSession.StartHour = c.h;
    gDoorSession.StartMinute = c.m;
    gComRecorder.sent.clear();
    ShowTime();
    EXPECT_EQ(gComRecorder.sent, std::string("It is now ") + c.shown + " and you have " +
                                     std::to_string(gDoorSession.MinutesLeft) + " minutes left in Natter.\r\n");
  }
}

TEST_F(CommandsTest, ColourEchoAndGraphics) {
  gChatState.ColourNames[4] = "Red     ";
  Typed("/F4");
  ChooseColour();
  EXPECT_EQ(gOnlineTable.Entry[1].Colour, 4);
  EXPECT_EQ(static_cast<int>(ReadFile("sem/Natter.onl")[60 + 37]), 4);
  for (const char* t : {"/F9", "/F0"}) {
    gComRecorder.sent.clear();
    Typed(t);
    ChooseColour();
    EXPECT_EQ(gComRecorder.sent, "\r\n") << t;
    EXPECT_EQ(gOnlineTable.Entry[1].Colour, 4);
  }
  gComRecorder.sent.clear();
  ToggleEcho();
  EXPECT_TRUE(gChatSettings.NoEcho);
  ToggleEcho();
  EXPECT_EQ(gComRecorder.sent, "Your messages will NOT be repeated back to (seen by) you.\r\n"
                               "Your messages WILL be repeated back to (seen by) you.\r\n");
  gComRecorder.incoming = "3\r2";
  ChooseGraphics();
  EXPECT_EQ(gDoorSession.GraphicsMode, 3);
  EXPECT_TRUE(gDoorSession.AnsiOn);
  EXPECT_EQ(gChatFiles.ScreenExtension, "ANS");
}

} // namespace
