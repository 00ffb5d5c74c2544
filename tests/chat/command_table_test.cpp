// The command table: a letter in either case runs its handler with the whole typed line; anything else runs nothing.
#include "chat/command_table.h"

#include <sys/stat.h>

#include "chat/settings.h"
#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// Lines go through RunSlashCommand, and the outcome is read from two places: the bytes recorded
// for the caller in gComRecorder and the messages found in a node's file under sem. Bob joins as
// node 3 before Ann joins as node 1, so Ann is the sender and Bob the target. NoHandlerTest
// derives from this fixture and repeats one check for several lines that must do nothing.
class CommandTableTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    gDoorOutput.PagingOn = false;
    gDoorSession.AnsiOn = false;
    mkdir("sem", 0777);
    UseSharedFiles("sem\\", 4);
    JoinAs(3, "Bob");
    JoinAs(1, "Ann");
    LoadOnlineTable();
    // Joining may already have sent bytes, and a test must see just those of its own command.
    gComRecorder.sent.clear();
  }
  // Count is the write index and ends as the number of screen lines: {"/p3 one", "two"} fills
  // Text[0] and Text[1] and leaves Count at 2.
  static ChatLine Typed(std::initializer_list<const char*> screenLines) {
    ChatLine line;
    for (const char* text : screenLines) line.Text[line.Count++] = text;
    return line;
  }
  static std::vector<std::string> TextsFor(int node) {
    std::string f = ReadFile("sem/Natter." + std::to_string(node));
    std::vector<std::string> out;
    // A tail shorter than one message is skipped. Reading takes nothing out of the file, so
    // messages add up within a test.
    for (size_t at = 0; at + kMessageSize <= f.size(); at += kMessageSize)
      out.push_back(DecodeNodeMessage(reinterpret_cast<const uint8_t*>(f.data() + at)).Text);
    return out;
  }
};

TEST_F(CommandTableTest, TheLettersHandlerGetsTheWholeLine) {
  ChatLine line = Typed({"/p3 one", "two"});
  RunSlashCommand(line);
  const std::vector<std::string> got = TextsFor(3);
  ASSERT_EQ(got.size(), 3u) << "a lower-case letter runs the command too";
  EXPECT_EQ(got[1], " one");
  EXPECT_EQ(got[2], "two") << "the wrapped screen line reaches the handler";
  EXPECT_NE(gComRecorder.sent.find("Private Message Sent"), std::string::npos);
  EXPECT_EQ(line.Text[1], "two") << "only a secret line is wiped";
}

struct NoHandlerCase {
  const char* name;
  const char* text;
};
void PrintTo(const NoHandlerCase& c, std::ostream* os) { *os << c.name; }

class NoHandlerTest : public CommandTableTest, public ::testing::WithParamInterface<NoHandlerCase> {};

// After a private message went to node 3, a line the table has no handler for sends nothing more.
TEST_P(NoHandlerTest, RunsNothing) {
  // This message shows that the setup can deliver, so silence after the second line is due to that
  // line.
  ChatLine line = Typed({"/p3 one", "two"});
  RunSlashCommand(line);
  const char* text = GetParam().text;
  gComRecorder.sent.clear();
  line = Typed({text});
  RunSlashCommand(line);
  EXPECT_EQ(gComRecorder.sent, "") << text;
  // The three are the header and two lines of the first message.
  EXPECT_EQ(TextsFor(3).size(), 3u) << text;
}

INSTANTIATE_TEST_SUITE_P(CommandTable, NoHandlerTest,
                         ::testing::Values(NoHandlerCase{"UnknownLetter", "/x hi"}, NoHandlerCase{"NoSlash", "p3 hi"},
                                           NoHandlerCase{"Quit", "/q"}, NoHandlerCase{"Exit", "/E"}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
