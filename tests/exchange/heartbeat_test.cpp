// Heartbeats: the record's bytes, and the verdict on a node whose token is free, judged by changes of its beat in
// the reader's own time.
#include "exchange/heartbeat.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(HeartbeatRecord, FieldsSitAtTheirOffsetsLittleEndianAndTheMachineIdIsCut) {
  Heartbeat h;
  h.Beat = 0x04030201;
  h.Process = 0x0000BEEF;
  h.Time = 0x0000000167890ABCLL;
  h.Machine = std::string(50, 'm'); // past the 47 bytes a record holds
  uint8_t out[kHeartbeatRecordSize];
  EncodeHeartbeat(h, out);
  const std::vector<uint8_t> head(out, out + 17);
  EXPECT_EQ(head, (std::vector<uint8_t>{1, 2, 3, 4, 0xEF, 0xBE, 0, 0, 0xBC, 0x0A, 0x89, 0x67, 1, 0, 0, 0, 47}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 17), 47), std::string(47, 'm'));
  const Heartbeat back = DecodeHeartbeat(out);
  EXPECT_EQ(back.Beat, h.Beat);
  EXPECT_EQ(back.Process, h.Process);
  EXPECT_EQ(back.Time, h.Time);
  EXPECT_EQ(back.Machine, std::string(47, 'm'));
}

TEST(HeartbeatRecord, AnyBytesDecodeAndALengthPastTheFieldIsCut) {
  uint8_t in[kHeartbeatRecordSize];
  for (uint32_t i = 0; i < kHeartbeatRecordSize; ++i) in[i] = 0xFF;
  const Heartbeat h = DecodeHeartbeat(in);
  EXPECT_EQ(h.Beat, 0xFFFFFFFFu);
  EXPECT_EQ(h.Machine.size(), kMachineIdLength);
}

// One reading of another node's record: the reader's clock and what the record held.
struct Look {
  uint64_t atMs;
  uint32_t beat;
  uint32_t process = 7;
  const char* machine = "beta";
};

struct JudgeCase {
  const char* name;
  std::vector<Look> looks;
  BeatVerdict last; // the verdict on the last look
};

class JudgeHeartbeatTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeHeartbeatTest, VerdictOnTheLastLook) {
  BeatWatch watch;
  BeatVerdict verdict = BeatVerdict::Watching;
  for (const Look& l : GetParam().looks) {
    Heartbeat h;
    h.Beat = l.beat;
    h.Process = l.process;
    h.Machine = l.machine;
    verdict = JudgeHeartbeat(watch, h, "alpha", l.atMs);
  }
  EXPECT_EQ(static_cast<int>(verdict), static_cast<int>(GetParam().last));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeHeartbeatTest,
    ::testing::Values(
        JudgeCase{"NoSessionStopped", {{1000, 0}}, BeatVerdict::Stopped},
        JudgeCase{"ThisMachinesSessionIsLeftToItsToken", {{1000, 5, 7, "alpha"}}, BeatVerdict::Stopped},
        JudgeCase{"NoMachineIsNoSessionToWaitFor", {{1000, 5, 7, ""}}, BeatVerdict::Stopped},
        JudgeCase{"FirstSightIsNotJudgedYet", {{1000, 5}}, BeatVerdict::Watching},
        JudgeCase{"OneChangeMayBeACacheCatchingUp", {{1000, 5}, {2000, 6}}, BeatVerdict::Watching},
        JudgeCase{"TwoChangesAreALiveSession", {{1000, 5}, {2000, 6}, {3000, 7}}, BeatVerdict::Beating},
        JudgeCase{"UnchangedJustShortOfTheLimitIsStillWatched", {{1000, 5}, {3999, 5}}, BeatVerdict::Watching},
        JudgeCase{"UnchangedForTheLimitHasStopped", {{1000, 5}, {4000, 5}}, BeatVerdict::Stopped},
        JudgeCase{"ACatchUpThenSilenceHasStopped", {{1000, 5}, {1500, 9}, {3000, 9}, {4500, 9}}, BeatVerdict::Stopped},
        JudgeCase{"ANewSessionOnTheNodeIsWatchedAfresh", {{1000, 5}, {2000, 6}, {3000, 1, 8}}, BeatVerdict::Watching},
        JudgeCase{"ABeatingSessionThatStopsIsStoppedInTime",
                  {{1000, 5}, {2000, 6}, {3000, 7}, {6000, 7}},
                  BeatVerdict::Stopped},
        JudgeCase{"TheCountGoingRoundIsAChange", {{1000, 0xFFFFFFFF}, {2000, 1}, {3000, 2}}, BeatVerdict::Beating}),
    [](const ::testing::TestParamInfo<JudgeCase>& p) { return std::string(p.param.name); });

} // namespace
