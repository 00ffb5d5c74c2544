// The shared-directory check's records: the role record at its offsets, and what another run's bytes can put in
// front of the sysop (printable text only, whatever they held).
#include "exchange/shared_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SharedCheckRecords, RoleRecordHasItsFieldsAtTheirOffsets) {
  SharedCheckRun run;
  run.session = 0x1122334455667788ULL;
  run.joined = 0x0102030405060708ULL;
  run.pid = 0x00ABCDEF;
  run.host = "alpha";
  uint8_t rec[kRoleRecordSize];
  EncodeRoleRecord(run, rec);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec), 8), "NATCHK01");
  EXPECT_EQ(rec[8], 0x88);
  EXPECT_EQ(rec[15], 0x11);
  EXPECT_EQ(rec[16], 0xEF);
  EXPECT_EQ(rec[18], 0xAB);
  EXPECT_EQ(rec[19], 0x00);
  EXPECT_EQ(rec[24], 0x08);
  EXPECT_EQ(rec[31], 0x01);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + 32), 6), std::string("alpha\0", 6));
  for (size_t i = 96; i < kRoleRecordSize; ++i) EXPECT_EQ(rec[i], 0) << i;
  SharedCheckRun back;
  ASSERT_TRUE(DecodeRoleRecord(rec, sizeof rec, &back));
  EXPECT_EQ(back.session, run.session);
  EXPECT_EQ(back.joined, run.joined);
  EXPECT_EQ(back.pid, run.pid);
  EXPECT_EQ(back.host, "alpha");
}

TEST(SharedCheckRecords, BytesThatAreNoRoleRecordAreRefused) {
  SharedCheckRun run;
  run.session = run.joined = 7;
  uint8_t rec[kRoleRecordSize];
  EncodeRoleRecord(run, rec);
  SharedCheckRun back;
  EXPECT_FALSE(DecodeRoleRecord(rec, kRoleRecordSize - 1, &back)); // short: still being written
  rec[0] = 'X';
  EXPECT_FALSE(DecodeRoleRecord(rec, sizeof rec, &back));
  run.session = 0; // no session
  EncodeRoleRecord(run, rec);
  EXPECT_FALSE(DecodeRoleRecord(rec, sizeof rec, &back));
}

TEST(SharedCheckRecords, AnotherRunsTextsReachTheSysopAsPrintableAsciiOnly) {
  std::vector<uint8_t> rec(kSharedChecks * kVerdictSize, 0);
  rec[0] = kVerdictFailed;
  const char hostile[] =
      "\x1b]0;owned\x07 \x9b"
      "2J ok";
  memcpy(&rec[1], hostile, sizeof hostile - 1);
  rec[kVerdictSize] = 9; // no state a run writes
  memcpy(&rec[kVerdictSize + 1], "ignored", 7);
  rec[2 * kVerdictSize] = kVerdictHeld;
  memset(&rec[2 * kVerdictSize + 1], 'x', kVerdictSize - 1); // no NUL before the next record
  rec[3 * kVerdictSize] = kVerdictHeld;
  SharedCheckVerdict v[kSharedChecks];
  DecodeVerdicts(rec.data(), rec.size(), v);
  EXPECT_EQ(v[0].state, kVerdictFailed);
  EXPECT_EQ(v[0].reason, "?]0;owned? ?2J ok");
  EXPECT_EQ(v[1].state, kVerdictNone);
  EXPECT_EQ(v[1].reason, "");
  EXPECT_EQ(v[2].reason, std::string(kVerdictSize - 1, 'x'));
  EXPECT_EQ(v[3].reason, "");

  SharedCheckRun run;
  run.session = run.joined = 1;
  uint8_t role[kRoleRecordSize];
  EncodeRoleRecord(run, role);
  memcpy(role + 32, "\x1b[2Jhost\x01", 9);
  SharedCheckRun back;
  ASSERT_TRUE(DecodeRoleRecord(role, sizeof role, &back));
  EXPECT_EQ(back.host, "?[2Jhost?");
}

TEST(SharedCheckRecords, VerdictsGoThroughTheirRecordWhole) {
  SharedCheckVerdict out[kSharedChecks], in[kSharedChecks];
  for (int i = 0; i < kSharedChecks; ++i) {
    out[i].state = i % 2 ? kVerdictFailed : kVerdictHeld;
    out[i].reason = "check " + std::to_string(i) + std::string(300, 'r'); // longer than its room: cut
  }
  std::vector<uint8_t> rec(kSharedChecks * kVerdictSize);
  EncodeVerdicts(out, rec.data());
  DecodeVerdicts(rec.data(), rec.size(), in);
  for (int i = 0; i < kSharedChecks; ++i) {
    EXPECT_EQ(in[i].state, out[i].state);
    EXPECT_EQ(in[i].reason, out[i].reason.substr(0, kVerdictSize - 1));
  }
  DecodeVerdicts(rec.data(), kVerdictSize * 2, in); // cut short: the rest have no verdict
  EXPECT_EQ(in[1].state, kVerdictFailed);
  EXPECT_EQ(in[2].state, kVerdictNone);
}

TEST(SharedCheckRecords, EachRoundsRecordIsALineOfItsOwn) {
  std::string a = CheckRecordFor(0xABC, 0), b = CheckRecordFor(0xABC, 1), c = CheckRecordFor(0xABD, 0);
  EXPECT_EQ(a.size(), kCheckRecordSize);
  EXPECT_EQ(a.back(), '\n');
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
}

} // namespace
