// The who's-on lookup in RemoteAccess's USERON.BBS, on files built byte by byte at the record's offsets.
#include "remoteaccess/useron.h"

#include <sys/stat.h>

#include "exchange/online_table.h"
#include "platform/files.h"
#include "platform/process.h"
#include "remoteaccess/settings.h"
#include "support/fixture.h"
#include "support/useron_records.h"

namespace {

// Five characters more than the lookup hands on: the expected locations made from it stop at the
// 20th character, "North Springfield He".
const char kLocation[] = "North Springfield Heights"; // 25 characters

struct LookupCase {
  const char* name;
  // The cases tie 2 to "Messages", 3 to "Door Games" and 255 to the custom text. 9 has no text of
  // its own and leaves "Line Open" standing.
  uint8_t activity;
  // Bit 1 hides the caller from other callers but not from the sysop, bit 8 is do not disturb, and
  // 9 sets both.
  uint8_t attributes;
  const char* custom;
  bool inChat;      // node 5 is in the chat as Ann at table 1
  bool emptyRecord; // RemoteAccess lists nobody on node 5
  bool useHandle;
  bool sysopView;
  const char* wantName;
  // A visible caller with do not disturb set gets 1. A hidden one shown to the sysop stays at 0,
  // and only the status text tells of it.
  uint8_t wantStatus;
  const char* wantStatusText;
  const char* wantLocation;
};

// Each case runs one lookup for node 5 and checks both places where the answer lands: name and
// status in gOnlineTable, the two texts in the NodeTexts passed in.
class UseronLookup : public DoorTest, public ::testing::WithParamInterface<LookupCase> {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    mkdir("bbs", 0777);
    // The path ends in a DOS backslash while the tests write under bbs/, so the lookup has to cope
    // with the difference.
    gRemoteAccess.MainBbsPath = "bbs\\";
  }
};

TEST_P(UseronLookup, Node5) {
  const LookupCase& c = GetParam();
  // Records lie in node order from node 1, so four empty ones put node 5's record fifth.
  std::string file = EmptyUseronRecord() + EmptyUseronRecord() + EmptyUseronRecord() + EmptyUseronRecord();
  if (c.emptyRecord)
    file += EmptyUseronRecord();
  else
    file += UseronRecordBytes("Jo", "Joey", kLocation, c.activity, c.attributes, c.custom);
  // With an empty record behind it, a lookup that went one record too far would find nobody. The
  // file name is upper case here and lower case in the UseronFile tests, and must be found either
  // way.
  WriteFile("bbs/USERON.BBS", file + EmptyUseronRecord());
  gRemoteAccess.UseHandle = c.useHandle;
  OnlineEntry& e = gOnlineTable.Entry[5];
  // The chat's own entry wins over the file: these cases expect Ann and status 2 even where the
  // record says Jo.
  if (c.inChat) {
    e.Name = "Ann";
    e.Status = kStatusInChat;
    e.Table = 1;
  }
  NodeTexts texts{"Line Open", ""};
  ReadUseronRecord(5, c.sysopView, texts);
  EXPECT_EQ(e.Name, c.wantName);
  EXPECT_EQ(e.Status, c.wantStatus);
  EXPECT_EQ(texts.NodeStatusText, c.wantStatusText);
  EXPECT_EQ(texts.NodeLocationText, c.wantLocation);
}

// For someone in the chat, a hidden record or door activity still gives the location but not the
// activity text, hence "Line Open" beside a filled location. With an empty record both texts
// change: "In Natter #1", from table 1, and "Local Logon".
INSTANTIATE_TEST_SUITE_P(
    Cases, UseronLookup,
    ::testing::Values(
        LookupCase{"Visible", 2, 0, "", false, false, false, false, "Jo", 0, "Messages", "North Springfield He"},
        LookupCase{"ByHandle", 2, 0, "", false, false, true, false, "Joey", 0, "Messages", "North Springfield He"},
        LookupCase{"DoNotDisturb", 2, 8, "", false, false, false, false, "Jo", 1, "Do Not Disturb",
                   "North Springfield He"},
        LookupCase{"HiddenToCallers", 2, 1, "", false, false, false, false, "", 0, "Line Open", ""},
        LookupCase{"HiddenToTheSysop", 2, 1, "", false, false, false, true, "Jo", 0, "Messages",
                   "North Springfield He"},
        LookupCase{"HiddenDoNotDisturbToTheSysop", 2, 9, "", false, false, false, true, "Jo", 0, "Do Not Disturb",
                   "North Springfield He"},
        LookupCase{"HiddenInTheChat", 2, 1, "", true, false, false, false, "Ann", 2, "Line Open",
                   "North Springfield He"},
        LookupCase{"DoorGamesInTheChat", 3, 0, "", true, false, false, false, "Ann", 2, "Line Open",
                   "North Springfield He"},
        LookupCase{"DoorGamesOutside", 3, 0, "", false, false, false, false, "Jo", 0, "Door Games",
                   "North Springfield He"},
        LookupCase{"CustomText", 255, 0, "Upload", false, false, false, false, "Jo", 0, "Upload",
                   "North Springfield He"},
        LookupCase{"CustomTextCut", 255, 0, "Uploading a great many files", false, false, false, false, "Jo", 0,
                   "Uploading a great ma", "North Springfield He"},
        LookupCase{"UnknownActivity", 9, 0, "", false, false, false, false, "Jo", 0, "Line Open",
                   "North Springfield He"},
        LookupCase{"LocalLogonInTheChat", 0, 0, "", true, true, false, false, "Ann", 2, "In Natter #1", "Local Logon"},
        LookupCase{"NobodyAnywhere", 0, 0, "", false, true, false, true, "", 0, "Line Open", ""}),
    [](const ::testing::TestParamInfo<LookupCase>& p) { return std::string(p.param.name); });

class UseronFile : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    mkdir("bbs", 0777);
    gRemoteAccess.MainBbsPath = "bbs\\";
  }
};

TEST_F(UseronFile, AFileOfThreeRecordsKnowsNothingOfNode4) {
  std::string jo = UseronRecordBytes("Jo", "Joey", kLocation, 2, 0);
  WriteFile("bbs/useron.bbs", jo + jo + jo + jo.substr(0, 213)); // the fourth record is not whole
  NodeTexts texts{"Line Open", ""};
  // Asking with the sysop's view rules out a hidden caller as the reason for the empty answer.
  ReadUseronRecord(4, true, texts);
  EXPECT_EQ(gOnlineTable.Entry[4].Name, "");
  EXPECT_EQ(texts.NodeStatusText, "Line Open");
  EXPECT_EQ(texts.NodeLocationText, "");
  // The third record ends where the partial one begins, so the fragment must not spoil the whole
  // records before it.
  ReadUseronRecord(3, false, texts);
  EXPECT_EQ(gOnlineTable.Entry[3].Name, "Jo");
}

TEST_F(UseronFile, ControlCharactersInRemoteAccessTextsAreDropped) {
  // ESC [2J is the ANSI clear-screen sequence. Only the ESC byte is dropped, and the "[2J" left
  // behind is plain text. Activity 255 brings the custom text into the test too.
  WriteFile("bbs/useron.bbs", UseronRecordBytes("J\x1b[2Jo", "Joey", "Spring\rfield", 255, 0, "Up\x07load"));
  NodeTexts texts;
  ReadUseronRecord(1, false, texts);
  EXPECT_EQ(gOnlineTable.Entry[1].Name, "J[2Jo");
  EXPECT_EQ(texts.NodeLocationText, "Springfield");
  EXPECT_EQ(texts.NodeStatusText, "Upload");
}

// RemoteAccess cuts the file and writes it again while a lookup runs: the size said the record was there, the read
// finds the end of the file.
TEST_F(UseronFile, ARecordCutShortAtTheReadIsReadAgainOrTakenAsNoCaller) {
  WriteFile("bbs/useron.bbs", UseronRecordBytes("Jo", "Joey", kLocation, 2, 0));
  gFileFaults = FileFaults{};
  gFileFaults.shortReadAt = 1;
  // Three short reads starting with the first, then a whole one: the lookup is expected to make 3
  // + 1 = 4 reads.
  gFileFaults.shortReads = 3;
  NodeTexts texts{"Line Open", ""};
  ReadUseronRecord(1, false, texts);
  EXPECT_FALSE(gRunFailure.active);
  EXPECT_EQ(gOnlineTable.Entry[1].Name, "Jo") << "read again once the file is whole";
  EXPECT_EQ(texts.NodeStatusText, "Messages");
  EXPECT_EQ(gFileFaults.reads, 4);

  // Short at every read: nobody on the node, as in a file that holds fewer records, and the lookup ends.
  gOnlineTable.Entry[1] = OnlineEntry{};
  gFileFaults = FileFaults{};
  gFileFaults.shortReadAt = 1;
  // Far more short reads than the lookup may try, so none succeeds. The bounds on reads below ask
  // for at least one retry and an end before 1000.
  gFileFaults.shortReads = 1000;
  texts = NodeTexts{"Line Open", ""};
  ReadUseronRecord(1, true, texts);
  EXPECT_FALSE(gRunFailure.active);
  EXPECT_EQ(gOnlineTable.Entry[1].Name, "");
  EXPECT_EQ(texts.NodeStatusText, "Line Open");
  EXPECT_EQ(texts.NodeLocationText, "");
  EXPECT_GT(gFileFaults.reads, 1);
  EXPECT_LT(gFileFaults.reads, 1000);
}

TEST_F(UseronFile, AMissingFileEndsTheProgramAsARunTimeFailure) {
  NodeTexts texts;
  // Unlike a short file, a missing one does not mean an empty node: the lookup ends the program,
  // so it runs inside ExitCodeOf, which yields the code to compare.
  EXPECT_EQ(ExitCodeOf([&] { ReadUseronRecord(1, false, texts); }), kDosFileNotFound);
  EXPECT_TRUE(gRunFailure.active);
  EXPECT_NE(gRunFailure.operation.find("useron.bbs"), std::string::npos) << gRunFailure.operation;
}

} // namespace
