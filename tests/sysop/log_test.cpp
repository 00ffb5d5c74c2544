// The activity log: which levels each LOGLEVEL writes, appending, torn lines, an unreachable file.
#include "sysop/log.h"

#include "chat/settings.h"
#include "support/fixture.h"

namespace {

class LogTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    gChatSettings.Log = "act.log";
    gChatFiles.LogFile = "act.log";
  }
};

TEST_F(LogTest, LevelsEachSettingWrites) {
  struct Case {
    int setting;
    std::vector<int> written;
  };
  const Case cases[] = {{0, {}}, {1, {1, 2, 8, 9}}, {2, {2, 8, 9}}, {3, {8, 9}}, {8, {8, 9}}, {9, {9}}, {10, {}},
                        {44, {}}};
  for (const Case& c : cases) {
    gChatSettings.LogLevel = static_cast<uint8_t>(c.setting);
    for (int level : {1, 2, 8, 9}) {
      bool want = std::find(c.written.begin(), c.written.end(), level) != c.written.end();
      EXPECT_EQ(LogLevelPasses(static_cast<uint8_t>(level)), want) << "LOGLEVEL " << c.setting << " level " << level;
    }
  }
}

TEST_F(LogTest, AppendsLinesAndCreatesTheFile) {
  gChatSettings.LogLevel = 1;
  LogWrite("first", 1);
  LogWrite(std::string(255, 'x'), 8);
  EXPECT_EQ(ReadFile("act.log"), "first\r\n" + std::string(255, 'x') + "\r\n");
}

TEST_F(LogTest, ALineTornByAKilledWriterIsEnded) {
  gChatSettings.LogLevel = 1;
  WriteFile("act.log", "whole\r\nhalf a li");
  LogWrite("next", 1);
  EXPECT_EQ(ReadFile("act.log"), "whole\r\nhalf a li\r\nnext\r\n");
}

TEST_F(LogTest, AMissingDirectoryDropsTheLineAfterItsTries) {
  gChatSettings.LogLevel = 1;
  gChatFiles.LogFile = "nodir\\act.log";
  uint64_t before = ClockMillis();
  LogWrite("lost", 1);
  EXPECT_EQ(ClockMillis() - before, 990u) << "99 pauses of 10 ms between 100 attempts";
  EXPECT_EQ(ReadFile("nodir/act.log"), "");
}

} // namespace
