// Showing a file with the more-prompt: where it stops, non-stop, stopping with the output purged, a missing file.
#include "doorkit/io/filedisplay.h"

#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// A text file is shown to a remote caller while the recorder keeps what was sent, and the tests
// look for prompts and lines in that record. The fixture writes 60 numbered lines, enough for two
// stops at 23 lines a page but not for a third at 69. Where prompts must be answered, a feed
// watches the sent text and supplies a key for each new prompt.
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

class FileDisplayTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
    WriteFile("screen.asc", text);
  }
  const std::string kPrompt = "\x1b[1;32m<\x1b[1;37mC\x1b[1;32m>ontinue, ";
};

// The caller answers each prompt once it is on the screen.
std::string AnswerPrompts(char answer) {
  // Both values outlive the test, so a test must first call this with its key, which also sets the
  // count back to 0. A call with 0 then asks for input.
  static int answered = 0;
  static char key = 0;
  if (answer != 0) {
    answered = 0;
    key = answer;
    return "";
  }
  // A key is given out only when more prompts have been sent than answered. One that arrived
  // earlier would be read while the text is scrolling, where it can stop the display.
  if (Count(gComRecorder.sent, "on-stop? ") > static_cast<size_t>(answered)) {
    ++answered;
    return std::string(1, key);
  }
  return "";
}

TEST_F(FileDisplayTest, PromptsAfterThe23rdAnd46thLine) {
  AnswerPrompts('\r');
  gComRecorder.feed = [] { return AnswerPrompts(0); };
  DoorShowFile("screen.asc");
  const std::string& out = gComRecorder.sent;
  EXPECT_EQ(Count(out, "on-stop? "), 2u);
  size_t first = out.find(kPrompt);
  size_t second = out.find(kPrompt, first + 1);
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_EQ(out.substr(first - 9, 9), "line 23\r\n");
  EXPECT_EQ(out.substr(second - 9, 9), "line 46\r\n");
  EXPECT_NE(out.find("line 60\r\n"), std::string::npos);
  // 32 backspaces go back over the prompt, and ESC [K clears from there to the end of the row.
  EXPECT_NE(out.find(std::string(32, '\b') + "\x1b[K"), std::string::npos) << "the prompt is erased";
  EXPECT_EQ(gDoorOutput.CurrentFore, 7);
}

TEST_F(FileDisplayTest, NonStop) {
  AnswerPrompts('n');
  gComRecorder.feed = [] { return AnswerPrompts(0); };
  DoorShowFile("screen.asc");
  EXPECT_EQ(Count(gComRecorder.sent, "on-stop? "), 1u);
  EXPECT_NE(gComRecorder.sent.find("line 60\r\n"), std::string::npos);
}

TEST_F(FileDisplayTest, StopWhileScrollingPurgesTheRest) {
  // The key is waiting before the first line goes out, so the display stops without reaching a
  // prompt.
  gComRecorder.incoming = "S";
  DoorShowFile("screen.asc");
  const std::string& out = gComRecorder.sent;
  EXPECT_EQ(out.find("line 2"), std::string::npos) << out;
  EXPECT_NE(out.find("<purged>\r\n"), std::string::npos) << "queued output thrown away, then a line end";
}

TEST_F(FileDisplayTest, MissingAndEmptyFiles) {
  DoorShowFile("HELP.ANS");
  EXPECT_EQ(gComRecorder.sent, "File HELP.ANS missing - please inform sysop\r\n");
  WriteFile("empty.asc", "");
  // A default other than the usual 7 shows that the colour is set from DefaultFore even when the
  // file has no lines.
  gDoorOutput.DefaultFore = 3;
  gComRecorder.sent.clear();
  DoorShowFile("empty.asc");
  EXPECT_EQ(gDoorOutput.CurrentFore, 3);
}

} // namespace
