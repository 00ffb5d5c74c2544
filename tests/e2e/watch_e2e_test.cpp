// The sysop's watch of a node whose caller came from the BBS: natter --watch on a second terminal shows the
// node's screen and works its keys; several watch at once; other users are kept out on both sides.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "e2e/pty_session.h"
#include "pc/console.h"
#include "watch/protocol.h"

namespace {

const char kStatusBar[] =
    " Carla Caller \xe2\x94\x82 Natter v1.2  \xe2\x94\x82 Node1 \xe2\x94\x82 38400b \xe2\x94\x82 ALT-Help";
constexpr uid_t kNobody = 65534;

// A caller on node n from the BBS's DOOR.SYS, taken into the chat at table 1; more lines of the node's
// configuration in extra.
void StartCaller(PtySession& caller, const DoorDir& door, int node, const std::string& extra = "") {
  std::string n = std::to_string(node);
  door.Write("Natter" + n + ".CTL",
             "BBSTYPE DOORSYS\r\nBBSPATH node" + n + "\r\nSEMAPHORE sem\r\nTOTNODES 4\r\n" + extra);
  std::filesystem::create_directory(door.path + "node" + n);
  door.Write("node" + n + "/DOOR.SYS", DoorSysFor(node, "Carla Caller"));
  ASSERT_TRUE(caller.Start(door.path, {n}));
  ASSERT_TRUE(caller.WaitFor("To which table may we seat you?")) << caller.Screen();
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor("How would you like to be called here?")) << caller.Screen();
  caller.Send("\r");
  ASSERT_TRUE(caller.WaitFor("Start typing away when your ready.")) << caller.Screen();
}

// Reads the session's output until no row shows the text, or the time is up.
bool WaitGone(PtySession& session, const std::string& text) {
  for (int i = 0; i < 250; ++i) {
    if (RowWith(session, text) == 0) return true;
    session.WaitFor("\x01 never shown", 20);
  }
  return false;
}

// The sysop chat has ended: the caller is told so, presses a key, is back at the table with no chat left open, and
// its next line reaches the table.
::testing::AssertionResult BackAtTheTable(PtySession& caller, const std::string& line) {
  if (!caller.WaitFor("Sysop has left chat, please press any key...."))
    return ::testing::AssertionFailure() << "the caller was not told the chat ended\n" << caller.Screen();
  caller.Send("x");
  if (!WaitGone(caller, "Sysop has left chat") || RowWith(caller, "You are now Chatting") != 0)
    return ::testing::AssertionFailure() << "the caller is not back at the table\n" << caller.Screen();
  caller.Send(line + "\r");
  if (!caller.WaitFor("Carla Caller**>" + line))
    return ::testing::AssertionFailure() << "the caller's line did not reach the table\n" << caller.Screen();
  return ::testing::AssertionSuccess();
}

bool SocketThere(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
    usleep(20000);
  }
  return false;
}

// Runs f in a child process that has become another user; the child's exit code.
template <typename F>
int AsAnotherUser(F&& f) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
    _exit(f());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

// What another user's process meets at the node's socket.
constexpr int kConnectDenied = 10, kClosedWithoutAByte = 20, kGotBytes = 21, kLeftOpen = 22;
int KnockAt(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a = AddressOf(path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return errno == EACCES ? kConnectDenied : 11;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 3000) <= 0) return kLeftOpen;
  char b;
  return recv(fd, &b, 1, 0) == 0 ? kClosedWithoutAByte : kGotBytes;
}

TEST(WatchEndToEnd, TheSysopWatchesARemoteNodeAndChatsWithItsCaller) {
  DoorDir door;
  PtySession caller, sysop;
  StartCaller(caller, door, 1);
  caller.Send("hello from the line\r");
  ASSERT_TRUE(caller.WaitFor("Carla Caller**>hello from the line")) << caller.Screen();
  ASSERT_TRUE(SocketThere(door.path + "sem/Natter1.con"));

  ASSERT_TRUE(sysop.Start(door.path, {"--watch", "1"}));
  ASSERT_TRUE(sysop.WaitFor("Carla Caller**>hello from the line")) << sysop.Screen();
  ASSERT_TRUE(sysop.WaitFor(kStatusBar)) << "the status bar, which the caller never sees\n" << sysop.Screen();
  EXPECT_EQ(sysop.Cell(25, 2).fg, kBlack);
  EXPECT_EQ(sysop.Cell(25, 2).bg, kLightGrey) << "black on light grey";
  EXPECT_EQ(caller.Screen().find("ALT-Help"), std::string::npos);

  sysop.Send(
      "\x1b"
      "c"); // ALT-C on the watcher's keyboard
  ASSERT_TRUE(caller.WaitFor("You are now Chatting with your SySop.")) << caller.Screen();
  ASSERT_TRUE(sysop.WaitFor("Sysop command: ESC=exit Chat.")) << sysop.Screen();
  EXPECT_EQ(caller.Screen().find("Sysop command"), std::string::npos) << "the sysop's hint is local";
  sysop.Send("Hello Carla");
  ASSERT_TRUE(caller.WaitFor("Hello Carla")) << caller.Screen();
  EXPECT_EQ(caller.Cell(RowWith(caller, "Hello Carla"), 1).fg, kYellow) << "the sysop types in yellow";
  caller.Send("\rhi sysop");
  ASSERT_TRUE(sysop.WaitFor("hi sysop")) << sysop.Screen();
  EXPECT_EQ(sysop.Cell(RowWith(sysop, "hi sysop"), 1).fg, kCyan) << "the caller types in cyan";
  sysop.Send("\x1b"); // ESC from the sysop's side ends the chat
  ASSERT_TRUE(caller.WaitFor("Sysop has left chat, please press any key....")) << caller.Screen();
  ASSERT_TRUE(sysop.WaitFor("Sysop has left chat, please press any key....")) << sysop.Screen();
  // The watcher's terminal is redrawn in pieces: wait for the whole of it.
  EXPECT_TRUE(WaitGone(sysop, "Hello Carla")) << "the screen before the chat is back\n" << sysop.Screen();
  EXPECT_TRUE(sysop.WaitFor("Carla Caller**>hello from the line")) << sysop.Screen();
  caller.Send("x");
  EXPECT_TRUE(WaitGone(sysop, "Sysop has left chat")) << "the caller's key repaints the screen\n" << sysop.Screen();

  sysop.Send("\x1d"); // Ctrl-] leaves the watch; the node goes on
  EXPECT_EQ(sysop.WaitExit(), 0);
  caller.Send("still here\r");
  EXPECT_TRUE(caller.WaitFor("Carla Caller**>still here")) << caller.Screen();
  caller.Send("/q\r");
  EXPECT_EQ(caller.WaitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(door.path + "sem/Natter1.con")))
      << "the node removes its socket at the end";
}

TEST(WatchEndToEnd, SeveralWatchersSeeTheSameScreenAndTheLastOneSeesTheEnd) {
  DoorDir door;
  PtySession caller, one, two;
  StartCaller(caller, door, 2);
  ASSERT_TRUE(SocketThere(door.path + "sem/Natter2.con"));
  ASSERT_TRUE(one.Start(door.path, {"--watch", "2"}));
  // The second from elsewhere, naming the semaphore directory itself.
  ASSERT_TRUE(two.Start("/", {"--sem", door.path + "sem", "--watch", "2"}));
  caller.Send("for both of you\r");
  ASSERT_TRUE(one.WaitFor("Carla Caller**>for both of you")) << one.Screen();
  ASSERT_TRUE(two.WaitFor("Carla Caller**>for both of you")) << two.Screen();
  // Both take what the node sends as it comes: give the later one a moment to catch up with the prompt.
  auto sameRows = [&] {
    for (int row = 1; row <= 24; ++row)
      if (one.Row(row) != two.Row(row)) return false;
    return true;
  };
  for (int i = 0; i < 100 && !sameRows(); ++i) one.WaitFor("\x01 never shown", 10), two.WaitFor("\x01 never shown", 10);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(one.Row(row), two.Row(row)) << "row " << row;
  ASSERT_TRUE(one.WaitFor("ALT-Help") && two.WaitFor("ALT-Help"));

  two.Send(
      "\x1b"
      "i"); // ALT-I from the second watcher: the information screen, on the sysop's screen only
  ASSERT_TRUE(one.WaitFor("Information being displayed is NOT seen by the User online.")) << one.Screen();
  ASSERT_TRUE(two.WaitFor(" UserRealName: Carla Caller")) << two.Screen();
  EXPECT_EQ(caller.Screen().find("UserRealName"), std::string::npos) << caller.Screen();
  one.Send("x"); // a key from the first one restores the screen
  ASSERT_TRUE(WaitGone(two, "Information being displayed")) << two.Screen();
  EXPECT_TRUE(two.WaitFor("Carla Caller**>for both of you")) << two.Screen();
  one.Send(
      "\x1b"
      "h"); // ALT-H: the help line in place of the status bar
  EXPECT_TRUE(
      two.WaitFor("ALT-Keys\xe2\x94\x82"
                  "A=+Time"))
      << two.Screen();

  one.Send("\x1d");
  EXPECT_EQ(one.WaitExit(), 0);
  caller.Send("after one left\r");
  EXPECT_TRUE(two.WaitFor("Carla Caller**>after one left")) << two.Screen();
  caller.Send("/q\r");
  EXPECT_EQ(caller.WaitExit(), 0);
  EXPECT_EQ(two.WaitExit(), 0) << "the watch ends with the node's session";
  EXPECT_NE(two.ScreenBeforeLeaving().find("Normal Termination of Natter"), std::string::npos)
      << "the last screen reaches the watcher\n"
      << two.ScreenBeforeLeaving();
  EXPECT_NE(two.Raw().find("natter: node 2 ended its session"), std::string::npos);
  EXPECT_NE(two.Screen().find("Normal Termination of Natter"), std::string::npos)
      << "the terminal given back keeps the last screen as text\n"
      << two.Screen();
}

TEST(WatchEndToEnd, ALTCInsideTheSysopChatEndsIt) {
  DoorDir door;
  PtySession caller, sysop;
  StartCaller(caller, door, 1);
  ASSERT_TRUE(SocketThere(door.path + "sem/Natter1.con"));
  ASSERT_TRUE(sysop.Start(door.path, {"--watch", "1"}));
  ASSERT_TRUE(sysop.WaitFor("ALT-Help")) << sysop.Screen();

  sysop.Send(
      "\x1b"
      "c");
  ASSERT_TRUE(caller.WaitFor("You are now Chatting with your SySop.")) << caller.Screen();
  sysop.Send(
      "\x1b"
      "c");                                              // ALT-C again ends the chat, as ESC does
  ASSERT_TRUE(BackAtTheTable(caller, "after the chat")); // and no second chat opened
  sysop.Send("\x1d");
  EXPECT_EQ(sysop.WaitExit(), 0);
  caller.Send("/q\r");
  EXPECT_EQ(caller.WaitExit(), 0);
}

TEST(WatchEndToEnd, TheSysopChatEndsWhenItsSysopLeavesTheWatch) {
  DoorDir door;
  PtySession caller, sysop;
  StartCaller(caller, door, 1);
  ASSERT_TRUE(SocketThere(door.path + "sem/Natter1.con"));
  ASSERT_TRUE(sysop.Start(door.path, {"--watch", "1"}));
  ASSERT_TRUE(sysop.WaitFor("ALT-Help")) << sysop.Screen();
  sysop.Send(
      "\x1b"
      "c");
  ASSERT_TRUE(caller.WaitFor("You are now Chatting with your SySop.")) << caller.Screen();
  sysop.Send("\x1d"); // the sysop leaves the watch with the chat on
  EXPECT_EQ(sysop.WaitExit(), 0);
  ASSERT_TRUE(BackAtTheTable(caller, "back at the table"));

  // The same when the watcher's connection just ends.
  PtySession again;
  ASSERT_TRUE(again.Start(door.path, {"--watch", "1"}));
  ASSERT_TRUE(again.WaitFor("back at the table")) << again.Screen();
  again.Send(
      "\x1b"
      "c");
  ASSERT_TRUE(caller.WaitFor("You are now Chatting with your SySop.")) << caller.Screen();
  ASSERT_TRUE(again.WaitFor("Sysop command: ESC=exit Chat.")) << again.Screen();
  again.Signal(SIGKILL);
  again.WaitExit();
  ASSERT_TRUE(BackAtTheTable(caller, "still at the table"));
  caller.Send("/q\r");
  EXPECT_EQ(caller.WaitExit(), 0);
}

TEST(WatchEndToEnd, KeysAWatcherLeftBehindNeverHoldUpTheCaller) {
  DoorDir door;
  PtySession caller, sysop;
  StartCaller(caller, door, 1);
  ASSERT_TRUE(SocketThere(door.path + "sem/Natter1.con"));
  ASSERT_TRUE(sysop.Start(door.path, {"--watch", "1"}));
  ASSERT_TRUE(sysop.WaitFor("ALT-Help")) << sysop.Screen();
  // 2,000 keys pasted into the watch, in pieces its terminal takes whole, then the sysop leaves.
  for (int piece = 0; piece < 10; ++piece) {
    sysop.Send(std::string(200, 'x'));
    sysop.WaitFor("\x01 never shown", 30);
  }
  sysop.Send("\x1d");
  EXPECT_EQ(sysop.WaitExit(), 0);
  // The door reads about 40 keys a second: the whole paste would keep the caller waiting for most of a minute.
  caller.Send("\r");
  caller.Send("my own line\r");
  EXPECT_TRUE(caller.WaitFor("Carla Caller**>my own line", 5000)) << caller.Screen();
  caller.Send("/q\r");
  EXPECT_EQ(caller.WaitExit(), 0);
}

TEST(WatchEndToEnd, AFileAtTheSocketsPlaceIsLeftAndNamed) {
  DoorDir door;
  std::filesystem::create_directory(door.path + "sem");
  door.Write("sem/Natter1.con", "the sysop's notes");
  PtySession caller, sysop;
  StartCaller(caller, door, 1, "LOG natter.log\r\nLOGLEVEL 9\r\n");
  caller.Send("hello\r");
  ASSERT_TRUE(caller.WaitFor("Carla Caller**>hello")) << caller.Screen();
  EXPECT_NE(door.Read("natter.log")
                .find("    ####Node 1 cannot be watched: sem/Natter1.con is a regular file, "
                      "not a socket; left as it is"),
            std::string::npos)
      << door.Read("natter.log");
  EXPECT_EQ(door.Read("sem/Natter1.con"), "the sysop's notes");

  ASSERT_TRUE(sysop.Start(door.path, {"--watch", "1"}));
  EXPECT_EQ(sysop.WaitExit(), 1);
  EXPECT_NE(sysop.Raw().find("nothing to watch on node 1: sem/Natter1.con is a regular file, not a node's socket"),
            std::string::npos)
      << sysop.Raw();
  caller.Send("/q\r");
  EXPECT_EQ(caller.WaitExit(), 0);
  EXPECT_EQ(door.Read("sem/Natter1.con"), "the sysop's notes") << "the node's end leaves it too";
}

TEST(WatchEndToEnd, AnotherUserCannotWatchANode) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  DoorDir door;
  PtySession caller, sysop;
  StartCaller(caller, door, 1);
  const std::string place = door.path + "sem/Natter1.con";
  ASSERT_TRUE(SocketThere(place));
  struct stat st {};
  ASSERT_EQ(lstat(place.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  chmod(door.path.c_str(), 0755); // the other user may reach the directory
  chmod((door.path + "sem").c_str(), 0755);

  EXPECT_EQ(AsAnotherUser([&] { return KnockAt(place); }), kConnectDenied) << "the socket's mode keeps them out";
  chmod(place.c_str(), 0666);
  EXPECT_EQ(AsAnotherUser([&] { return KnockAt(place); }), kClosedWithoutAByte)
      << "past the mode, the node checks who is at the other end and shows nothing";

  caller.Send("still chatting\r");
  EXPECT_TRUE(caller.WaitFor("Carla Caller**>still chatting")) << caller.Screen();
  ASSERT_TRUE(sysop.Start(door.path, {"--watch", "1"}));
  EXPECT_TRUE(sysop.WaitFor("Carla Caller**>still chatting")) << "the node's own user still watches\n"
                                                              << sysop.Screen();
  sysop.Send("\x1d");
  EXPECT_EQ(sysop.WaitExit(), 0);
  caller.Send("/q\r");
  EXPECT_EQ(caller.WaitExit(), 0);
}

TEST(WatchEndToEnd, TheWatcherSendsNoKeyToAnotherUsersSocket) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  DoorDir door;
  door.WriteLocalNodes(4);
  chmod(door.path.c_str(), 0755);
  chmod((door.path + "sem").c_str(), 0777);
  const std::string place = door.path + "sem/Natter4.con";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // Another user plants a socket where node 4's would be, shows a screen to whoever comes and counts their keys.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = AddressOf(place);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) _exit(98);
    chmod(place.c_str(), 0666);
    if (write(ready[1], "r", 1) != 1) _exit(97);
    pollfd visitor{fd, POLLIN, 0};
    if (poll(&visitor, 1, 20000) <= 0) _exit(95); // only the second watcher gets as far as connecting
    int c = accept(fd, nullptr, nullptr);
    WatchedScreen screen;
    std::string frame = EncodeScreenFrame(screen);
    send(c, frame.data(), frame.size(), MSG_NOSIGNAL); // the watcher may have hung up already
    int keys = 0;
    char buf[64];
    for (pollfd p{c, POLLIN, 0}; poll(&p, 1, 1500) > 0;) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      keys += static_cast<int>(n);
    }
    _exit(keys);
  }
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);

  PtySession planted;
  ASSERT_TRUE(planted.Start(door.path, {"--watch", "4"}));
  planted.Send("secret\r");
  EXPECT_EQ(planted.WaitExit(), 1);
  EXPECT_NE(planted.Raw().find("belongs to another user; not watched, no key sent"), std::string::npos)
      << planted.Raw();
  // The socket file made ours: the process behind it is still the other user's.
  ASSERT_EQ(chown(place.c_str(), geteuid(), getegid()), 0);
  PtySession behind;
  ASSERT_TRUE(behind.Start(door.path, {"--watch", "4"}));
  behind.Send("secret\r");
  EXPECT_EQ(behind.WaitExit(), 1);
  EXPECT_NE(behind.Raw().find("belongs to another user; not watched, no key sent"), std::string::npos) << behind.Raw();
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "key bytes that reached the other user's process";
  close(ready[0]);
  close(ready[1]);
}

TEST(WatchEndToEnd, AWatchThatCannotBeHadSaysWhy) {
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    const char* told;
  };
  const Case cases[] = {
      {{"--watch"}, 2, "usage: natter --watch <node>"},
      {{"--watch", "0"}, 2, "usage: natter --watch <node>"},
      {{"--watch", "256"}, 2, "usage: natter --watch <node>"},
      {{"--watch", "1", "/L"}, 2, "usage: natter --watch <node>"},
      {{"--watch", "3"}, 1, "nothing to watch on node 3: no session without a local screen listens at sem/Natter3.con"},
      {{"--watch", "2"}, 1, "nothing to watch on node 2"},
      {{"--watch", "4"}, 1, "no Natter4.CTL here to take the semaphore directory from"},
      {{"--watch", "1"}, 1, "Natter1.CTL names no SEMAPHORE directory"},
  };
  DoorDir door;
  door.Write("Natter1.CTL", "TOTNODES 3\r\n");
  door.Write("Natter2.CTL", "SEMAPHORE sem\r\n");
  door.Write("Natter3.CTL", "SEMAPHORE sem\r\n");
  // Node 2 died and left its socket behind: nothing listens there.
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = AddressOf(door.path + "sem/Natter2.con");
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }
  for (const Case& c : cases) {
    PtySession watcher;
    ASSERT_TRUE(watcher.Start(door.path, c.words));
    EXPECT_EQ(watcher.WaitExit(), c.exitCode) << c.told;
    EXPECT_NE(watcher.Raw().find(c.told), std::string::npos) << watcher.Raw();
  }
}

// Outside a door directory (no here.now) the watcher would read a file named after its own path; it names the file
// to look for instead, as a door directory holds it.
TEST(WatchEndToEnd, AWatchOutsideTheDoorDirectoryNamesTheFileToLookFor) {
  DoorDir elsewhere;
  std::remove((elsewhere.path + "here.now").c_str());
  PtySession watcher;
  ASSERT_TRUE(watcher.Start(elsewhere.path, {"--watch", "2"}));
  EXPECT_EQ(watcher.WaitExit(), 1);
  EXPECT_NE(watcher.Raw().find("natter: no Natter2.CTL here to take the semaphore directory from (the configuration "
                               "file Natter2.CTL in the current directory); start the watch in the door directory, "
                               "or name the directory with --sem"),
            std::string::npos)
      << watcher.Raw();
  const std::string program = NATTER_BINARY;
  EXPECT_EQ(watcher.Raw().find(program.substr(0, program.rfind('/'))), std::string::npos) << "the program's folder";
}

} // namespace
