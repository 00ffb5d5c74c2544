// Faults of the semaphore directory with real processes: the directory removed while nodes chat, a join in a
// directory where nothing can be created, a table that is a directory, and a message file another process keeps
// locked while a private message is sent to it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/pty_session.h"
#include "exchange/messages.h"
#include "platform/files.h"

namespace {

// Configuration files for nodes 1..count sharing "sem", the activity log outside it.
void WriteNodesLoggingOutside(const DoorDir& door, int count) {
  for (int n = 1; n <= count; ++n)
    door.Write("Natter" + std::to_string(n) + ".CTL",
               "SEMAPHORE sem\r\nTOTNODES " + std::to_string(count) + "\r\nLOG chat.log\r\nLOGLEVEL 1\r\n");
}

// Removes the directory, again while a node re-creates a file in it between the removal of its files and its own.
void RemoveDirectory(const std::string& path) {
  for (int i = 0; i < 100 && std::filesystem::exists(path); ++i) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ASSERT_FALSE(std::filesystem::exists(path));
}

TEST(SharedDirEndToEnd, TheSemaphoreDirectoryRemovedWhileNodesChatEndsEveryNodeWithAFileError) {
  DoorDir door;
  WriteNodesLoggingOutside(door, 2);
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  ASSERT_TRUE(one.WaitFor("*** Bob Jones just entered Natter #1 ***")) << one.Screen();
  RemoveDirectory(door.path + "sem");
  one.Send("anyone there?\r");
  EXPECT_EQ(one.WaitExit(), 9);
  EXPECT_NE(one.ScreenBeforeLeaving().find("A File Error has Occurred in Natter"), std::string::npos)
      << one.ScreenBeforeLeaving();
  // Bob sent nothing: his node finds out by itself that nothing can reach it any more.
  EXPECT_EQ(two.WaitExit(15000), 9);
  EXPECT_NE(two.ScreenBeforeLeaving().find("A File Error has Occurred in Natter"), std::string::npos)
      << two.ScreenBeforeLeaving();
  const std::string log = door.Read("chat.log");
  EXPECT_NE(log.find("####Node 1 ended by File Error 3: open sem\\Natter.1"), std::string::npos) << log;
  EXPECT_NE(log.find("####Node 2 ended by File Error 3: open sem\\Natter.2"), std::string::npos) << log;
  EXPECT_EQ(log.find("stayed locked"), std::string::npos) << log;
  for (int n : {1, 2}) {
    const std::string report = door.Read("Natter" + std::to_string(n) + ".err");
    EXPECT_NE(report.find("Address = open sem\\Natter." + std::to_string(n)), std::string::npos) << report;
  }
}

TEST(SharedDirEndToEnd, AJoinInAReadOnlySemaphoreDirectoryTellsTheCallerThenEndsWithAFileError) {
  DoorDir door;
  WriteNodesLoggingOutside(door, 2);
  ASSERT_EQ(chmod((door.path + "sem").c_str(), 0555), 0);
  PtySession one;
  one.obeyFileModes = true;
  ASSERT_TRUE(one.Start(door.path, {"1", "/L"}));
  ASSERT_TRUE(one.WaitFor("Please enter your name below")) << one.Screen();
  const auto typed = std::chrono::steady_clock::now();
  one.Send("Alice Smith\r");
  EXPECT_TRUE(one.WaitFor("Natter is waiting for its shared files", 5000)) << one.Screen();
  EXPECT_EQ(one.WaitExit(20000), 9);
  EXPECT_NE(one.ScreenBeforeLeaving().find("A File Error has Occurred in Natter"), std::string::npos)
      << one.ScreenBeforeLeaving();
  EXPECT_LT(std::chrono::steady_clock::now() - typed, std::chrono::seconds(20)) << "the wait is bounded";
  EXPECT_EQ(one.Raw().find("To which table may we seat you?"), std::string::npos);
  const std::string report = door.Read("Natter1.err");
  EXPECT_NE(report.find("Code = 5"), std::string::npos) << report;
  EXPECT_NE(report.find("Address = create sem\\Natter.1"), std::string::npos) << report;
  const std::string log = door.Read("chat.log");
  EXPECT_NE(log.find("####Node 1 waits for sem\\Natter.1, which cannot be created"), std::string::npos) << log;
  EXPECT_NE(log.find("####Node 1 ended by File Error 5: create sem\\Natter.1"), std::string::npos) << log;
  chmod((door.path + "sem").c_str(), 0755);
}

TEST(SharedDirEndToEnd, ATableThatIsADirectoryLeavesTheNodeOnItsOwnCopy) {
  DoorDir door;
  WriteNodesLoggingOutside(door, 2);
  std::filesystem::create_directory(door.path + "sem/Natter.onl");
  PtySession one;
  EnterLocal(one, door, 1, "Alice Smith");
  one.Send("alone here\r");
  EXPECT_TRUE(one.WaitFor("Alice Smith**>alone here")) << one.Screen();
  const std::string log = door.Read("chat.log");
  EXPECT_NE(log.find("####Node 1 runs on its own copy of the online table: sem\\Natter.onl cannot be opened"),
            std::string::npos)
      << log;
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
  EXPECT_NE(one.ScreenBeforeLeaving().find("Normal Termination of Natter"), std::string::npos)
      << one.ScreenBeforeLeaving();
}

TEST(SharedDirEndToEnd, APrivateMessageToANodeWhoseFileStaysLockedIsNotReportedSent) {
  DoorDir door;
  WriteNodesLoggingOutside(door, 2);
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  ASSERT_TRUE(one.WaitFor("*** Bob Jones just entered Natter #1 ***")) << one.Screen();
  // Another program holds the records lock of Bob's file, as a stuck node would.
  DosFile stuck;
  ASSERT_EQ(FileOpen(stuck, door.path + "sem/Natter.2", kModeDenyNone), kDosOk);
  ASSERT_EQ(FileLock(stuck, kMessageRecordsLock, 1, true), kDosOk);
  one.Send("/P2 are you there?\r");
  EXPECT_TRUE(one.WaitFor("Private Message NOT Sent: node 2 could not take it")) << one.Screen();
  EXPECT_EQ(one.Raw().find("Private Message Sent"), std::string::npos) << one.Screen();
  EXPECT_NE(door.Read("chat.log").find("####Node 2 missed a message: its message file stayed locked"),
            std::string::npos);
  FileClose(stuck);
  one.Send("/P2 now?\r");
  EXPECT_TRUE(one.WaitFor("Private Message Sent")) << one.Screen();
  EXPECT_TRUE(two.WaitFor("Alice Smith**> now?")) << two.Screen();
  EXPECT_EQ(two.Raw().find("are you there?"), std::string::npos) << two.Screen();
  one.Send("/q\r");
  two.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
  EXPECT_EQ(two.WaitExit(), 0);
}

} // namespace
