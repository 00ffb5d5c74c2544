// The language editor driven by a remote ANSI sysop's keys: pages, the current row, the default commands, the
// field editor, the save question and the file it writes, and what a cursor move costs on the line.
#include "language/editor.h"

#include <regex>
#include <set>

#include "doorkit/io/output.h"
#include "doorkit/session/session.h"
#include "language/language.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/com_recorder.h"
#include "support/fixture.h"

namespace {

// Keys from the sysop's keyboard (an extended key written as a NUL and its scan code); the output still goes to
// the caller's line, as when the sysop edits on a node with a remote caller.
void TypeKeys(const std::string& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\0')
      KeyboardPushExtended(static_cast<uint8_t>(keys[++i]));
    else
      KeyboardPush(static_cast<uint8_t>(keys[i]));
  }
}

// Keys over the caller's line one at a time, noting where the output stood when each was asked for.
std::string gRemoteKeys;
std::vector<size_t> gMarks;
std::string NextRemoteKey() {
  if (gRemoteKeys.empty()) return "";
  gMarks.push_back(gComRecorder.sent.size());
  std::string key = gRemoteKeys.substr(0, 1);
  gRemoteKeys.erase(0, 1);
  return key;
}

class EditorTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    gDoorSession.StatusLineOn = false;
    gDoorOutput.PagingOn = false;
    UseDefaultLanguage();
    WriteFile("Natter.lan", LanguageFileImage());
  }
  // Runs the editor on the keys as the caller's line delivers them.
  static void Edit(const std::string& keys) {
    TypeKeys(keys);
    LanguageEditor("Natter");
  }
  static std::string Row(int row) {
    std::string s;
    for (int c = 1; c <= kScreenColumns; ++c) s += static_cast<char>(ConCharAt(c, row));
    return s;
  }
  static bool Asked() { return gComRecorder.sent.find("Save Changes [y,n]? ") != std::string::npos; }
};

constexpr uint8_t kHighlight = 0x1F, kPlain = 0x0F; // white on blue, white on black

struct PageCase {
  const char* name;
  std::string keys;
  const char* firstRow;
};

class EditorPages : public EditorTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(EditorPages, FirstRowOfThePage) {
  Edit(GetParam().keys + "\x1b");
  EXPECT_EQ(Row(1).substr(0, 4), GetParam().firstRow) << ConDump();
  EXPECT_EQ(ConAttrAt(5, 1), kHighlight) << "the current line is the page's first";
  EXPECT_FALSE(Asked());
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorPages,
                         ::testing::Values(PageCase{"PgDnStopsAt81", "33333", " 81 "},
                                           PageCase{"PgUpFrom21GoesTo1", "39", "  1 "},
                                           PageCase{"PgUpFrom1Stays", "9", "  1 "},
                                           PageCase{"ExtendedPageKeys", std::string("\0Q\0Q\0I", 6), " 21 "},
                                           PageCase{"PgDnFrom81ByKey", std::string("3333\0Q", 6), " 81 "}),
                         [](const ::testing::TestParamInfo<PageCase>& p) { return std::string(p.param.name); });

TEST_F(EditorTest, TheCursorStaysOnItsPage) {
  Edit(std::string(25, '2') + "\x1b");
  EXPECT_EQ(ConAttrAt(5, 20), kHighlight) << ConDump();
  EXPECT_EQ(ConAttrAt(5, 19), kPlain);
  EXPECT_EQ(Row(1).substr(0, 4), "  1 ") << "no page change";
  const std::string builtIn = kDefaultLanguage[20];
  EXPECT_EQ(Row(22).substr(0, builtIn.size()), builtIn) << "line 20's default";
  Edit(std::string("8\0H", 3) + "\x1b");
  EXPECT_EQ(ConAttrAt(5, 1), kHighlight);
  EXPECT_EQ(ConAttrAt(5, 2), kPlain);
}

TEST_F(EditorTest, UpdateFillsOnlyEmptyLines) {
  for (int n = kLineActivityFirst; n <= kLineActivityLast; ++n) gLanguage.Line[n].clear(); // an older file
  gLanguage.Line[kLineWhichTable] = "Pick a table: ";
  Edit("\x15\x1bn");
  for (int n = kLineActivityFirst; n <= kLineActivityLast; ++n) EXPECT_EQ(gLanguage.Line[n], kDefaultLanguage[n]);
  EXPECT_EQ(gLanguage.Line[kLineWhichTable], "Pick a table: ") << "a customised line stays";
  EXPECT_EQ(gLanguage.Line[kLineSpare80], "");
  EXPECT_TRUE(Asked());
  EXPECT_EQ(ReadFile("Natter.lan"), LanguageFileImage().replace(LanguageFileImage().find("Pick a table: "), 14,
                                                                kDefaultLanguage[kLineWhichTable]))
      << "answered n: the file is as it was";
}

TEST_F(EditorTest, AllDefaultsThenSaveWritesTheHundredLinesAndNothingAfterThem) {
  for (int n = 1; n <= kLanguageLines; ++n) gLanguage.Line[n] = "custom " + std::to_string(n);
  std::string old;
  for (int n = 1; n <= 120; ++n) old += "old line " + std::to_string(n) + " of a longer file\r\n";
  WriteFile("Natter.lan", old);
  Edit("\x01\x1by");
  EXPECT_TRUE(Asked());
  for (int n = 1; n <= kLanguageLines; ++n) ASSERT_EQ(gLanguage.Line[n], kDefaultLanguage[n]) << n;
  EXPECT_EQ(ReadFile("Natter.lan"), LanguageFileImage());
}

TEST_F(EditorTest, DefaultCurrentRestoresOneLine) {
  gLanguage.Line[1] = "Hit it";
  gLanguage.Line[2] = "Where to? ";
  Edit("\x04\x1bN");
  EXPECT_EQ(gLanguage.Line[1], "Press ENTER");
  EXPECT_EQ(gLanguage.Line[2], "Where to? ");
  EXPECT_TRUE(Asked());
}

TEST_F(EditorTest, EnterTwiceWithoutTypingChangesNothing) {
  Edit("\r\r\x1b");
  EXPECT_FALSE(Asked());
  EXPECT_EQ(gLanguage.Line[1], "Press ENTER");
}

TEST_F(EditorTest, AnEditedLineIsSaved) {
  Edit(std::string("\r\0O", 3) + "!\r\x1bY");
  EXPECT_EQ(gLanguage.Line[1], "Press ENTER!");
  LoadLanguage(true, "Natter");
  EXPECT_EQ(LanguageLine(1), "Press ENTER!");
  EXPECT_EQ(LanguageLine(2), kDefaultLanguage[2]);
}

TEST_F(EditorTest, ASaveWaitsForNoReaderAndNeverWritesPastOne) {
  DosFile reader;
  ASSERT_EQ(FileOpen(reader, "Natter.lan", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(reader, 0, uint64_t{1} << 40, false), kDosOk);
  const std::string before = ReadFile("Natter.lan");
  EXPECT_EQ(ExitCodeOf([] { SaveLanguageFile("Natter.lan"); }), kDosLockViolation);
  EXPECT_EQ(ReadFile("Natter.lan"), before);
  FileClose(reader);
  gRunFailure = RunFailure{};
  EXPECT_EQ(ExitCodeOf([] { SaveLanguageFile("Gone.lan"); }), kDosFileNotFound) << "deleted while editing";
}

// The field editor on its own, at column 5 of row 3 as the editor places it.
class FieldTest : public EditorTest {
 protected:
  static std::string Field(std::string text, const std::string& keys) {
    TypeKeys(keys);
    DoorGotoXY(5, 3);
    EditField(text, 75);
    return text;
  }
};

TEST_F(FieldTest, InsertAtPosition10OfAFullLineLosesTheLastCharacter) {
  std::string full;
  for (int i = 0; i < 75; ++i) full += static_cast<char>('A' + i % 26);
  std::string keys("\0G", 2);
  for (int i = 0; i < 9; ++i) keys += std::string("\0M", 2);
  std::string got = Field(full, keys + "#\r");
  ASSERT_EQ(got.size(), 75u);
  EXPECT_EQ(got, full.substr(0, 9) + "#" + full.substr(9, 65));
  EXPECT_EQ(ConCharAt(5 + 9, 3), '#');
  EXPECT_EQ(ConCharAt(5 + 74, 3), static_cast<uint8_t>(full[73]));
}

TEST_F(FieldTest, OverwriteAfterTheLastCharacterExtendsTheTextTo75) {
  std::string seventy(70, 'x');
  EXPECT_EQ(Field(seventy, std::string("\0R\0O", 4) + "abcdefghij\r"), seventy + "abcde");
  EXPECT_EQ(Field("abc", std::string("\0R\0G", 4) + "XY\r"), "XYc") << "over what is there";
}

TEST_F(FieldTest, DeleteBackspaceAndTheFieldEdges) {
  EXPECT_EQ(Field("abcdef", std::string("\0G\0S", 4) + "\r"), "bcdef");
  EXPECT_EQ(Field("abcdef", "\b\b\r"), "abcd");
  EXPECT_EQ(Field("abc", std::string("\0G\0K", 4) + "\b>\r"), ">abc") << "nothing before the start";
  EXPECT_EQ(Field("abc", std::string("\0M\0M", 4) + "!\r"), "abc!") << "nothing past the end";
  EXPECT_EQ(Field("", "\x1b\x05z\r"), "\x1b\x05z") << "ESC and control keys are characters";
  EXPECT_EQ(ConAttrAt(5 + 3, 3), 0x1F) << "the field's rest in white on blue";
  EXPECT_EQ(ConCharAt(5 + 3, 3), 0xB0) << "filled with light shade";
}

// What a remote sysop's line carries for one cursor move: only the rows around the current line, the default
// and the description, and the way back to the prompt.
TEST_F(EditorTest, ACursorMoveRedrawsOnlyThreeRowsAndTheLinesBelow) {
  gRemoteKeys = "22\x1b";
  gMarks.clear();
  gComRecorder.feed = NextRemoteKey;
  LanguageEditor("Natter");
  ASSERT_EQ(gMarks.size(), 3u);
  const std::string move = gComRecorder.sent.substr(gMarks[1], gMarks[2] - gMarks[1]); // line 2 to line 3
  std::set<int> rows;
  std::regex position("\x1b\\[([0-9]+);([0-9]+)f");
  for (auto it = std::sregex_iterator(move.begin(), move.end(), position); it != std::sregex_iterator(); ++it)
    rows.insert(std::stoi((*it)[1]));
  EXPECT_EQ(rows, (std::set<int>{2, 3, 4, 22, 23, 24})) << move;
  EXPECT_EQ(move.find('\x0c'), std::string::npos) << "no page drawn";
  const std::string page = gComRecorder.sent.substr(0, gMarks[0]);
  EXPECT_LT(move.size() * 4, page.size()) << "a move costs far less than a page";
  RecordProperty("BytesPerCursorMove", static_cast<int>(move.size()));
  RecordProperty("BytesPerPage", static_cast<int>(page.size()));
}

} // namespace
