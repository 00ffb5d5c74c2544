// IRC protocol lines: what the reader makes of well-formed and broken lines, what the writer puts out, nick rules.
#include "irc/message.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
  const char* name;
  std::string line;
  bool ok;
  std::string prefix, command;
  std::vector<std::string> params;
};

std::string ParseCaseName(const ::testing::TestParamInfo<ParseCase>& param) {
  std::string n = param.param.name;
  std::erase(n, ' ');
  return n;
}

class ParseIrcLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIrcLineTest, ReadsTheLine) {
  const ParseCase& c = GetParam();
  IrcMessage m;
  ASSERT_EQ(ParseIrcLine(c.line, &m), c.ok);
  if (!c.ok) return;
  EXPECT_EQ(m.Prefix, c.prefix);
  EXPECT_EQ(m.Command, c.command);
  EXPECT_EQ(m.Params, c.params);
}

std::string Words(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += " p" + std::to_string(i);
  return s;
}
std::vector<std::string> WordList(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("p" + std::to_string(i));
  return v;
}
std::vector<std::string> FifteenOfSixteen() {
  std::vector<std::string> v = WordList(1, 14);
  v.push_back("p15 p16");
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Irc, ParseIrcLineTest,
    ::testing::Values(
        ParseCase{"PrefixCommandAndTrailing",
                  ":nick!u@h PRIVMSG #bbs :hello there\r\n",
                  true,
                  "nick!u@h",
                  "PRIVMSG",
                  {"#bbs", "hello there"}},
        ParseCase{"NoParameters", "QUIT", true, "", "QUIT", {}},
        ParseCase{"LowerCaseCommandIsRaised", "ping :x\n", true, "", "PING", {"x"}},
        ParseCase{"NumericWithMiddles",
                  ":srv 353 me = #bbs :@op +v plain",
                  true,
                  "srv",
                  "353",
                  {"me", "=", "#bbs", "@op +v plain"}},
        ParseCase{"TagsAreSkipped",
                  "@time=2023-01-01T00:00:00Z;msgid=x :n!u@h PRIVMSG #c :hi",
                  true,
                  "n!u@h",
                  "PRIVMSG",
                  {"#c", "hi"}},
        ParseCase{"EmptyTrailing", "PRIVMSG #c :", true, "", "PRIVMSG", {"#c", ""}},
        ParseCase{"TrailingKeepsColonsAndBlanks", "PRIVMSG #c :: a  b :", true, "", "PRIVMSG", {"#c", ": a  b :"}},
        ParseCase{"ExtraBlanksBetweenAndAfter", "MODE  #c   +o  x  ", true, "", "MODE", {"#c", "+o", "x"}},
        ParseCase{"FifteenParameters", "CMD" + Words(15), true, "", "CMD", WordList(1, 15)},
        ParseCase{"PastTheFourteenthTheRestIsOne", "CMD" + Words(16), true, "", "CMD", FifteenOfSixteen()},
        ParseCase{"Only CR LF", "\r\n", false, "", "", {}},
        ParseCase{"PrefixWithoutCommand", ":server.example", false, "", "", {}},
        ParseCase{"EmptyPrefix", ": PING x", false, "", "", {}},
        ParseCase{"TagsWithoutCommand", "@a=b", false, "", "", {}},
        ParseCase{"CommandOfMixedCharacters", "PR1VMSG #c :x", false, "", "", {}},
        ParseCase{"NumericOfFourDigits", "1234 x", false, "", "", {}},
        ParseCase{"EmbeddedNul", std::string("PRIVMSG #c :a\0b", 15), false, "", "", {}},
        ParseCase{"EmbeddedCarriageReturn", "PRIVMSG #c :a\rb", false, "", "", {}},
        ParseCase{"LongestLineIsRead",
                  "PRIVMSG #c :" + std::string(498, 'x') + "\r\n",
                  true,
                  "",
                  "PRIVMSG",
                  {"#c", std::string(498, 'x')}},
        ParseCase{"OverlongLine", "PRIVMSG #c :" + std::string(499, 'x'), false, "", "", {}},
        ParseCase{"LongTagsDoNotCount",
                  "@" + std::string(4000, 't') + " PING :" + std::string(400, 'x'),
                  true,
                  "",
                  "PING",
                  {std::string(400, 'x')}},
        ParseCase{"OverlongTags", "@" + std::string(8191, 't') + " PING x", false, "", "", {}}),
    ParseCaseName);

TEST(IrcLine, ColonOnlyWhereTheLastParameterNeedsIt) {
  EXPECT_EQ(IrcLine("NICK", {"Natter"}), "NICK Natter\r\n");
  EXPECT_EQ(IrcLine("PRIVMSG", {"#bbs", "hello there"}), "PRIVMSG #bbs :hello there\r\n");
  EXPECT_EQ(IrcLine("PRIVMSG", {"#bbs", ":)"}), "PRIVMSG #bbs ::)\r\n");
  EXPECT_EQ(IrcLine("PRIVMSG", {"#bbs", ""}), "PRIVMSG #bbs :\r\n");
  EXPECT_EQ(IrcLine("QUIT", {}), "QUIT\r\n");
}

TEST(IrcLine, LineBreaksAndNulCannotStartAnotherCommand) {
  const std::string line = IrcLine("PRIVMSG", {"#bbs", std::string("hi\r\nQUIT :x\0y", 13)});
  EXPECT_EQ(line, "PRIVMSG #bbs :hi  QUIT :x y\r\n");
  IrcMessage m;
  ASSERT_TRUE(ParseIrcLine(line, &m));
  EXPECT_EQ(m.Params.size(), 2u);
  // A middle parameter is one word.
  EXPECT_EQ(IrcLine("JOIN", {"#a b", "key"}), "JOIN #a key\r\n");
}

TEST(IrcLine, LongLastParameterIsCutWithinTheLimitBetweenCharacters) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "\xC3\xA9"; // é, two bytes each
  const std::string line = IrcLine("PRIVMSG", {"#bbs", text});
  EXPECT_LE(line.size(), kIrcLineMax);
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
  IrcMessage m;
  ASSERT_TRUE(ParseIrcLine(line, &m));
  const std::string& kept = m.Params[1];
  EXPECT_EQ(kept.size() % 2, 0u) << "a character was cut in two";
  EXPECT_EQ(kept, text.substr(0, kept.size()));
  EXPECT_GE(line.size(), kIrcLineMax - 1);
}

TEST(Nicks, PrefixAndRfc1459CaseMapping) {
  EXPECT_EQ(NickOfPrefix("Joe!~joe@host.example"), "Joe");
  EXPECT_EQ(NickOfPrefix("Joe@host"), "Joe");
  EXPECT_EQ(NickOfPrefix("irc.example.net"), "irc.example.net");
  EXPECT_TRUE(SameNick("Natter[XYZ]", "natter{xyz}"));
  EXPECT_TRUE(SameNick("a\\b~", "A|B^"));
  EXPECT_FALSE(SameNick("Natter", "Natter_"));
  EXPECT_FALSE(SameNick("abc", "abd"));
}

} // namespace
