// The language file: the loader's rules, /DEBUGLANG numbering, the creation dialog and a fresh file's bytes.
#include "language/language.h"

#include <sys/stat.h>

#include "doorkit/session/session.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

class LanguageTest : public DoorTest {
 protected:
  void Load(const std::string& bytes, std::vector<std::string> words = {"natter"}) {
    ProcessSetWords(words);
    WriteFile("Natter.lan", bytes);
    LoadLanguage(false, "Natter");
  }
  static std::string Lines(int n, const std::string& prefix = "line") {
    std::string s;
    for (int i = 1; i <= n; ++i) s += prefix + std::to_string(i) + "\r\n";
    return s;
  }
};

TEST_F(LanguageTest, LoaderRules) {
  Load("");
  for (int n = 1; n <= kLanguageLines; ++n) ASSERT_EQ(LanguageLine(n), "") << n;

  Load(Lines(80));
  EXPECT_EQ(LanguageLine(kLineSpare80), "line80");
  EXPECT_EQ(LanguageLine(kLineSpare81), "");

  Load(Lines(120));
  EXPECT_EQ(LanguageLine(kLineSpare100), "line100");
  EXPECT_EQ(LanguageLine(kLanguageLines + 1), "") << "beyond the table";

  Load("one\ntwo\nthree\n");
  EXPECT_EQ(LanguageLine(kLinePressEnter), "onetwothree") << "LF alone ends no line";
  EXPECT_EQ(LanguageLine(kLineWhichTable), "");

  Load(std::string(90, 'x') + "\r\nnext\r\n");
  EXPECT_EQ(LanguageLine(kLinePressEnter), std::string(75, 'x'));
  EXPECT_EQ(LanguageLine(kLineWhichTable), "next");

  Load(std::string(7990, 'a') + "\r" + std::string(1009, 'b') + "\r");
  EXPECT_EQ(LanguageLine(kLineWhichTable), std::string(9, 'b')) << "only the first 8,000 bytes count";

  Load(Lines(73) + "\x1a");
  EXPECT_EQ(LanguageLine(kLineSpareFirst), "\x1a") << "Ctrl-Z is a character";

  Load("lf then cr\n\rsecond\r");
  EXPECT_EQ(LanguageLine(kLinePressEnter), "lf then cr");
  EXPECT_EQ(LanguageLine(kLineWhichTable), "second");
}

TEST_F(LanguageTest, DebugNumbering) {
  UseDefaultLanguage();
  std::string image = LanguageFileImage();
  image.replace(image.find("Blue    "), 8, std::string(75, 'B'));
  Load(image + "", {"natter", "1", "/debuglang"});
  EXPECT_EQ(LanguageLine(kLinePressEnter), "[1]Press ENTER");
  EXPECT_EQ(LanguageLine(kLineColourBlue), "[3]" + std::string(72, 'B')) << "cut to 75 with the prefix";
  EXPECT_EQ(LanguageLine(kLineSpareFirst), "[74]");
  Load("first\rlast without end", {"natter", "/DEBUGLANG"});
  EXPECT_EQ(LanguageLine(kLinePressEnter), "[1]first");
  EXPECT_EQ(LanguageLine(kLineWhichTable), "last without end");
  Load("first\r", {"natter", "/DEBUGLANGS"});
  EXPECT_EQ(LanguageLine(kLinePressEnter), "first") << "the whole word must match";
  ProcessSetWords({"natter", "/debuglang"});
  LoadLanguage(true, "Natter");
  EXPECT_EQ(LanguageLine(kLinePressEnter), "first") << "suppressed";
}

TEST_F(LanguageTest, FreshFileBytes) {
  UseDefaultLanguage();
  std::string image = LanguageFileImage();
  std::string want;
  for (int n = 1; n < kLineSpareFirst; ++n) want += std::string(kDefaultLanguage[n]) + "\r\n";
  for (int n = kLineSpareFirst; n <= kLanguageLines; ++n) want += "\r\n";
  EXPECT_EQ(image, want);
  EXPECT_EQ(image.substr(0, 13), "Press ENTER\r\n");
}

TEST_F(LanguageTest, CreationDialogNoEndsTheProgram) {
  UseRemoteAnsiCaller();
  gDoorSession.StatusLineOn = false;
  gComRecorder.incoming = "xn";
  EXPECT_EQ(ExitCodeOf([] { LoadLanguage(false, "Natter"); }), 0);
  EXPECT_NE(gComRecorder.sent.find("Could not find the Language file!"), std::string::npos);
  EXPECT_NE(gComRecorder.sent.find("\x1b[1;5;37;40m"), std::string::npos) << "in blinking white";
  EXPECT_EQ(gComRecorder.sent.find("xn"), std::string::npos) << "keys are not echoed";
  EXPECT_EQ(ReadFile("Natter.lan"), "");
}

TEST_F(LanguageTest, CreationDialogYesWritesTheFileAndKeepsTheDefaults) {
  UseRemoteAnsiCaller();
  gDoorSession.StatusLineOn = false;
  gComRecorder.incoming = "Y\r";
  ProcessSetWords({"natter", "/DEBUGLANG"});
  LoadLanguage(false, "Natter");
  EXPECT_EQ(LanguageLine(kLinePressEnter), "Press ENTER") << "the defaults, not numbered";
  EXPECT_EQ(LanguageLine(kLineInputPrompt), ":");
  std::string file = ReadFile("Natter.lan");
  EXPECT_EQ(file, LanguageFileImage());
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 100);
  EXPECT_NE(gComRecorder.sent.find("Default Language has been setup!"), std::string::npos);
  EXPECT_NE(gComRecorder.sent.find("You may edit the language file at the SysOp Menu from within Natter."),
            std::string::npos);
}

} // namespace
