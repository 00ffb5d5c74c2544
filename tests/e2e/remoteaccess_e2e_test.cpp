// A RemoteAccess system: two nodes in the chat and a third caller on the BBS outside it, with real processes
// sharing real files: the who's-on list, an online message to the caller outside, and one dropped for a chatter.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "e2e/pty_session.h"
#include "pc/console.h"
#include "support/useron_records.h"

namespace {

// Nodes 1 and 2 run as real sessions while node 3 exists only as a configuration file and a record
// in USERON.BBS. Whatever passes between the chat and the BBS therefore goes through files: the
// who's-on list is read from bbs, the messages go through sem/node3.ra and sem/node2.ra.
TEST(RemoteAccessEndToEnd, WhosOnPrivateMessageAndOnlineMessagesBetweenTheChatAndTheBbs) {
  DoorDir door;
  for (int n = 1; n <= 3; ++n)
    door.Write("Natter" + std::to_string(n) + ".CTL",
               "BBSTYPE RA200\r\nSEMAPHORE sem\r\nTOTNODES 3\r\nMAINBBSPATH bbs\r\n");
  std::filesystem::create_directory(door.path + "bbs");
  // RemoteAccess lists Alice on node 1, nobody on node 2 (the sysop's local logon) and Carol on node 3.
  door.Write("bbs/USERON.BBS", UseronRecordBytes("Alice Smith", "Ali", "Springfield", 3, 0) + EmptyUseronRecord() +
                                   UseronRecordBytes("Carol Jones", "CJ", "Shelbyville", 1, 0));
  PtySession one, two;
  EnterLocal(one, door, 1, "Alice Smith");
  EnterLocal(two, door, 2, "Bob Jones");
  // Alice's node must have seen Bob's join before she asks for the list, or his row might still
  // lack the chat status.
  ASSERT_TRUE(one.WaitFor("*** Bob Jones just entered Natter #1 ***")) << one.Screen();

  one.Send("/W\r");
  // Only node 3, the last of the three, has this activity, so once it shows, the rows checked
  // below should be drawn as well.
  ASSERT_TRUE(one.WaitFor("Grabbing Files")) << one.Screen();
  EXPECT_GT(RowWith(one, "Node  Name/Handle                       Location               Status"), 0) << one.Screen();
  // The padding fixes the columns: 6 characters of node number, 11 of name and 23 spaces make 40,
  // so the location starts in column 41; its 11 characters and 12 spaces put the status in column
  // 64.
  EXPECT_GT(
      RowWith(one, "  1   Alice Smith" + std::string(23, ' ') + "Springfield" + std::string(12, ' ') + "In Natter #1"),
      0)
      << one.Screen();
  // The record of node 2 is empty, so the name Bob Jones can only come from the chat itself. His
  // name is two characters shorter than Alice's, hence 25 spaces instead of 23.
  EXPECT_GT(
      RowWith(one, "  2   Bob Jones" + std::string(25, ' ') + "Local Logon" + std::string(12, ' ') + "In Natter #1"), 0)
      << one.Screen();
  int carol = RowWith(
      one, "  3   Carol Jones" + std::string(23, ' ') + "Shelbyville" + std::string(12, ' ') + "Grabbing Files");
  // RowWith gives 0 when no row matches, and the colour checks need a real row, so the test stops
  // here without one.
  ASSERT_GT(carol, 0) << one.Screen();
  EXPECT_EQ(one.Cell(carol, 7).fg, kLightCyan) << "names in light cyan";
  EXPECT_EQ(one.Cell(carol, 41).fg, kLightGreen) << "locations in light green";
  EXPECT_EQ(one.Cell(carol, 64).fg, kLightBlue) << "activities in light blue";

  one.Send("/P3 Tea at five?\r");
  // The notice is awaited before the file is read; without the wait the read could come before the
  // other process has written the message.
  ASSERT_TRUE(one.WaitFor("Private Message Sent, it may be a few before it is received.")) << one.Screen();
  std::string message = door.Read("sem/node3.ra");
  // Position 0 means that the file starts with this header. Each \x0b[ is followed by two
  // hexadecimal digits of colour: 0B is 11, light cyan, and 0A is 10, light green.
  EXPECT_EQ(message.find("\r\n\x0b[0BOnLine Message from \x0b[0A"
                         "Alice Smith\x0b[0B on \x0b[0FNode1"),
            0u)
      << message;
  EXPECT_NE(message.find("\r\n\r\n Tea at five?\r\n\r\n\x0b[0FPress ENTER: \x01"), std::string::npos) << message;

  // Another RemoteAccess node leaves a message for Bob, who is in the chat: it shows there, in its colours.
  // Written beside it and renamed into place, so that the chat never finds half of it.
  door.Write("sem/message.tmp",
             "\r\n\x0b[0B\x0b]497 \x0b[0A"
             "Dave\x0b[0F: see you at eight\x07\r\n\x0b[0FPress ENTER: \x01");
  std::filesystem::rename(door.path + "sem/message.tmp", door.path + "sem/node2.ra");
  // The file has \x0b]497 where the screen must show the words OnLine Message from, so this also
  // checks that the code is replaced by its text.
  ASSERT_TRUE(two.WaitFor("OnLine Message from Dave: see you at eight")) << two.Screen();
  int row = RowWith(two, "OnLine Message from Dave");
  EXPECT_EQ(two.Cell(row, 1).fg, kLightCyan);
  // The words before the name and their space take 20 columns, so Dave starts in column 21, where
  // the colour changes from 0B to 0A.
  EXPECT_EQ(two.Cell(row, 21).fg, kLightGreen) << "the name in light green";
  EXPECT_TRUE(two.WaitFor("Press ENTER: ")) << two.Screen();
  EXPECT_EQ(door.Read("sem/node2.ra"), "") << "emptied once shown";
  // Bob types a chat line straight after the prompt, with no Enter of its own for it: the message
  // must not hold up his node or swallow the line.
  two.Send("still here\r");
  EXPECT_TRUE(one.WaitFor("Bob Jones**>still here")) << one.Screen();

  two.Send("/q\r");
  EXPECT_EQ(two.WaitExit(), 0);
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0);
}

TEST(RemoteAccessEndToEnd, TheSysopForcesACallerOnTheBbsIntoTheChat) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE RA200\r\nSEMAPHORE sem\r\nTOTNODES 3\r\nMAINBBSPATH bbs\r\nPASSWORD Secret\r\n");
  std::filesystem::create_directory(door.path + "bbs");
  // A record's position gives its node number, so two empty records in front place Carol on node
  // 3.
  door.Write("bbs/USERON.BBS", EmptyUseronRecord() + EmptyUseronRecord() +
                                   UseronRecordBytes("Carol Jones", "CJ", "Shelbyville", 0, 0x08));
  PtySession sysop;
  EnterLocal(sysop, door, 1, "Alice Smith");
  // The password follows /S without a space and matches the PASSWORD line of the configuration.
  sysop.Send("/SSecret\r");
  ASSERT_TRUE(sysop.WaitFor("    4: Force User into Natter (RemoteAccess ONLY).")) << sysop.Screen();
  // The menu takes a single key, so no Enter is sent; the node number asked for next is a typed
  // line and ends with one.
  sysop.Send("4");
  ASSERT_TRUE(sysop.WaitFor("Force which Node Number into Natter?")) << sysop.Screen();
  EXPECT_GT(RowWith(sysop, "  3   Carol Jones"), 0) << "the sysop's list\n" << sysop.Screen();
  sysop.Send("3\r");
  ASSERT_TRUE(sysop.WaitFor("Forced Chat Sent, it may be a few before it is received.")) << sysop.Screen();
  const std::string forced = door.Read("sem/node3.ra");
  EXPECT_EQ(forced.find("\r\n\r\n\x0b[00\r\n\x18"), 0u) << forced;
  EXPECT_NE(forced.find(" *N *M|\r\n\x0b[0FPlease drop in again!  Press ENTER:\r\n"), std::string::npos) << forced;
  EXPECT_NE(forced.find("natter *N *M|"), std::string::npos) << "the program's own file name\n" << forced;
  sysop.Send("\r/q\r");
  EXPECT_EQ(sysop.WaitExit(), 0);
}

// No USERON.BBS is written at all. The /W that lists callers in the first test here ends the node
// with exit code 9, and the report names the file and code 2, the DOS error for a file not found.
TEST(RemoteAccessEndToEnd, WithoutTheWhosOnFileTheListEndsInTheErrorReport) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE RA200\r\nSEMAPHORE sem\r\nTOTNODES 2\r\n"); // no MAINBBSPATH
  PtySession one;
  EnterLocal(one, door, 1, "Alice Smith");
  one.Send("/W\r");
  EXPECT_EQ(one.WaitExit(), 9);
  std::string report = door.Read("Natter1.err");
  EXPECT_NE(report.find("useron.bbs"), std::string::npos) << report;
  EXPECT_NE(report.find("Code = 2"), std::string::npos) << report;
}

// RemoteAccess writes its who's-on file again in place, cut and rewritten as fast as it can, while the caller lists
// who is on: no listing ends the node.
TEST(RemoteAccessEndToEnd, TheWhosOnFileRewrittenDuringTheListingEndsNothing) {
  DoorDir door;
  door.Write("Natter1.CTL", "BBSTYPE RA200\r\nSEMAPHORE sem\r\nTOTNODES 16\r\nMAINBBSPATH bbs\r\n");
  std::filesystem::create_directory(door.path + "bbs");
  std::string records;
  // The records are built once and kept in memory, so the thread below writes the same 16 entries
  // on each pass.
  for (int n = 1; n <= 16; ++n) records += UseronRecordBytes("Caller " + std::to_string(n), "", "Springfield", 1, 0);
  door.Write("bbs/USERON.BBS", records);
  PtySession one;
  EnterLocal(one, door, 1, "Alice Smith");
  // Both threads use this flag, so it is atomic; a plain bool would be a data race.
  std::atomic<bool> stop{false};
  // The lambda refers to door, records and stop by reference, so the thread has to be joined
  // before they go out of scope.
  std::thread bbs([&] {
    const std::string file = door.path + "bbs/USERON.BBS";
    int fd = open(file.c_str(), O_WRONLY);
    while (fd >= 0 && !stop)
      if (ftruncate(fd, 0) != 0 || pwrite(fd, records.data(), records.size(), 0) < 0) break;
    if (fd >= 0) close(fd);
  });
  for (int k = 1; k <= 6; ++k) {
    one.Send("/W\r");
    // The numbered line follows each listing as a marker: once it shows, the node has got through
    // that listing and still takes input.
    one.Send("listed " + std::to_string(k) + "\r");
    // A failure leaves the loop instead of the test, because returning with the thread unjoined
    // would end the whole test program. The check for the sixth marker after the join then reports
    // it.
    if (!one.WaitFor("listed " + std::to_string(k))) break;
  }
  stop = true;
  bbs.join();
  EXPECT_GT(RowWith(one, "listed 6"), 0) << one.Screen();
  one.Send("/q\r");
  EXPECT_EQ(one.WaitExit(), 0) << door.Read("Natter1.err");
}

} // namespace
