// The real program's long options on a pseudo-terminal: --help and --version on standard output, an unknown
// option on standard error with exit code 2, and a first word of the old kind left to the session.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/pty_session.h"

namespace {

// Runs natter with the words, with one of its output streams sent to /dev/null ("2>" or ">"), so that the
// terminal shows only the other one.
std::string OnlyOneStream(const DoorDir& door, const std::string& words, const std::string& dropped, int& code) {
  PtySession run;
  EXPECT_TRUE(
      run.StartProgram(door.path, "/bin/sh",
                       {"-c", std::string("exec '") + NATTER_BINARY + "' " + words + " " + dropped + "/dev/null"}));
  code = run.WaitExit();
  return run.Raw();
}

// The switches the manual page's COMMAND LINE section lists: every ".B /X", ".BI /X" or ".BR /X" item.
std::set<std::string> ManualPageSwitches() {
  std::ifstream in(NATTER_MANUAL_PAGE);
  std::stringstream text;
  text << in.rdbuf();
  const std::string page = text.str();
  const size_t from = page.find(".SH COMMAND LINE"), to = page.find(".SH", from + 1);
  std::set<std::string> found;
  const std::string section = page.substr(from, to - from);
  const std::regex item("\\n\\.B[IR]? (/[A-Z?]+)");
  for (std::sregex_iterator i(section.begin(), section.end(), item), end; i != end; ++i) found.insert((*i)[1]);
  const std::regex also("\", \" (/[A-Z0-9]+)");
  for (std::sregex_iterator i(section.begin(), section.end(), also), end; i != end; ++i) found.insert((*i)[1]);
  return found;
}

TEST(GnuOptionsEndToEnd, HelpPrintsTheUsageOnStandardOutputWithinEightyColumns) {
  DoorDir door;
  int code = -1;
  const std::string out = OnlyOneStream(door, "--help", "2>", code);
  EXPECT_EQ(code, 0);
  for (const char* form : {"Usage: natter [node] [switches]", "natter --watch <node> [--sem <directory>]",
                           "natter --check-shared <directory> [--wait <seconds>]", "natter --link <file.CTL>",
                           "natter --help | --version"})
    EXPECT_NE(out.find(form), std::string::npos) << form << "\n" << out;
  const std::set<std::string> switches = ManualPageSwitches();
  EXPECT_GE(switches.size(), 10u) << "the manual page's switches were not found";
  for (const std::string& s : switches)
    EXPECT_TRUE(
        std::regex_search(out, std::regex("(\n  |, )" + std::regex_replace(s, std::regex("[?]"), "\\?") + "[ ,<]")))
        << s << " is in the manual page but not in the usage\n"
        << out;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_EQ(door.Read("natter.log"), "") << "no session was tried";
}

TEST(GnuOptionsEndToEnd, VersionPrintsTheProjectsVersion) {
  DoorDir door;
  int code = -1;
  const std::string out = OnlyOneStream(door, "--version", "2>", code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.rfind("natter " NATTER_VERSION "\r\n", 0), 0u) << out;
}

TEST(GnuOptionsEndToEnd, AnUnknownOptionIsNamedOnStandardErrorAndEndsWithTwo) {
  DoorDir door;
  for (const char* option : {"--x", "--HELP", "--", "--help=all"}) {
    int code = -1;
    const std::string err = OnlyOneStream(door, std::string("'") + option + "'", ">", code);
    EXPECT_EQ(code, 2) << option;
    EXPECT_EQ(err,
              std::string("natter: unknown option '") + option + "'\r\nTry 'natter --help' for more information.\r\n");
    EXPECT_EQ(OnlyOneStream(door, std::string("'") + option + "'", "2>", code), "") << "nothing on standard output";
  }
}

// Only a first word that begins with "--" is a long option: a node number or a switch first is a session, and
// the old help box of /? is still there.
TEST(GnuOptionsEndToEnd, TheOldFirstWordsKeepTheirMeaning) {
  DoorDir door;
  {
    PtySession node;
    ASSERT_TRUE(node.Start(door.path, {"3", "--help"}));
    EXPECT_TRUE(node.WaitFor("ERROR: Could not find Natter3.CTL.  - /? for more help.")) << node.Screen();
    EXPECT_EQ(node.WaitExit(), 0);
  }
  {
    PtySession node;
    ASSERT_TRUE(node.Start(door.path, {"/?"}));
    EXPECT_TRUE(node.WaitFor("Oakhollow Command Line Help Info")) << node.Screen();
    EXPECT_TRUE(node.WaitFor("/DEBUGLANG - Shows the language number")) << node.Screen();
    EXPECT_EQ(node.WaitExit(), 0);
    EXPECT_EQ(node.Raw().find("Usage: natter"), std::string::npos);
  }
}

} // namespace
