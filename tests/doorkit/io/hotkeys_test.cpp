// The sysop's hot keys: boot, the command shell, the sysop chat, the information screen and the repaint.
#include "doorkit/io/hotkeys.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/video.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/information.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// The sysop's functions are called directly or through a key, with the sysop typing on the
// emulated keyboard and the caller on the recorded line. The tests then compare the two sides:
// what was sent to the caller and what the local screen shows, which should be restored
// afterwards. Small scripts stand in for the command shell through COMSPEC. The last test fills
// the screen buffer by hand and checks the repaint sent from it.
class HotKeyTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    gDoorInput.LastActivity = DoorTimeLeft();
    HotKeyInit();
    // A value inherited from the environment would make DoorShell start a real shell.
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    unsetenv("COMSPEC");
    // The recorder is global, so a feed left in place would go on supplying input to later tests.
    gComRecorder.feed = nullptr;
    DoorTest::TearDown();
  }
  // The path is made absolute with the test directory, and the script needs execute permission to
  // be started.
  void Script(const std::string& body) {
    WriteFile("shell.sh", "#!/bin/sh\n" + body);
    chmod("shell.sh", 0755);
    setenv("COMSPEC", (dir + "shell.sh").c_str(), 1);
  }
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(HotKeyTest, BootEndsAtOnceAndOnlyTheSysopsKeysAreHotKeys) {
  // Split in two because "b" is a hex digit and would otherwise become part of the escape. The
  // caller's ESC and "b" arrive as two plain keys, while the keyboard's scan code for ALT-B ends
  // the door.
  gComRecorder.incoming =
      "\x1b"
      "b"; // the caller's ALT-B as a terminal sends it
  EXPECT_EQ(DoorReadKey(), kKeyEscape);
  EXPECT_EQ(DoorReadKey(), 'b');
  KeyboardPushExtended(kScanAltB);
  EXPECT_EQ(ExitCodeOf([] { DoorReadKey(); }), 0);
}

TEST_F(HotKeyTest, ShellInARemoteSessionClosesAndReopensTheLine) {
  // The directory is written down before the script changes to the root, which affects just the
  // child process. pwd prints no closing slash, so the comparison below drops the one in dir.
  Script("pwd > ran\ncd /\n");
  int opens = gComRecorder.opens;
  // Answers the "press any key" that follows the return from the shell.
  gComRecorder.incoming = "k";
  DoorWrite("before");
  DoorShell();
  EXPECT_EQ(ReadFile("ran"), dir.substr(0, dir.size() - 1) + "\n") << "run in the door's directory";
  EXPECT_EQ(gComRecorder.opens, opens + 1);
  const std::string& sent = gComRecorder.sent;
  size_t away = sent.find("Sysop dropping to Dos, please stand-by....");
  size_t back = sent.find("Sysop has returned from Dos, please press any key....");
  ASSERT_NE(away, std::string::npos);
  ASSERT_NE(back, std::string::npos);
  EXPECT_LT(away, back);
  EXPECT_NE(sent.find("\x0c", back), std::string::npos) << "the screen is painted again";
  EXPECT_EQ(gComRecorder.incoming, "") << "the key was read";
  EXPECT_EQ(ConRowText(1), "before") << "the local screen restored";
}

TEST_F(HotKeyTest, ShellInALocalSessionSendsNothingBack) {
  UseLocalSession();
  Script("touch ran\n");
  int opens = gComRecorder.opens;
  DoorShell();
  struct stat st {};
  EXPECT_EQ(stat("ran", &st), 0) << "the shell ran";
  EXPECT_EQ(gComRecorder.opens, opens);
  EXPECT_EQ(ScreenText().find("returned from Dos"), std::string::npos);

  // The empty string stands for COMSPEC not being set at all; the other case names a program that
  // does not exist.
  for (const char* comspec : {"", "/nonexistent/shell"}) {
    if (*comspec)
      setenv("COMSPEC", comspec, 1);
    else
      unsetenv("COMSPEC");
    ConClrScr();
    DoorWrite("still here");
    DoorShell(); // nothing to run: the door carries on
    EXPECT_EQ(ConRowText(1), "still here") << comspec;
  }
}

// The sysop's keys come from the keyboard, the caller's from the line; when both are spent the screen is looked
// at and the sysop ends the chat.
std::string gChatScreen;
int gFeeds = 0;

TEST_F(HotKeyTest, SysopChatColoursWrapAndEscape) {
  // The counter is global and has to start at 0, or the first call would skip the copy of the
  // screen and the ESC.
  gFeeds = 0;
  gComRecorder.feed = [] {
    // While the sysop still has keys waiting, the caller sends nothing, so the chat is not ended
    // before they are read.
    if (KeyboardPeek(0) >= 0) return std::string();
    if (gFeeds++ == 0) {
      // The copy is taken before ESC is pushed, because leaving the chat brings the old screen
      // back.
      gChatScreen = ScreenText();
      KeyboardPush(kKeyEscape);
    } else {
      KeyboardPush('q'); // the key after "Sysop has left chat"
    }
    return std::string();
  };
  DoorWrite("chat line");
  for (char c : std::string("hi")) KeyboardPush(static_cast<uint8_t>(c));
  // The caller's ESC ends nothing; the text of 68 a's and a blank, then a word that crosses column 75.
  gComRecorder.incoming = "yo\x1bx " + std::string(68, 'a') + " bcdefg";
  DoorSysopChat();

  const std::string& sent = gComRecorder.sent;
  EXPECT_NE(sent.find("You are now Chatting with your SySop."), std::string::npos);
  EXPECT_EQ(sent.find("Sysop command"), std::string::npos) << "the sysop's help is local only";
  size_t hi = sent.find("hi"), yo = sent.find("yox");
  ASSERT_NE(hi, std::string::npos);
  ASSERT_NE(yo, std::string::npos) << "the caller's ESC is not echoed";
  EXPECT_NE(sent.substr(hi, yo - hi).find("\x1b[0;36;40m"), std::string::npos) << "the caller in cyan";
  EXPECT_NE(sent.find("Sysop has left chat, please press any key...."), std::string::npos);

  // The copy is one string of 80 characters per row with no line ends, so row r starts at (r - 1)
  // * 80.
  auto row = [](int r) { return gChatScreen.substr(static_cast<size_t>(r - 1) * 80, 80); };
  int line = 0;
  for (int r = 1; r <= 24; ++r)
    if (row(r).rfind("hiyox ", 0) == 0) line = r;
  ASSERT_GT(line, 0) << gChatScreen;
  // "hiyox " has 6 characters, and with 68 a's and a blank that makes 75, so the next word must
  // start on a new row.
  EXPECT_EQ(row(line).substr(0, 75), "hiyox " + std::string(68, 'a') + " ") << "the word left the line";
  EXPECT_EQ(row(line + 1).substr(0, 7), "bcdefg ") << "and starts the next one whole";
  EXPECT_EQ(ConAttrAt(1, 1) & 0x0F, kLightGrey);
  EXPECT_EQ(ConRowText(1), "chat line") << "the screen restored";
}

TEST_F(HotKeyTest, InformationScreenIsLocalAndTheCallersKeyStays) {
  DoorWrite("in the chat");
  gComRecorder.sent.clear();
  gComRecorder.incoming = "k";
  DoorInfoScreen();
  EXPECT_EQ(gComRecorder.sent, "");
  EXPECT_EQ(ConRowText(1), "in the chat");
  EXPECT_EQ(DoorReadKey(), 'k') << "the caller's key becomes the next input";

  // With a key waiting on both sides, the local one closes the screen and the caller's is left for
  // the door.
  KeyboardPush('z');
  gComRecorder.incoming = "m";
  DoorInfoScreen();
  EXPECT_EQ(DoorReadKey(), 'm') << "a local key is spent on the screen";
}

TEST_F(HotKeyTest, RedrawSendsLineEndsForBlankRowEndsAndNeverTheLastCell) {
  // 25 rows of 80 cells take 4000 bytes, a character and then its attribute in each cell.
  for (int i = 0; i < 4000; i += 2) {
    gVideo.ScreenBuffer[i] = ' ';
    gVideo.ScreenBuffer[i + 1] = 7;
  }
  auto put = [](int r, int c, char ch, uint8_t attr) {
    // Rows and columns start at 1 and a row takes 160 bytes, so row 2, column 1 is at byte 160.
    gVideo.ScreenBuffer[(r - 1) * 160 + (c - 1) * 2] = static_cast<uint8_t>(ch);
    gVideo.ScreenBuffer[(r - 1) * 160 + (c - 1) * 2 + 1] = attr;
  };
  for (int c = 1; c <= 5; ++c) put(1, c, "Hello"[c - 1], 7);
  // The low four bits, 14, are yellow, sent as bold 33; the high ones, 1, are a blue background,
  // sent as 44.
  put(2, 1, 'X', 0x1E);
  put(3, 1, 'B', 0x8C); // blinking light red
  for (int c = 1; c <= 80; ++c) put(24, c, 'z', 7);
  gVideo.SavedCursorX = 6;
  gVideo.SavedCursorY = 1;
  DoorRedrawScreen(24);
  const std::string& sent = gComRecorder.sent;
  // 24 rows need 23 line ends; one after the last row would scroll the caller's screen.
  EXPECT_EQ(Count(sent, "\r\n"), 23u);
  EXPECT_NE(sent.find("Hello\r\n"), std::string::npos);
  // After the blue cell the normal colours come back with one blank before the line end.
  EXPECT_NE(sent.find("\x1b[0;1;33;44mX\x1b[0;37;40m \r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b[1;5;31;40mB"), std::string::npos);
  // Row 24 is full, but its 80th character is held back, since writing the last cell can make a
  // terminal scroll.
  EXPECT_NE(sent.find(std::string(79, 'z')), std::string::npos);
  EXPECT_EQ(sent.find(std::string(80, 'z')), std::string::npos) << "row 24, column 80 is never written";
  // The sequence gives the row first, so the saved X of 6 and Y of 1 become 1;6.
  EXPECT_EQ(sent.substr(sent.size() - 6), "\x1b[1;6f") << "the cursor goes back";
}

} // namespace
