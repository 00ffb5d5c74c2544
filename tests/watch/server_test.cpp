// The node's side of the console watch with real sockets: attaching, the screen and its changes, keys, leaving,
// the last screen, the limit of watchers, a watcher that does not read, and what may stand at the socket's place.
#include "watch/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "pc/console.h"
#include "pc/keyboard.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/unix_socket.h"
#include "support/fixture.h"
#include "watch/protocol.h"

namespace {

namespace fs = std::filesystem;

// A watcher played by the test: its socket and what the node's frames show it.
struct TestWatcher {
  // Negative means no socket. A test that closes the descriptor itself must set this back to -1,
  // or the destructor would close the number a second time, when it may already belong to
  // something else.
  int fd = -1;
  // Reader and screen last as long as the connection, because changes frames build on what earlier
  // ones have shown.
  FrameReader reader;
  WatchedScreen screen;
  bool closed = false;
  size_t bytes = 0;

  explicit TestWatcher(const std::string& path) : fd(UnixConnect(path)) {}
  ~TestWatcher() {
    if (fd >= 0) close(fd);
  }
  // Reads whatever arrives within the time; false on a broken stream.
  bool Read(int timeoutMs = 200) {
    char buf[8192];
    // Only the first poll waits; the timeout then drops to 0, so the loop drains what has arrived
    // and stops. Since recv follows a successful poll, it does not block the test.
    for (pollfd p{fd, POLLIN, 0}; !closed && poll(&p, 1, timeoutMs) > 0; timeoutMs = 0) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      bytes += static_cast<size_t>(n);
      if (FramesApply(reader, buf, static_cast<size_t>(n), screen) == kFramesBad) return false;
    }
    return true;
  }
  // Without the check of sawScreen, a watcher that has received nothing could pass by comparing
  // its initial screen. Whether the cursor is visible is not compared.
  bool Sees(const Console& console) const {
    WatchedScreen now = WatchedScreenOf(console);
    return reader.sawScreen && std::memcmp(now.cells, screen.cells, kScreenBytes) == 0 &&
           now.cursorX == screen.cursorX && now.cursorY == screen.cursorY;
  }
};

class ConsoleWatchTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    ClockUseReal(); // the node's wait must really poll its sockets
    // The socket is created inside this directory, so it has to exist before a test opens the
    // watch.
    fs::create_directory("sem");
  }
  // One turn of the node's wait: attaches and reads whoever is ready.
  void NodeWaits() { WaitForEvents(50); }
};

// The same place in two spellings: the door's path with a backslash, given to ConsoleWatchOpen,
// and the host's path for the file checks and the watchers.
const char kSocket[] = "sem\\Natter1.con";
const char kHostSocket[] = "sem/Natter1.con";

TEST_F(ConsoleWatchTest, AWatcherSeesTheScreenAndItsChangesAndTypesAsTheLocalKeyboard) {
  // Written before anyone can watch, so this text can reach the watcher only through the whole
  // screen sent on attaching.
  ConWrite("before the watch");
  ASSERT_TRUE(ConsoleWatchOpen(kSocket));
  struct stat st {};
  ASSERT_EQ(lstat(kHostSocket, &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "whatever the umask";
  EXPECT_EQ(gKeyboardPump, nullptr) << "nobody watches: a key check asks nothing of the sockets";

  TestWatcher w(kHostSocket);
  ASSERT_GE(w.fd, 0);
  NodeWaits();
  ASSERT_EQ(ConsoleWatchers(), 1);
  EXPECT_NE(gKeyboardPump, nullptr);
  ASSERT_TRUE(w.Read());
  EXPECT_TRUE(w.Sees(gConsole)) << "the whole screen at once";

  ConGotoXY(10, 12);
  ConWrite("a change");
  ConsolePresent();
  ASSERT_TRUE(w.Read());
  EXPECT_TRUE(w.Sees(gConsole));

  ASSERT_EQ(send(w.fd, "x\0", 2, 0), 2);
  NodeWaits();
  EXPECT_EQ(KeyboardPeek(0), 'x');
  EXPECT_EQ(KeyboardPeek(1), -1) << "half an extended key waits for its scan code";
  // The byte is the scan code of Alt-C and completes the 0 sent before.
  ASSERT_EQ(send(w.fd, "\x2e", 1, 0), 1);
  EXPECT_EQ(KeyboardRead(), 'x');
  // There is no NodeWaits before this: the key check itself must fetch the byte from the socket,
  // which it does through gKeyboardPump.
  EXPECT_TRUE(KeyboardHit()) << "a key check while watched takes the keys without a wait";
  EXPECT_EQ(KeyboardPeek(0), 0);
  EXPECT_EQ(KeyboardPeek(1), kScanAltC);

  close(w.fd);
  w.fd = -1;
  // The node notices the closed connection in its wait, and until then it still counts the
  // watcher.
  NodeWaits();
  EXPECT_EQ(ConsoleWatchers(), 0);
  EXPECT_EQ(gKeyboardPump, nullptr) << "the last watcher gone, nothing more is asked";
  EXPECT_TRUE(ConsoleWatchOpened()) << "the next may come";
}

int gAllLeft = 0;

TEST_F(ConsoleWatchTest, AWatchersKeysComeAsTheDoorReadsAndWhatItLeftGoesWithIt) {
  gAllLeft = 0;
  // The lambda captures nothing and counts in a global, which is why the counter is zeroed at the
  // start of the test.
  gConsoleWatchAllLeft = [] { ++gAllLeft; };
  ASSERT_TRUE(ConsoleWatchOpen(kSocket));
  TestWatcher w(kHostSocket);
  NodeWaits();
  ASSERT_EQ(ConsoleWatchers(), 1);
  ASSERT_TRUE(w.Read());
  // Much more than the keyboard queue can hold, so most of it has to stay in the socket.
  std::string paste(2000, 'x');
  ASSERT_EQ(send(w.fd, paste.data(), paste.size(), 0), static_cast<ssize_t>(paste.size()));
  NodeWaits();
  int queued = 0;
  while (KeyboardPeek(queued) >= 0) ++queued;
  EXPECT_GT(queued, 0);
  EXPECT_LE(queued, 16) << "a few keys ahead of the door, the rest in the socket";
  int read = 0;
  // The loop reads far past the 16 keys at most queued ahead, so it reaches 100 only if the key
  // checks keep refilling the queue.
  for (; read < 100 && KeyboardHit(); ++read) EXPECT_EQ(KeyboardRead(), 'x');
  EXPECT_EQ(read, 100) << "each key check finds the next keys";

  close(w.fd); // the watcher leaves with most of its paste unread
  w.fd = -1;
  // Keys already queued may still be read after the watcher has left; 20 rounds are enough to use
  // up those 16 at most and to notice the closed socket.
  for (int i = 0; i < 20 && KeyboardHit(); ++i) KeyboardRead();
  EXPECT_EQ(ConsoleWatchers(), 0);
  EXPECT_FALSE(KeyboardHit()) << "the rest of the paste went with the watcher";
  EXPECT_EQ(gAllLeft, 1) << "the node hears that its last watcher has gone";

  TestWatcher next(kHostSocket);
  NodeWaits();
  ASSERT_EQ(ConsoleWatchers(), 1);
  // Here the node ends the connection, and the callback must stay silent: it is for watchers that
  // leave by themselves.
  ConsoleWatchReset();
  EXPECT_EQ(gAllLeft, 1) << "watchers the node lets go have not left of themselves";
  // The callback is a global and would otherwise still be set for the tests that follow.
  gConsoleWatchAllLeft = nullptr;
}

TEST_F(ConsoleWatchTest, AtTheEndEveryWatcherGetsTheLastScreenAndTheSocketGoes) {
  ASSERT_TRUE(ConsoleWatchOpen(kSocket));
  TestWatcher one(kHostSocket), two(kHostSocket);
  NodeWaits();
  ASSERT_EQ(ConsoleWatchers(), 2);
  // No ConsolePresent follows, so closing the watch has to send this last change itself.
  ConWrite("Normal Termination");
  ConsoleWatchClose();
  for (TestWatcher* w : {&one, &two}) {
    // One Read takes both the final frame and the end of the connection, since it goes on until
    // nothing more is ready.
    ASSERT_TRUE(w->Read());
    EXPECT_TRUE(w->closed);
    EXPECT_TRUE(w->Sees(gConsole));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(kHostSocket)));
  EXPECT_FALSE(ConsoleWatchOpened());
}

TEST_F(ConsoleWatchTest, AWatcherTooManyIsTurnedAwayWithoutAByte) {
  ASSERT_TRUE(ConsoleWatchOpen(kSocket));
  // Held by pointer because the destructor closes the socket: a vector of the objects themselves
  // would copy them when it grows and close connections still in use.
  std::vector<std::unique_ptr<TestWatcher>> watchers;
  // The loop runs one past the limit, and the node gets a turn after each connection so that they
  // are accepted in order.
  for (int i = 0; i <= kMaxWatchers; ++i) {
    watchers.push_back(std::make_unique<TestWatcher>(kHostSocket));
    NodeWaits();
  }
  EXPECT_EQ(ConsoleWatchers(), kMaxWatchers);
  for (int i = 0; i < kMaxWatchers; ++i) {
    ASSERT_TRUE(watchers[i]->Read());
    EXPECT_TRUE(watchers[i]->Sees(gConsole)) << i;
  }
  // The extra watcher must see the connection end with nothing received, not a screen cut short.
  TestWatcher& last = *watchers[kMaxWatchers];
  ASSERT_TRUE(last.Read());
  EXPECT_TRUE(last.closed);
  EXPECT_EQ(last.bytes, 0u);
}

TEST_F(ConsoleWatchTest, AWatcherThatDoesNotReadNeverHoldsTheNodeAndCatchesUpWhole) {
  ASSERT_TRUE(ConsoleWatchOpen(kSocket));
  TestWatcher slow(kHostSocket);
  NodeWaits();
  ASSERT_EQ(ConsoleWatchers(), 1);
  // Far more whole-screen changes than the socket holds; each present returns at once.
  for (int round = 0; round < 400; ++round) {
    ConGotoXY(1, 1);
    // Fills 24 of the 25 rows with one letter that differs from the round before, so each present
    // has almost the whole screen to send.
    ConWrite(std::string(kScreenColumns * 24, static_cast<char>('A' + round % 26)));
    ConsolePresent();
  }
  EXPECT_EQ(ConsoleWatchers(), 1) << "it is not dropped for being slow";
  // Reading makes room in the socket and the next present uses it. Several turns may be needed,
  // because frames already under way show older screens first.
  for (int turn = 0; turn < 100 && !slow.Sees(gConsole); ++turn) {
    ASSERT_TRUE(slow.Read(10));
    ConsolePresent();
  }
  EXPECT_TRUE(slow.Sees(gConsole)) << "what it missed comes as the difference to what it was shown";
  EXPECT_LT(slow.bytes, size_t{400} * kScreenBytes) << "the screens it could not take were never queued";
}

TEST_F(ConsoleWatchTest, WhatStandsAtTheSocketsPlace) {
  // A regular file or a directory is not the node's to remove: the console stays unwatched, and says why.
  WriteFile(kHostSocket, "a file");
  std::string why;
  EXPECT_FALSE(ConsoleWatchOpen(kSocket, &why));
  // The message names the host's path, although the door's spelling was passed in.
  EXPECT_EQ(why, "sem/Natter1.con is a regular file, not a socket; left as it is");
  EXPECT_EQ(ReadFile(kHostSocket), "a file");
  fs::remove(kHostSocket);
  fs::create_directory(kHostSocket);
  EXPECT_FALSE(ConsoleWatchOpen(kSocket, &why));
  EXPECT_EQ(why, "sem/Natter1.con is a directory, not a socket; left as it is");
  EXPECT_TRUE(fs::is_directory(kHostSocket));
  fs::remove(kHostSocket);
  // A link is removed, never what it points to.
  WriteFile("target", "kept");
  // A relative link is resolved from its own directory, so from sem it needs the step up to reach
  // target.
  fs::create_symlink("../target", kHostSocket);
  EXPECT_TRUE(ConsoleWatchOpen(kSocket));
  EXPECT_EQ(ReadFile("target"), "kept");
  // symlink_status does not follow links, so this shows that the name itself is now a socket and
  // the link is gone.
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(kHostSocket)));
  // The socket of a node that died: replaced.
  ConsoleWatchReset();
  int stale = UnixListen(kHostSocket, 1);
  ASSERT_GE(stale, 0);
  // Closing a listening socket leaves its name in the file system, which is just what a process
  // that died leaves behind.
  close(stale);
  EXPECT_TRUE(ConsoleWatchOpen(kSocket));
  TestWatcher w(kHostSocket);
  NodeWaits();
  EXPECT_EQ(ConsoleWatchers(), 1);
}

TEST_F(ConsoleWatchTest, ASocketANewerProcessPutInThePlaceIsLeftToIt) {
  ASSERT_TRUE(ConsoleWatchOpen(kSocket));
  // The node still holds its listening socket after its name is removed, so at closing it finds
  // another socket under the same name.
  fs::remove(kHostSocket);
  int newer = UnixListen(kHostSocket, 1);
  ASSERT_GE(newer, 0);
  ConsoleWatchClose();
  // Removing by name alone would cut off the newer process, whose socket has to survive the close.
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(kHostSocket)));
  close(newer);
}

TEST_F(ConsoleWatchTest, ASemaphoreDirectoryLongerThanASocketAddressIsReachedThroughItsDescriptor) {
  // The two long names make even the relative path 137 characters, more than the 108 checked
  // below, wherever the test runs.
  std::string deep = "sem/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  fs::create_directories(deep);
  std::string host = deep + "/Natter7.con";
  ASSERT_GT(fs::absolute(host).string().size(), 108u);
  ASSERT_TRUE(ConsoleWatchOpen(fs::absolute(host).string()));
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(host)));
  // The watcher connects by the same long path, so UnixConnect has to cope with the length just as
  // the listening side does.
  TestWatcher w(fs::absolute(host).string());
  ASSERT_GE(w.fd, 0);
  NodeWaits();
  ASSERT_TRUE(w.Read());
  EXPECT_TRUE(w.Sees(gConsole));
}

} // namespace
