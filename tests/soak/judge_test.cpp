// The soak harness's verdict: which receivers are owed a line, what counts as lost, doubled, out of order or torn,
// how a caller's screen bytes become lines, and what a whole log line is. A harness that judges wrongly hides
// faults or reports false ones, so its rules are tested here on made-up runs.
#include "soak/judge.h"

#include <gtest/gtest.h>

namespace {

TEST(SoakLineText, OnlyWholeLinesParse) {
  int node = 0, seq = 0;
  std::string text = SoakLineText(7, 123);
  ASSERT_TRUE(ParseSoakLine(text, node, seq)) << text;
  EXPECT_EQ(node, 7);
  EXPECT_EQ(seq, 123);
  // Cut short anywhere, with something after it, or with the check of another line: not a whole line.
  for (size_t n = 1; n < text.size(); ++n) EXPECT_FALSE(ParseSoakLine(text.substr(0, n), node, seq)) << n;
  EXPECT_FALSE(ParseSoakLine(text + "x", node, seq));
  std::string other = SoakLineText(7, 124);
  EXPECT_FALSE(ParseSoakLine(text.substr(0, text.size() - 2) + other.substr(other.size() - 2), node, seq));
  EXPECT_FALSE(ParseSoakLine("L07-123-" + text.substr(text.size() - 2), node, seq)) << "one spelling per line";
  EXPECT_FALSE(ParseSoakLine(SoakLineText(256, 1), node, seq)) << "no such node";
}

TEST(SoakRecordLine, NameAndTextMustAgree) {
  int node = 0, seq = 0;
  EXPECT_EQ(ReadRecordLine(SoakCallerName(4) + "**>" + SoakLineText(4, 9), node, seq), RecordLine::Whole);
  EXPECT_EQ(node, 4);
  EXPECT_EQ(seq, 9);
  EXPECT_EQ(ReadRecordLine(SoakCallerName(5) + "**>" + SoakLineText(4, 9), node, seq), RecordLine::Torn);
  EXPECT_EQ(ReadRecordLine(SoakCallerName(4) + "**>" + SoakLineText(4, 9).substr(0, 5), node, seq), RecordLine::Torn);
  EXPECT_EQ(ReadRecordLine(SoakCallerName(4) + "**>", node, seq), RecordLine::Torn);
  // The caller's own typing echoed after the prompt, and announcements, are no records.
  EXPECT_EQ(ReadRecordLine(":" + SoakLineText(4, 9), node, seq), RecordLine::NotRecord);
  EXPECT_EQ(ReadRecordLine("*** Soak Node4 just entered Natter #2 ***", node, seq), RecordLine::NotRecord);
}

TEST(SoakScreenText, SequencesGoBackspacesTakeBackLinesEnd) {
  ScreenText screen;
  std::vector<std::string> lines;
  std::string plain;
  // The prompt, then an arriving line steps back over it, in colours, split across reads inside a sequence.
  screen.Feed("\x1b[0;36m:\x1b[0;37m\b\x1b[1", lines, plain);
  EXPECT_TRUE(lines.empty());
  screen.Feed(";33mSoak Node2**>\x1b[1;3", lines, plain);
  screen.Feed("3mL2-1-85\r\n\x1b[36m:", lines, plain);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Soak Node2**>L2-1-85");
  EXPECT_EQ(plain, ":\bSoak Node2**>L2-1-85\r\n:");
  // A form feed ends the line too; the unfinished prompt went with it, blank lines are not kept.
  screen.Feed("\f\r\n\r\nabc\nde", lines, plain);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], ":");
  EXPECT_EQ(lines[2], "abc");
}

SentLine Line(int node, int seq, int table, SoakMs sent, SoakMs confirmed) {
  return SentLine{node, seq, table, sent, confirmed, false};
}

struct OwedCase {
  const char* name;
  Stay stay; // of receiver 2; the line is node 1's first, at table 1, sent at 10000, its own copy at 10100
  bool owed;
};

class SoakOwedRule : public ::testing::TestWithParam<OwedCase> {};

// The window is 5000 ms, so once the sender showed its copy the receiver must stay 1000 ms more to be owed it.
TEST_P(SoakOwedRule, OwedOnlyToCallersSeatedThroughout) {
  const OwedCase& c = GetParam();
  std::vector<std::string> findings;
  std::vector<SentLine> lines{Line(1, 1, 1, 10000, 10100)};
  Figures f = JudgeDeliveries(lines, {c.stay}, {}, 0, 5000, findings);
  EXPECT_EQ(f.expected, c.owed ? 1 : 0);
  EXPECT_EQ(f.lost, c.owed ? 1 : 0);
  // Shown there, it is delivered when owed and extra when not; never a fault.
  f = JudgeDeliveries(lines, {c.stay}, {Shown{2, 1, 1, 10200}}, 0, 5000, findings);
  EXPECT_EQ(f.delivered, c.owed ? 1 : 0);
  EXPECT_EQ(f.extra, c.owed ? 0 : 1);
  EXPECT_EQ(f.lost + f.duplicated + f.outOfOrder + f.torn, 0);
}

INSTANTIATE_TEST_SUITE_P(Stays, SoakOwedRule,
                         ::testing::Values(OwedCase{"Throughout", Stay{2, 1, 0, 20000}, true},
                                           OwedCase{"SeatedJustBefore", Stay{2, 1, 9999, 11101}, true},
                                           OwedCase{"SeatedAtTheSend", Stay{2, 1, 10000, 20000}, false},
                                           OwedCase{"LeftBeforeItCouldShow", Stay{2, 1, 0, 11100}, false},
                                           OwedCase{"OtherTable", Stay{2, 3, 0, 20000}, false}),
                         [](const ::testing::TestParamInfo<OwedCase>& i) { return std::string(i.param.name); });

TEST(SoakJudge, UnconfirmedLinesWaitLongerAndDoubtfulOnesAreOwedToNobody) {
  std::vector<std::string> findings;
  SentLine never = Line(1, 1, 1, 10000, -1), doubtful = Line(1, 2, 1, 10000, -1);
  doubtful.inDoubt = true;
  EXPECT_EQ(DeliveryDeadline(never, 5000), 20000);
  Figures f = JudgeDeliveries({never, doubtful}, {Stay{2, 1, 0, 20001}, Stay{3, 1, 0, 19999}}, {}, 0, 5000, findings);
  EXPECT_EQ(f.expected, 1);
  EXPECT_EQ(f.lost, 1);
  EXPECT_EQ(f.inDoubt, 1);
  ASSERT_FALSE(findings.empty());
  EXPECT_NE(findings[0].find("never shown on node 2"), std::string::npos) << findings[0];
}

TEST(SoakJudge, DoublesOrderAndLinesNeverSent) {
  std::vector<std::string> findings;
  std::vector<SentLine> lines{Line(1, 1, 1, 1000, 1100), Line(1, 2, 1, 2000, 2100), Line(3, 1, 1, 2000, 2100)};
  std::vector<Stay> stays{Stay{2, 1, 0, 9000}};
  // Node 2 shows node 1's second line before its first, node 3's line twice, and a line nobody sent.
  std::vector<Shown> shown{Shown{2, 1, 2, 2200}, Shown{2, 3, 1, 2200}, Shown{2, 1, 1, 2300}, Shown{2, 3, 1, 2400},
                           Shown{2, 1, 7, 2500}};
  Figures f = JudgeDeliveries(lines, stays, shown, 2, 5000, findings);
  EXPECT_EQ(f.expected, 3);
  EXPECT_EQ(f.delivered, 3);
  EXPECT_EQ(f.outOfOrder, 1);
  EXPECT_EQ(f.duplicated, 1);
  EXPECT_EQ(f.torn, 3) << "two torn screen lines and the line never sent";
  // The same lines on another receiver, in order, count for that receiver alone.
  f = JudgeDeliveries(lines, stays, {Shown{4, 1, 1, 1200}, Shown{4, 1, 2, 2200}, Shown{2, 1, 1, 1200}}, 0, 5000,
                      findings);
  EXPECT_EQ(f.outOfOrder + f.duplicated, 0);
  EXPECT_EQ(f.lost, 2);
  EXPECT_EQ(f.extra, 2);
}

TEST(SoakLog, EveryLineOnceInOrderAndWhole) {
  std::vector<std::string> findings;
  std::vector<SentLine> lines{Line(1, 1, 1, 0, 1), Line(1, 2, 1, 0, 1), Line(2, 1, 1, 0, 1), Line(2, 2, 1, 0, 1)};
  lines[3].inDoubt = true;
  std::string sessions = "[" + std::string(72, '-') +
                         "]\r\n    ----Soak Node1 entered Natter on 12-20-2026 at 09:05\r\n"
                         "    ----Soak Node1 exited Natter on 12-20-2026 at 09:06\r\n"
                         "    ####User dropped carrier!\r\n"
                         "    ----Soak Node3 left Natter without a word (node 3) on 12-20-2026 at 09:07\r\n"
                         "    ####Node 4 is held by another process: waiting up to 10 seconds for it to give the node "
                         "up\r\n"
                         "    ####Node 4 stayed held by another process for 10 seconds: this session ends without "
                         "joining\r\n";
  std::string l11 = SoakLineText(1, 1) + "\r\n", l12 = SoakLineText(1, 2) + "\r\n", l21 = SoakLineText(2, 1) + "\r\n";
  LogFigures f = JudgeLog(sessions + l11 + l21 + l12, lines, findings);
  EXPECT_EQ(f.expected, 3) << "the line in doubt is owed to nobody";
  EXPECT_EQ(f.logged, 3);
  EXPECT_EQ(f.lost + f.duplicated + f.outOfOrder + f.broken, 0) << (findings.empty() ? "" : findings.front());

  f = JudgeLog(l12 + l11 + l11, lines, findings);
  EXPECT_EQ(f.outOfOrder, 1);
  EXPECT_EQ(f.duplicated, 1);
  EXPECT_EQ(f.lost, 1);
  // A line cut by a killed writer and ended by the next one, a last line without its CR LF, a session line with a
  // cut date, and a chat line nobody sent are not whole.
  f = JudgeLog(SoakLineText(1, 1).substr(0, 4) + "\r\n" +
                   "    ----Soak Node1 exited Natter on 12-20-2026 at 09:" + "\r\n" + SoakLineText(9, 9) + "\r\n" +
                   l11 + l21 + "    ----Soak Node3 left Natter without a word (node 4) on 12-20-2026 at 09:07\r\n" +
                   "    ####Node  is held by another process: waiting up to 10 seconds for it to give the node up\r\n" +
                   l12.substr(0, 5),
               lines, findings);
  EXPECT_EQ(f.broken, 6) << "a dead node's line naming another node is not whole either";
  EXPECT_EQ(f.logged, 2);
}

// Node 1 and 3 on one machine, 2 and 4 on the other. Only timed lines count, from their Enter to each receiver's
// first showing; the sender's own copy and a later double are no deliveries.
TEST(SoakLatency, SplitByMachineFromTheEnterToTheFirstShowing) {
  std::vector<SentLine> lines{Line(1, 1, 1, 1000, 1010), Line(1, 2, 1, 2000, -1), Line(2, 1, 1, 3000, 3010)};
  lines[0].timed = lines[2].timed = true;
  std::vector<int> machineOf{0, 0, 1, 0, 1};
  std::vector<Shown> shown{Shown{1, 1, 1, 1010}, Shown{3, 1, 1, 1030}, Shown{2, 1, 1, 1250},
                           Shown{2, 1, 1, 1900}, Shown{4, 1, 1, 1400}, Shown{3, 1, 2, 2001},
                           Shown{4, 2, 1, 3020}, Shown{1, 2, 1, 3300}, Shown{9, 2, 1, 3500}};
  LatencyFigures f = JudgeLatency(lines, shown, machineOf);
  EXPECT_EQ(f.sameMachine.count, 2) << "node 3 of node 1's line, node 4 of node 2's";
  EXPECT_EQ(f.sameMachine.max, 30);
  EXPECT_EQ(f.acrossMachines.count, 4);
  EXPECT_EQ(f.acrossMachines.median, 300) << "250 and 400 to machine 1, 300 and 500 to machine 0 (node 9, past the "
                                             "map, is on machine 0)";
  EXPECT_EQ(f.acrossMachines.max, 500);
}

TEST(SoakLatency, PercentilesByNearestRank) {
  std::vector<SentLine> lines;
  std::vector<Shown> shown;
  for (int seq = 1; seq <= 200; ++seq) {
    lines.push_back(Line(1, seq, 1, 0, 1));
    lines.back().timed = true;
    shown.push_back(Shown{2, 1, seq, seq});
  }
  LatencyFigures f = JudgeLatency(lines, shown, {});
  EXPECT_EQ(f.acrossMachines.count, 0);
  EXPECT_EQ(f.sameMachine.count, 200);
  EXPECT_EQ(f.sameMachine.median, 100);
  EXPECT_EQ(f.sameMachine.p99, 198);
  EXPECT_EQ(f.sameMachine.max, 200);
  EXPECT_EQ(JudgeLatency(lines, {}, {}).sameMachine.count, 0);
}

} // namespace
