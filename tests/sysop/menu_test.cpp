// The sysop menu: the password, booting a caller, forcing one into the chat on RemoteAccess systems, the language
// file's reload requests and the log lines, with the chat's parts stood in for.
#include "sysop/menu.h"

#include <sys/stat.h>

#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "exchange/online_table.h"
#include "language/language.h"
#include "platform/clock.h"
#include "remoteaccess/online_messages.h"
#include "remoteaccess/settings.h"
#include "support/com_recorder.h"
#include "support/fixture.h"
#include "support/useron_records.h"
#include "sysop/log.h"

namespace {

// Both counters are globals because the callbacks in the setup are plain functions without an
// object; they outlive a test, so SetUp zeroes them.
int gListings = 0, gActionEdits = 0;
// The list goes out through the door's own output, so a test can check its place before the prompt
// that follows, and which of the two views was asked for.
void ListNodes(bool sysopView) {
  ++gListings;
  DoorWriteLn(sysopView ? "<sysop's list>" : "<callers' list>");
}
void EditActionsStandIn() { ++gActionEdits; }

class MenuTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    UseRemoteAnsiCaller();
    // Status line, ANSI and paging go off only after the base SetUp and the caller's setup have
    // run; the expectations match runs of text with exact line ends, which other output in between
    // would split.
    gDoorSession.StatusLineOn = false;
    gDoorSession.AnsiOn = false;
    gDoorOutput.PagingOn = false;
    gDoorSession.UserFullName = "Sam Sysop";
    mkdir("sem", 0777);
    // The directory must exist first. The 8 is the number of nodes the tests count on: they look
    // at entries 1 to 8 and take 9 and 40 as beyond the last.
    UseSharedFiles("sem\\", 8);
    // Node 5 is the one that can be booted and is refused as already present; node 3 stays free
    // for the opposite case.
    JoinAs(5, "Eve");
    JoinAs(1, "Sam");
    UseLog("chat.log", 1);
    UseDefaultLanguage();
    WriteFile("Natter.lan", LanguageFileImage());
    setup.Password = "Secret";
    setup.ProgramBase = "Natter";
    setup.ShowWhosOn = ListNodes;
    setup.EditActions = EditActionsStandIn;
    gListings = gActionEdits = 0;
    gComRecorder.sent.clear();
  }
  // The menu run from the typed line with the keys that follow it; what the caller's terminal got.
  std::string Run(const std::string& line, const std::string& keys) {
    // Cleared on each run, so a test that calls this twice sees only the output of the latest
    // menu.
    gComRecorder.sent.clear();
    gComRecorder.incoming = keys;
    SysopMenu(line, setup);
    // A key left over means the menu ended earlier than the test's key sequence assumes, which
    // would make the other expectations misleading.
    EXPECT_EQ(gComRecorder.incoming, "") << "every key was read";
    return gComRecorder.sent;
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  SysopMenuSetup setup;
};

struct PasswordCase {
  const char* name;
  const char* line;
  const char* typed; // the blind answer, ENTER included; empty when none is asked for
  bool opens;
};

class Passwords : public MenuTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(Passwords, OpenTheMenuOrNot) {
  const PasswordCase& c = GetParam();
  const uint64_t start = ClockMillis();
  // An opened menu needs one more ENTER to leave it. A refused caller never gets that far, so the
  // extra key would stay unread and fail the check in Run.
  std::string shown = Run(c.line, std::string(c.typed) + (c.opens ? "\r" : ""));
  EXPECT_TRUE(Has(shown, "Enter SysOp PassWord: "));
  EXPECT_EQ(Has(shown, "SysOp Functions Menu:"), c.opens) << shown;
  // Upper-casing first catches an echo in whatever case the password was typed.
  EXPECT_FALSE(Has(UpperText(shown), "SECRET")) << "the password is never shown";
  const std::string log = ReadFile("chat.log");
  // One letter shorter than the password on purpose: the mistyped answer Secrex would slip past a
  // search for SECRET but is caught by SECRE.
  EXPECT_FALSE(Has(UpperText(log), "SECRE")) << "nor logged";
  if (c.opens) {
    EXPECT_TRUE(Has(shown, "  Leaving SysOp Menu"));
    EXPECT_FALSE(Has(log, "attempted access"));
  } else {
    EXPECT_TRUE(Has(shown, "Wrongo!  Notifying Sysop!!\r\n")) << shown;
    const std::string lines =
        "    !!!! Sam Sysop attempted access to the sysop menu!\r\n         on 12-20-2026 at 10:00\r\n";
    // Only the end of the log is compared. The min keeps the start from wrapping below zero: with
    // a log shorter than the expected lines the substring starts at 0, and the comparison fails
    // readably instead of throwing.
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), lines.size())), lines);
    EXPECT_GE(ClockMillis() - start, 2000u) << "a wrong password holds the chat about two seconds";
  }
}

// What follows /S directly is tried first, in any case; if it is missing or wrong, one blind
// answer is asked for. After a blank, as in "/S Secret", the password must still be typed. Secrex,
// backspace, t would be Secret if the backspace were honoured, and is refused.
INSTANTIATE_TEST_SUITE_P(Cases, Passwords,
                         ::testing::Values(PasswordCase{"InlineAnyCase", "/SsECRET", "", true},
                                           PasswordCase{"InlineExact", "/sSecret", "", true},
                                           PasswordCase{"BlankThenTyped", "/S Secret", "secret\r", true},
                                           PasswordCase{"TypedAfterTheCommand", "/S", "SECRET\r", true},
                                           PasswordCase{"ABackspaceNeverMatches", "/S", "Secrex\bt\r", false},
                                           PasswordCase{"WrongTwice", "/Sguess", "again\r", false},
                                           PasswordCase{"ThreeCharactersAreNoCandidate", "/Ss", "nothing\r", false}),
                         [](const ::testing::TestParamInfo<PasswordCase>& p) { return std::string(p.param.name); });

// SysopMenu is called directly because Run insists that every key is read, while here the x must
// still be waiting afterwards.
TEST_F(MenuTest, WithoutAPasswordSlashSDoesNothing) {
  setup.Password.clear();
  gComRecorder.incoming = "x";
  SysopMenu("/S", setup);
  EXPECT_EQ(gComRecorder.sent, "");
  EXPECT_EQ(gComRecorder.incoming, "x") << "no key read";
}

// The passwords the examples and the guide have shown are known to anybody who read them; the start-up warning
// names the file, never the password.
TEST_F(MenuTest, APublishedPasswordIsWarnedOfAtStart) {
  // Three spellings of sysop show that case does not matter in the comparison.
  for (const char* known : {"sysop", "SYSOP", "SySoP", "secret", "Secret", "<YOUR OWN PASSWORD>"})
    EXPECT_TRUE(PasswordIsPublished(known)) << known;
  // The whole word has to match: an added digit, a leading blank or a missing last letter makes it
  // another password, and an empty one does not count as published.
  for (const char* own : {"", "sysop2", " sysop", "Secre", "kjH7-qa"}) EXPECT_FALSE(PasswordIsPublished(own)) << own;
  WarnOfPublishedPassword("kjH7-qa", "Natter1.CTL");
  EXPECT_EQ(ReadFile("chat.log"), "") << "an own password is no warning";
  UseLog("chat.log", 9);
  WarnOfPublishedPassword("SySoP", "Natter1.CTL");
  const std::string log = ReadFile("chat.log");
  // Comparing the whole file, not a part, shows too that the earlier call added nothing.
  EXPECT_EQ(log,
            "    !!!! The sysop password (PASSWORD) of Natter1.CTL is one the examples or the documentation "
            "show: set one of your own\r\n");
  EXPECT_FALSE(Has(log, "SySoP"));
}

// In the first run x picks no item, 1 calls the action editor and ENTER leaves. Item 4 is neither
// listed nor obeyed until RaMode is set, and the missing node listing shows that it was not even
// begun.
TEST_F(MenuTest, TheItemsAndKeys) {
  std::string shown = Run("/SSecret", "x1\r");
  EXPECT_TRUE(Has(shown,
                  "\r\nSysOp Functions Menu:\r\n    1: Edit Action Commands.\r\n    2: Boot User Out of Natter.\r\n"
                  "    3: Edit Language File.\r\nYour Command (ENTER=Abort): \r\n\r\n"))
      << shown;
  EXPECT_FALSE(Has(shown, "    4: Force"));
  EXPECT_EQ(gActionEdits, 1);
  shown = Run("/SSecret", "4\r");
  EXPECT_FALSE(Has(shown, "Force which")) << "4 outside RemoteAccess: the menu again";
  EXPECT_EQ(gListings, 0);
  setup.RaMode = true;
  EXPECT_TRUE(Has(Run("/SSecret", "\r"), "    4: Force User into Natter (RemoteAccess ONLY).\r\n"));
}

// One answer to the boot prompt, the message it must bring and its effect on the online table.
struct BootCase {
  const char* name;
  const char* answer;
  const char* said;
  int booted; // the node whose boot request is set, 0 for none
};

class Boots : public MenuTest, public ::testing::WithParamInterface<BootCase> {};

TEST_P(Boots, Answer) {
  const BootCase& c = GetParam();
  // 2 picks the item, the first ENTER ends the answer and the second leaves the menu that comes
  // back.
  std::string shown = Run("/SSecret", std::string("2") + c.answer + "\r\r");
  EXPECT_TRUE(Has(shown, "<sysop's list>\r\nBoot which line number? ")) << shown;
  EXPECT_TRUE(Has(shown, std::string(c.said) + "\r\n")) << shown;
  LoadOnlineTable();
  // All eight entries are looked at, so a request set for the wrong node fails as well; with
  // booted at 0 no entry may have one.
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(gOnlineTable.Entry[n].BootRequest, n == c.booted ? 1 : 0) << n;
  EXPECT_EQ(Has(ReadFile("chat.log"), "    ++++ Sam Sysop booted node 5 on 12-20-2026 at 10:00"), c.booted == 5);
}

// 05 is read as the number 5. 40 lies beyond the 8 nodes and 3 is in range but has nobody on it,
// and both get the same message; an empty, non-numeric or zero answer aborts instead.
INSTANTIATE_TEST_SUITE_P(Cases, Boots,
                         ::testing::Values(BootCase{"NodeInTheChat", "05", "  Node 05 will be booted out!", 5},
                                           BootCase{"BeyondTotNodes", "40", "  Line is not in Natter.", 0},
                                           BootCase{"AFreeNode", "3", "  Line is not in Natter.", 0},
                                           BootCase{"Empty", "", "  Boot line ABORTED", 0},
                                           BootCase{"NotANumber", "x", "  Boot line ABORTED", 0},
                                           BootCase{"Zero", "0", "  Boot line ABORTED", 0},
                                           BootCase{"MinusZero", "-0", "  Boot line ABORTED", 0}),
                         [](const ::testing::TestParamInfo<BootCase>& p) { return std::string(p.param.name); });

class Forcing : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    setup.RaMode = true;
    mkdir("bbs", 0777);
    gRemoteAccess.MainBbsPath = "bbs\\";
    gRemoteAccess.ProgramFile = "/opt/natter/natter";
    std::string useron;
    // Five empty records put Jo Smith in the sixth, which makes that caller node 6: the record's
    // position is the node number.
    for (int n = 1; n <= 5; ++n) useron += EmptyUseronRecord();
    WriteFile("bbs/useron.bbs", useron + UseronRecordBytes("Jo Smith", "Jo", "Springfield", 2, 0x08));
  }
  // 4 picks the item, one ENTER ends the answer and one leaves the menu.
  std::string Force(const std::string& answer) { return Run("/SSecret", "4" + answer + "\r\r"); }
};

TEST_F(Forcing, ACallerWhoMustNotBeDisturbedIsForcedAllTheSame) {
  std::string shown = Force("6");
  EXPECT_TRUE(Has(shown,
                  "<sysop's list>\r\nForce which Node Number into Natter? 6\r\n"
                  "Forced Chat Sent, it may be a few before it is received.\r\n"))
      << shown;
  // The request is a file named after the node in the shared directory, so node 6 gets node6.ra.
  EXPECT_EQ(ReadFile("sem/node6.ra"), ForcedEntryText());
  EXPECT_NE(ReadFile("chat.log").find("    $$$$ Sam Sysop forced Jo Smith into Natter on 12-20-2026 at 10:00\r\n"),
            std::string::npos);
}

// Node 5 has joined the chat in SetUp, and 7 lies past the six records of useron.bbs. An answer
// that is no number brings no message, just the menu again. None of them may leave a request file
// or a log line.
TEST_F(Forcing, AnswersThatForceNobody) {
  EXPECT_TRUE(Has(Force("0"), "Node is already in Natter.\r\n")) << "node 0 is the log, always in the chat";
  EXPECT_TRUE(Has(Force("5"), "Node is already in Natter.\r\n"));
  EXPECT_TRUE(Has(Force("7"), "No one is on that Node.\r\n"));
  std::string shown = Force("x");
  EXPECT_TRUE(Has(shown, "Force which Node Number into Natter? x\r\n\r\nSysOp Functions Menu:")) << shown;
  for (int n = 0; n <= 8; ++n) EXPECT_FALSE(HostFileExists("sem/node" + std::to_string(n) + ".ra")) << n;
  EXPECT_EQ(ReadFile("chat.log").find("$$$$"), std::string::npos);
}

TEST_F(MenuTest, EditingTheLanguageAsksEveryNodeToReloadEvenWithoutASave) {
  // 3 opens the editor, the blank is read before the ESC that leaves it, and ENTER leaves the
  // menu. Nothing is changed, so no question about saving may appear, yet the reload is still
  // requested.
  std::string shown = Run("/SSecret", "3 \x1b\r");
  EXPECT_TRUE(Has(shown, "Instructions for use of the language editor:")) << shown;
  EXPECT_TRUE(Has(shown, "ESC=Exit, CTL-AllDefault, CTL-DefaultCurrent, CTL-Update or ENTER=EditCurrent: "));
  EXPECT_FALSE(Has(shown, "Save Changes"));
  LoadOnlineTable();
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(gOnlineTable.Entry[n].ReloadLanguage, 1) << n;
  EXPECT_EQ(gOnlineTable.Entry[9].ReloadLanguage, 0) << "beyond TOTNODES";
  EXPECT_NE(ReadFile("chat.log").find("    ++++ Sam Sysop edited Language File on 12-20-2026 at 10:00\r\n"),
            std::string::npos);
  // SetUp switched paging off, and the editor must hand it back that way.
  EXPECT_FALSE(gDoorOutput.PagingOn);
}

} // namespace
