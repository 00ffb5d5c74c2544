// natter --check-shared: two real runs at once on one directory, on a directory seen through two mounts that keep
// their locks apart, with the partner missing, with files left by a killed run, and with bad command lines.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "e2e/pty_session.h"
#include "support/bind_mount.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChecks = 6;
constexpr int kRunMs = 60000;

// What a run printed, without the terminal's carriage returns.
std::string Output(const PtySession& run) {
  std::string out;
  for (char c : run.Raw())
    if (c != '\r') out += c;
  return out;
}

int LinesStartingWith(const std::string& text, const std::string& start) {
  int n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(start, 0) == 0) ++n;
  return n;
}

// The files in a directory, by name.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Starts the two runs, the second once the first waits, and lets both end.
void RunPair(const DoorDir& door, PtySession& first, PtySession& second, const std::string& dirA,
             const std::string& dirB, int* codeA, int* codeB) {
  ASSERT_TRUE(first.Start(door.path, {"--check-shared", dirA}));
  ASSERT_TRUE(first.WaitFor("this is the first run")) << Output(first);
  ASSERT_TRUE(second.Start(door.path, {"--check-shared", dirB}));
  *codeB = second.WaitExit(kRunMs);
  *codeA = first.WaitExit(kRunMs);
}

TEST(CheckSharedE2e, TwoRunsOnOneLocalDirectoryHoldEveryCheckAndLeaveTheNodesFilesAlone) {
  DoorDir door;
  std::string sem = door.path + "sem";
  door.Write("sem/Natter.onl", std::string(15360, 'x'));
  door.Write("sem/Natter.1", "records of node 1");
  PtySession a, b;
  int codeA = -1, codeB = -1;
  RunPair(door, a, b, sem, sem, &codeA, &codeB);
  for (PtySession* run : {&a, &b}) {
    std::string out = Output(*run);
    EXPECT_EQ(LinesStartingWith(out, "ok      "), kChecks) << out;
    EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
    EXPECT_NE(out.find("all 6 checks hold"), std::string::npos) << out;
  }
  EXPECT_EQ(codeA, 0) << Output(a);
  EXPECT_EQ(codeB, 0) << Output(b);
  EXPECT_NE(Output(b).find("this is the second run"), std::string::npos) << Output(b);
  // Nothing of the check is left, and the nodes' files are as they were.
  EXPECT_EQ(FilesIn(sem), (std::vector<std::string>{"Natter.1", "Natter.onl"}));
  EXPECT_EQ(door.Read("sem/Natter.onl"), std::string(15360, 'x'));
  EXPECT_EQ(door.Read("sem/Natter.1"), "records of node 1");
}

TEST(CheckSharedE2e, LocksKeptApartByTwoMountsFailTheLockAndKilledHolderChecks) {
  // Two bindfs mounts of one directory: the same files, but each mount keeps its own locks, as sshfs does between
  // machines.
  if (const std::string why = BindMountsUnavailable(); !why.empty()) GTEST_SKIP() << why;
  DoorDir door;
  const std::string source = door.path + "shared", one = door.path + "one", two = door.path + "two";
  fs::create_directory(source);
  BindMount mountOne, mountTwo;
  if (!mountOne.Mount(source, one)) GTEST_SKIP() << mountOne.why;
  if (!mountTwo.Mount(source, two)) GTEST_SKIP() << mountTwo.why;
  PtySession a, b;
  int codeA = -1, codeB = -1;
  RunPair(door, a, b, one, two, &codeA, &codeB);
  for (PtySession* run : {&a, &b}) {
    std::string out = Output(*run);
    for (const char* line : {"FAILED  a lock held by the first run is refused to the second: the second run was given "
                             "an exclusive lock",
                             "FAILED  a lock held by the second run is refused to the first",
                             "FAILED  the lock of a holder killed beside the first run is freed for the second: the "
                             "holder's lock was never refused",
                             "FAILED  the lock of a holder killed beside the second run is freed for the first"})
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("checks FAILED: nodes on the two machines must not share"), std::string::npos) << out;
  }
  EXPECT_EQ(codeA, 1) << Output(a);
  EXPECT_EQ(codeB, 1) << Output(b);
  EXPECT_TRUE(FilesIn(source).empty());
}

TEST(CheckSharedE2e, APartnerThatNeverComesEndsTheWaitWithAClearMessage) {
  DoorDir door;
  std::string sem = door.path + "sem";
  PtySession alone;
  ASSERT_TRUE(alone.Start(door.path, {"--check-shared", sem, "--wait", "1"}));
  EXPECT_EQ(alone.WaitExit(kRunMs), 1);
  EXPECT_NE(Output(alone).find("cannot check " + sem +
                               ": no second run came within 1 s: start natter "
                               "--check-shared with this directory on the other machine"),
            std::string::npos)
      << Output(alone);
  EXPECT_TRUE(FilesIn(sem).empty());
}

TEST(CheckSharedE2e, FilesLeftByAKilledRunDoNotStopTheNextCheck) {
  DoorDir door;
  std::string sem = door.path + "sem";
  PtySession killed;
  ASSERT_TRUE(killed.Start(door.path, {"--check-shared", sem}));
  ASSERT_TRUE(killed.WaitFor("this is the first run")) << Output(killed);
  killed.Signal(SIGKILL);
  killed.WaitExit();
  ASSERT_TRUE(fs::exists(sem + "/NatterChk.1st"));
  // The next run joins the dead one as second, gets no answer, clears its files and becomes the first.
  PtySession a, b;
  ASSERT_TRUE(a.Start(door.path, {"--check-shared", sem}));
  ASSERT_TRUE(a.WaitFor("this is the first run", 15000)) << Output(a);
  EXPECT_NE(Output(a).find("are left from a check that no longer runs: removed"), std::string::npos) << Output(a);
  ASSERT_TRUE(b.Start(door.path, {"--check-shared", sem}));
  EXPECT_EQ(b.WaitExit(kRunMs), 0) << Output(b);
  EXPECT_EQ(a.WaitExit(kRunMs), 0) << Output(a);
  EXPECT_TRUE(FilesIn(sem).empty());
}

TEST(CheckSharedE2e, AMissingOrUnwritableDirectoryIsNamed) {
  DoorDir door;
  door.Write("plain", "a file");
  fs::create_directory(door.path + "locked");
  chmod((door.path + "locked").c_str(), 0555);
  struct Case {
    std::string dir, says;
  } cases[] = {
      {door.path + "absent", door.path + "absent: no such directory"},
      {door.path + "plain", door.path + "plain is not a directory"},
      {door.path + "locked", "cannot check " + door.path +
                                 "locked: cannot create files in the directory "
                                 "(Permission denied)"},
  };
  for (const Case& c : cases) {
    PtySession run;
    run.obeyFileModes = true;
    ASSERT_TRUE(run.Start(door.path, {"--check-shared", c.dir, "--wait", "1"}));
    EXPECT_EQ(run.WaitExit(), 1) << c.dir;
    EXPECT_NE(Output(run).find(c.says), std::string::npos) << Output(run);
  }
  EXPECT_TRUE(FilesIn(door.path + "locked").empty());
}

TEST(CheckSharedE2e, AWrongCommandLineShowsTheUsage) {
  DoorDir door;
  std::string sem = door.path + "sem";
  const std::vector<std::string> lines[] = {
      {"--check-shared"},
      {"--check-shared", sem, "--wait"},
      {"--check-shared", sem, "--wait", "soon"},
      {"--check-shared", sem, "--wait", "0"},
      {"--check-shared", sem, "/L"},
  };
  for (const auto& words : lines) {
    PtySession run;
    ASSERT_TRUE(run.Start(door.path, words));
    EXPECT_EQ(run.WaitExit(), 2) << words.size();
    EXPECT_NE(Output(run).find("usage: natter --check-shared <directory> [--wait <seconds>]"), std::string::npos)
        << Output(run);
  }
  EXPECT_TRUE(FilesIn(sem).empty());
}

} // namespace
