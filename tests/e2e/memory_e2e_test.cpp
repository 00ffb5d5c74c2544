// A node's memory stays its own: no other process of the same user may read it or get a core dump of it, and the
// sysop password tried by a caller is no longer in it once the check is done.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/pty_session.h"

namespace {

constexpr unsigned kNobody = 65534;

// The real user id of a process, from /proc/<pid>/status; -1 when it cannot be read.
long RealUserOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
  return -1;
}

// Which of the texts are anywhere in the writable memory of the process (its heap, stack and data).
std::vector<std::string> FoundInMemory(int pid, const std::vector<std::string>& texts, int* error) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::ifstream mem("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
  *error = mem ? 0 : errno;
  std::vector<std::string> found;
  if (!mem) return found;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    if (perms.size() < 2 || perms[1] != 'w') continue;
    const unsigned long from = std::stoul(range.substr(0, range.find('-')), nullptr, 16);
    const unsigned long to = std::stoul(range.substr(range.find('-') + 1), nullptr, 16);
    // A sanitizer's shadow memory (terabytes, mostly never touched) holds none of the program's data.
    if (to - from > (size_t{1} << 30)) continue;
    constexpr size_t kChunk = size_t{1} << 20, kOverlap = 64; // every text is shorter than the overlap
    for (unsigned long at = from; at < to; at += kChunk) {
      std::string bytes(std::min<unsigned long>(kChunk + kOverlap, to - at), '\0');
      mem.clear();
      mem.seekg(static_cast<std::streamoff>(at));
      mem.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<size_t>(mem.gcount()));
      for (const std::string& t : texts)
        if (bytes.find(t) != std::string::npos && std::find(found.begin(), found.end(), t) == found.end())
          found.push_back(t);
    }
  }
  return found;
}

// Run under a user of its own (as root, nobody), the node's /proc files belong to root: it cannot be traced, its
// memory cannot be read and no core dump is written of it, not even by that user.
TEST(MemoryEndToEnd, ANodeCannotBeDumpedOrTraced) {
  DoorDir door;
  door.WriteLocalNodes(1);
  for (const auto& f : std::filesystem::recursive_directory_iterator(door.path))
    std::filesystem::permissions(f.path(), std::filesystem::perms::all);
  std::filesystem::permissions(door.path, std::filesystem::perms::all);
  PtySession node;
  node.runAsId = kNobody;
  EnterLocal(node, door, 1, "Alice Smith");
  const long user = RealUserOf(node.Pid());
  ASSERT_GT(user, 0) << "the node runs as an ordinary user";
  struct stat st {};
  ASSERT_EQ(stat(("/proc/" + std::to_string(node.Pid()) + "/status").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "a dumpable process's /proc files belong to its own user " << user;
  node.Send("/q\r");
  EXPECT_EQ(node.WaitExit(), 0);
}

// A caller guesses the password after /S and then blind, and the sysop gives the right one: once the chat goes on,
// none of the guesses is left anywhere in the node's memory.
TEST(MemoryEndToEnd, NoPasswordTriedStaysInMemory) {
  DoorDir door;
  const std::string keys = "SEMAPHORE sem\r\nTOTNODES 2\r\nPASSWORD kjH7-qa\r\n";
  door.Write("Natter1.CTL", keys);
  PtySession sysop, caller;
  EnterLocal(sysop, door, 1, "Alice Smith");
  EnterRemote(caller, door, 2, "Bob Jones", 2, "PASSWORD kjH7-qa\r\n");
  const std::string inline1 = "Zq8inlineGuessNumberOne", blind = "Xv3blindGuessTypedAfter", shortOne = "Wk5s";
  caller.Send("/S" + inline1 + "\r");
  ASSERT_TRUE(caller.WaitFor("Enter SysOp PassWord:")) << caller.Screen();
  caller.Send(blind + "\r");
  ASSERT_TRUE(caller.WaitFor("Wrongo!  Notifying Sysop!!")) << caller.Screen();
  caller.Send("/S" + shortOne + "\r");
  ASSERT_TRUE(caller.WaitFor("Enter SysOp PassWord:")) << caller.Screen();
  caller.Send("kjh7-QA\r");
  ASSERT_TRUE(caller.WaitFor("SysOp Functions Menu:")) << caller.Screen();
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor("  Leaving SysOp Menu")) << caller.Screen();
  caller.Send("and on\r");
  ASSERT_TRUE(sysop.WaitFor("Bob Jones**>and on")) << sysop.Screen();
  int error = 0;
  const std::vector<std::string> found = FoundInMemory(caller.Pid(), {inline1, blind, shortOne, "kjh7-QA"}, &error);
  if (geteuid() == 0) {
    ASSERT_EQ(error, 0) << "root reads any process's memory";
    EXPECT_TRUE(found.empty()) << "left in memory: " << ::testing::PrintToString(found);
  } else {
    EXPECT_TRUE(error == EACCES || error == EPERM) << "the same user reads the node's memory";
  }
  caller.Send("/q\r");
  EXPECT_EQ(caller.WaitExit(), 0);
  sysop.Send("/q\r");
  EXPECT_EQ(sysop.WaitExit(), 0);
}

} // namespace
