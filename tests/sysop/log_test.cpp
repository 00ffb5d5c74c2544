// The activity log: which levels each LOGLEVEL writes, appending, torn lines, an unreachable file.
#include "sysop/log.h"

#include "support/fixture.h"

namespace {

class LogTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    gLog.File = "act.log";
  }
};

TEST_F(LogTest, LevelsEachSettingWrites) {
  struct Case {
    int setting;
    std::vector<int> written;
  };
  const Case cases[] = {{0, {}},     {1, {1, 2, 8, 9}}, {2, {2, 8, 9}}, {3, {8, 9}},
                        {8, {8, 9}}, {9, {9}},          {10, {}},       {44, {}}};
  for (const Case& c : cases) {
    gLog.Level = static_cast<uint8_t>(c.setting);
    for (int level : {1, 2, 8, 9}) {
      bool want = std::find(c.written.begin(), c.written.end(), level) != c.written.end();
      EXPECT_EQ(LogLevelPasses(static_cast<uint8_t>(level)), want) << "LOGLEVEL " << c.setting << " level " << level;
    }
  }
}

TEST_F(LogTest, AppendsLinesAndCreatesTheFile) {
  gLog.Level = 1;
  LogWrite("first", 1);
  LogWrite(std::string(255, 'x'), 8);
  EXPECT_EQ(ReadFile("act.log"), "first\r\n" + std::string(255, 'x') + "\r\n");
}

// What a caller typed never drives the terminal of a sysop following the log: a cursor-up and an erase of the
// line would hide the line before; control bytes show in caret notation, CP437 characters stay as they are.
TEST_F(LogTest, ControlBytesAreWrittenVisibly) {
  gLog.Level = 1;
  struct Case {
    std::string text, written;
  };
  const Case cases[] = {
      {"hi\x1b[A\x1b[2Kthere", "hi^[[A^[[2Kthere"},
      {"cr\rlf\nbs\b\bbell\a nul" + std::string(1, '\0') + " tab\t del\x7f", "cr^Mlf^Jbs^H^Hbell^G nul^@ tab^I del^?"},
      {"\x1f\x01 ^ caret", "^_^A ^ caret"},
      {"caf\x82 \x9b"
       "6n \xb0\xdb\xff",
       "caf\x82 \x9b"
       "6n \xb0\xdb\xff"},                                       // CP437 characters, 0x9b (cent) included
      {std::string(254, 'x') + "\x1b[K", std::string(254, 'x')}, // a control byte is never cut in half
      {std::string(253, 'x') + "\x1b[K", std::string(253, 'x') + "^["},
  };
  std::string want;
  for (const Case& c : cases) {
    LogWrite(c.text, 1);
    want += c.written + "\r\n";
  }
  EXPECT_EQ(ReadFile("act.log"), want);
}

TEST_F(LogTest, ALineTornByAKilledWriterIsEnded) {
  gLog.Level = 1;
  WriteFile("act.log", "whole\r\nhalf a li");
  LogWrite("next", 1);
  EXPECT_EQ(ReadFile("act.log"), "whole\r\nhalf a li\r\nnext\r\n");
}

TEST_F(LogTest, AMissingDirectoryDropsTheLineAfterItsTries) {
  gLog.Level = 1;
  gLog.File = "nodir\\act.log";
  uint64_t before = ClockMillis();
  LogWrite("lost", 1);
  EXPECT_EQ(ClockMillis() - before, 990u) << "99 pauses of 10 ms between 100 attempts";
  EXPECT_EQ(ReadFile("nodir/act.log"), "");
}

} // namespace
