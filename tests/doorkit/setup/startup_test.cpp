// The kit start-up as a whole: the order of its effects on the session, the screen and the caller's line.
#include "doorkit/setup/startup.h"

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/ansi.h"
#include "doorkit/serial/com.h"
#include "doorkit/serial/uart.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/cmdline.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "support/com_recorder.h"
#include "support/fixture.h"
#include "support/session_print.h"

namespace {

// Runs the whole start-up against a drop file and a configuration file written by the test, then
// looks at what it left in the global session, on the console and on the line. Most tests go
// through Start, whose exit code tells whether the start-up came back to the door or ended the
// program itself.
class KitStartupTest : public DoorTest {
 protected:
  // Returns 42 when DoorStartup comes back, since the ProgramEnd after it is then reached, and 0
  // in the tests where start-up ends the program first. The globals keep their values afterwards,
  // so a test can examine them.
  int Start(const std::vector<std::string>& words, const std::string& config) {
    ProcessSetWords(words);
    WriteFile("door.ctl", config);
    return ExitCodeOf([] {
      DoorStartup("door.ctl");
      ProgramEnd(42);
    });
  }
};

TEST_F(KitStartupTest, HelpBoxEvenWithABbsTypeAndNoLineOpened) {
  // A line supplied by the host program has to appear after the kit's own /C line, as the text
  // searched for below shows.
  gHelpLines.slot[12] = "  /DEBUGLANG - host line";
  EXPECT_EQ(Start({"natter", "/?"}, "BBSTYPE DOORSYS\r\n"), 0);
  EXPECT_EQ(gComRecorder.opens, 0);
  EXPECT_NE(ConDump().find("Oakhollow Command Line Help Info"), std::string::npos) << ConDump();
  EXPECT_NE(ConDump().find("  /Nxx - Used with RBBS type to specify DORINFOx.DEF node #\n"
                           "  /U - The caller's terminal speaks UTF-8 (/U0: code page 437)\n"
                           "  /Chost:port - Connect to the BBS's socket (ie: /C127.0.0.1:2000)\n"
                           "  /DEBUGLANG - host line"),
            std::string::npos)
      << ConDump();
}

TEST_F(KitStartupTest, RemoteSessionFromDoorSys) {
  WriteFile("DOOR.SYS",
            "COM1:\r\n0\r\n\r\n3\r\n33600\r\n\r\n\r\n\r\n\r\nJoe Smith\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n\r\n"
            "25\r\nGR\r\n");
  EXPECT_EQ(Start({"natter", "3"}, "BBSTYPE DOORSYS\r\nLOCKBAUD 0\r\n"), 42);
  const DoorSession& s = gDoorSession;
  EXPECT_FALSE(s.LocalMode);
  EXPECT_EQ(gComRecorder.opens, 1);
  EXPECT_EQ(s.NodeNumber, 3);
  EXPECT_EQ(s.UserFullName, "Joe Smith");
  EXPECT_EQ(s.UserAlias, "Joe Smith");
  // Without SYSOPFIRST or SYSOPLAST in the configuration the default stands. The next test sets
  // only the first name and gets "Big Sysop".
  EXPECT_EQ(s.SysopFullName, "The Sysop");
  EXPECT_EQ(gComRecorder.sent, "\x1b[0;37;40m\x1b[40m") << "the first bytes the caller receives";
  EXPECT_EQ(s.StartHour, 10);
  EXPECT_TRUE(gDoorOutput.PagingOn);
}

TEST_F(KitStartupTest, NamesTrimmedAndAnEmptyNameAccepted) {
  WriteFile("DORINFO1.DEF", "\r\n\r\n\r\nCOM1\r\n2400 BAUD\r\n\r\n  Ann\r\nLee  \r\n\r\n1\r\n");
  EXPECT_EQ(Start({"natter", "1"}, "BBSTYPE RBBS\r\nSYSOPFIRST  Big \r\n"), 42);
  EXPECT_EQ(gDoorSession.UserFullName, "Ann Lee");
  EXPECT_EQ(gDoorSession.SysopFullName, "Big Sysop");
  // This file ends before the name lines. They count as empty, the start still succeeds, and the
  // joined name is empty too, not a lone blank.
  WriteFile("DORINFO1.DEF", "\r\n\r\n\r\nCOM1\r\n2400 BAUD\r\n");
  EXPECT_EQ(Start({"natter", "1"}, "BBSTYPE RBBS\r\n"), 42);
  EXPECT_EQ(gDoorSession.UserFullName, "");
  EXPECT_EQ(gDoorSession.UserAlias, "");
}

TEST_F(KitStartupTest, LocalLogonTouchesNoLine) {
  // The local start uses up this Enter. The music test below shows it: after the same start, the
  // next key read is the x pushed later.
  for (char c : std::string("\r")) KeyboardPush(static_cast<uint8_t>(c));
  // No BBSTYPE is given, so /L alone makes the type Local, and MAXTIME supplies the minutes that a
  // drop file would otherwise give.
  EXPECT_EQ(Start({"natter", "/L"}, "MAXTIME 90\r\n"), 42);
  EXPECT_TRUE(gDoorSession.LocalMode);
  EXPECT_EQ(gDoorSession.MinutesLeft, 90);
  EXPECT_EQ(gDoorSession.BbsType, BbsType::Local);
  EXPECT_TRUE(gDoorSession.AnsiOn);
  EXPECT_EQ(gComRecorder.opens, 0);
  EXPECT_EQ(gComRecorder.sent, "");
}

TEST_F(KitStartupTest, MusicWaitsRunTheDoorsInputCheck) {
  KeyboardPush('\r');
  EXPECT_EQ(Start({"natter", "/L"}, ""), 42);
  EXPECT_EQ(SpeakerCurrentWaitHook(), &DoorInputReady);
  // ANSI music runs from ESC [ M to the 0x0E byte. T120 with L4 means five quarter notes at 120 a
  // minute, about half a second each.
  const std::string tune = "\x1b[MT120L4CDEFG\x0e";
  KeyboardPush('x');
  uint64_t before = ClockMillis();
  AnsiWrite(tune);
  EXPECT_EQ(ClockMillis(), before) << "a waiting key ends the music before it sounds";
  // The key has to be read here, or it would end the second tune as well.
  EXPECT_EQ(KeyboardRead(), 'x') << "and stays for the door to read";
  AnsiWrite(tune);
  // Five notes of 499 ms make 2495 ms. The exact comparison works only because the clock moves by
  // the waits themselves.
  EXPECT_EQ(ClockMillis() - before, 5u * 499);

  WriteFile("DOOR.SYS",
            "COM1:\r\n0\r\n\r\n3\r\n33600\r\n\r\n\r\n\r\n\r\nJoe Smith\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n\r\n"
            "25\r\nGR\r\n");
  // No key is waiting this time, so a clock that stands still comes from the session being remote
  // and not from the input check.
  EXPECT_EQ(Start({"natter", "3"}, "BBSTYPE DOORSYS\r\nLOCKBAUD 0\r\n"), 42);
  before = ClockMillis();
  AnsiWrite(tune);
  EXPECT_EQ(ClockMillis(), before) << "a remote session sounds nothing";
}

TEST_F(KitStartupTest, FossilNotAnswering) {
  // The recorder will report a port that is not ready. With no INTERNAL in the configuration the
  // FOSSIL message is the one expected, and the start-up ends with 0.
  gComRecorder.portReady = 0;
  WriteFile("DOOR.SYS", "COM1:\r\n");
  EXPECT_EQ(Start({"natter", "1"}, "BBSTYPE DOORSYS\r\n"), 0);
  EXPECT_NE(ConDump().find("Fossil was not initialized properly! Check your fossil settings.\nIf you are not using a "
                           "fossil driver change to INTERNAL in your CTL file."),
            std::string::npos)
      << ConDump();
}

TEST_F(KitStartupTest, ATelnetLineFromDoor32IsTheSocketItsHandleNames) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  WriteFile("DOOR32.SYS", "2\r\n" + std::to_string(fds[0]) +
                              "\r\n115200\r\nThe BBS\r\n1\r\nAnn Lee\r\nann\r\n"
                              "20\r\n30\r\n1\r\n2\r\n");
  EXPECT_EQ(Start({"natter", "2", "/U"}, "BBSTYPE DOOR32\r\nINTERNAL\r\n"), 42);
  EXPECT_FALSE(gDoorSession.LocalMode);
  EXPECT_EQ(gComState.ComDriver, kComDriverFossil) << "a socket is the FOSSIL stand-in's, whatever INTERNAL says";
  EXPECT_TRUE(gComState.Decoder.Telnet);
  EXPECT_TRUE(gComState.Encoder.Utf8) << "/U";
  EXPECT_TRUE(gKitStart.Failure.empty());

  int pipeFds[2];
  // A pipe end is an open descriptor but no socket, so this case fails only if the kind of handle
  // is checked and not merely whether it is open.
  ASSERT_EQ(pipe(pipeFds), 0);
  WriteFile("DOOR32.SYS", "2\r\n" + std::to_string(pipeFds[0]) + "\r\n0\r\n\r\n1\r\nAnn Lee\r\n\r\n20\r\n30\r\n");
  // Clears the first run's screen, so that the error found below can only come from the second.
  ConsoleReset();
  EXPECT_EQ(Start({"natter", "2"}, "BBSTYPE DOOR32\r\n"), 0);
  std::string error = "ERROR: The comm handle " + std::to_string(pipeFds[0]) + " of DOOR32.SYS is not an open socket.";
  EXPECT_NE(ConDump().find(error), std::string::npos) << ConDump();
  EXPECT_EQ(gKitStart.Failure, error);
  for (int fd : {fds[0], fds[1], pipeFds[0], pipeFds[1]}) close(fd);
}

TEST_F(KitStartupTest, InternalDriverOnTheDeviceOfThePortAtTheConnectRate) {
  // The internal driver itself is installed here, so the bytes go through a terminal device
  // instead of being recorded.
  ComInstallDriver(kComDriverInternal, &kInternalDriver);
  // The slave end serves as the port's device, and the master end is where the test reads what the
  // caller would receive.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  WriteFile("DOOR.SYS",
            "COM2:\r\n0\r\n\r\n3\r\n33600\r\n\r\n\r\n\r\n\r\nJoe Smith\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n\r\n"
            "25\r\nGR\r\n");
  // PORT2 moves the port to address 2E0 and IRQ 5, and COMDEVICE2 ties it to the slave end.
  EXPECT_EQ(Start({"natter", "3"},
                  std::string("BBSTYPE DOORSYS\r\nINTERNAL\r\nPORT2 2E0 5\r\nCOMDEVICE2 ") + ttyname(slave) + "\r\n"),
            42);
  EXPECT_EQ(gComState.PortReady, 1);
  EXPECT_TRUE(gUartDriver.Ports[2].Open);
  EXPECT_EQ(gUartDriver.Ports[2].Base, 0x2E0);
  // IRQs 0 to 7 use vectors 08 to 0F, so IRQ 5 is vector 8 + 5 = 0x0D.
  EXPECT_EQ(InterruptVector(0x0D), &UartInterruptHandler) << "IRQ 5";
  termios t{};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  // 115200 / 33600 is 3.43, cut to a divisor of 3, and 115200 / 3 is 38400.
  EXPECT_EQ(cfgetospeed(&t), B38400) << "33600 gives divisor 3";
  EXPECT_EQ(t.c_lflag & ECHO, 0u) << "the device is raw";
  const std::string expected = "\x1b[0;37;40m\x1b[40m";
  std::string seen; // the bytes may come in more than one read
  pollfd ready{master, POLLIN, 0};
  // Stops once the 15 expected bytes are in, or after five seconds without data, so a silent port
  // fails the comparison instead of hanging the test.
  while (seen.size() < expected.size() && poll(&ready, 1, 5000) == 1) {
    char got[64];
    ssize_t n = read(master, got, sizeof got);
    if (n <= 0) break;
    seen.append(got, static_cast<size_t>(n));
  }
  EXPECT_EQ(seen, expected) << "the first bytes reach the caller through the device";
  UartHardwareReset(); // lets go of the device before it is closed
  close(master);
  close(slave);
}

// COMn talks on COMDEVICEn whatever address PORTn gives it, also another port's usual one: with PORT1 2F8 3, COM1
// and COM2 share 2F8, and the door's own port is the one fitted there.
class PortAddressTest : public KitStartupTest, public ::testing::WithParamInterface<int> {};

TEST_P(PortAddressTest, APortAtAnotherPortsAddressKeepsItsOwnDevice) {
  const int port = GetParam();
  ComInstallDriver(kComDriverInternal, &kInternalDriver);
  // Slot 0 stays unused, so that the index is the port number.
  int master[3] = {-1, -1, -1}, slave[3] = {-1, -1, -1};
  std::string device[3];
  for (int n : {1, 2}) {
    ASSERT_EQ(openpty(&master[n], &slave[n], nullptr, nullptr, nullptr), 0);
    device[n] = ttyname(slave[n]);
  }
  WriteFile("DOOR.SYS", "COM" + std::to_string(port) +
                            ":\r\n0\r\n\r\n3\r\n38400\r\n\r\n\r\n\r\n\r\nJoe Smith\r\n\r\n\r\n\r\n\r\n10\r\n\r\n\r\n"
                            "\r\n25\r\nGR\r\n");
  // Only PORT1 is given, so COM2 keeps its usual 2F8 and both ports claim one address. The devices
  // are then all that tells them apart.
  EXPECT_EQ(Start({"natter", "3"}, std::string("BBSTYPE DOORSYS\r\nINTERNAL\r\nPORT1 2F8 3\r\nCOMDEVICE1 ") +
                                       device[1] + "\r\nCOMDEVICE2 " + device[2] + "\r\n"),
            42);
  EXPECT_EQ(gComState.PortReady, 1);
  EXPECT_EQ(gUartDriver.Ports[port].Base, 0x2F8);
  std::string seen[3];
  for (int n : {1, 2}) {
    pollfd ready{master[n], POLLIN, 0};
    // The door's port gets up to two seconds to speak. The other should stay silent, so its wait
    // always runs out and is kept to 200 ms.
    while (poll(&ready, 1, n == port ? 2000 : 200) == 1) {
      char got[64];
      ssize_t k = read(master[n], got, sizeof got);
      if (k <= 0) break;
      seen[n].append(got, static_cast<size_t>(k));
      // A few bytes are enough to show which device is in use; their content is checked in the
      // test before.
      if (seen[n].size() >= 4) break;
    }
  }
  EXPECT_FALSE(seen[port].empty()) << "COM" << port << " talks on COMDEVICE" << port;
  // 3 - port turns 1 into 2 and 2 into 1.
  EXPECT_TRUE(seen[3 - port].empty()) << "nothing on the other port's device";
  // The driver gives up its device before the descriptors are closed, as in the test above.
  UartHardwareReset();
  for (int n : {1, 2}) {
    close(master[n]);
    close(slave[n]);
  }
}

INSTANTIATE_TEST_SUITE_P(KitStartup, PortAddressTest, ::testing::Values(1, 2),
                         [](const auto& p) { return "Com" + std::to_string(p.param); });

// The drop file asks for port 5, outside the driver's 1 to 4. The start-up reports it on the
// console and ends with 0, so the door's own code is never reached.
TEST_F(KitStartupTest, APortTheInternalDriverCannotOpenEndsTheDoor) {
  ComInstallDriver(kComDriverInternal, &kInternalDriver);
  WriteFile("DOOR.SYS", "COM5:\r\n");
  EXPECT_EQ(Start({"natter", "1"}, "BBSTYPE DOORSYS\r\nINTERNAL\r\n"), 0);
  EXPECT_NE(ConDump().find("ERROR: COM5 cannot be opened by the INTERNAL driver (ports 1..4, IRQ 0..15)"),
            std::string::npos)
      << ConDump();
}

TEST_F(KitStartupTest, LockedRateGoesToTheDriver) {
  WriteFile("DOOR.SYS", "COM1:\r\n");
  // The two sources name different rates, 19200 here and 38400 in the configuration, so the result
  // shows which one wins.
  ProcessSetWords({"natter", "1", "/B19200"});
  WriteFile("door.ctl", "BBSTYPE DOORSYS\r\nLOCKBAUD 38400\r\n");
  EXPECT_EQ(ExitCodeOf([] {
              DoorStartup("door.ctl");
              ProgramEnd(42);
            }),
            42);
  EXPECT_EQ(gDoorSession.LockedBaud, 19200) << "/B overrides LOCKBAUD";
}

// At the end the kit puts the cursor where the farewell goes: the bottom row of a screen someone sees, but below the
// last line on the screen of a session that never became known, which is written out as text.
TEST_F(KitStartupTest, TheFarewellOfASessionNeverKnownFollowsItsLastLine) {
  struct Case {
    int lines;  // rows written, the last without a line end
    bool known; // the session was settled
    int endRow; // where the next line lands
  };
  for (const Case c : {Case{3, false, 4}, Case{25, false, 25}, Case{3, true, 0}}) {
    ConsoleReset();
    // The flag is set directly and the exit handler called by hand, so no start-up is needed to
    // reach either state.
    gKitStart.SessionKnown = c.known;
    for (int i = 1; i <= c.lines; ++i) {
      ConWrite("line " + std::to_string(i));
      // The last line is left open, so the handler itself has to move to a new row; otherwise
      // "end" would be joined to that line.
      if (i < c.lines) ConWriteLn("");
    }
    DoorExitHandler();
    ConWrite("end");
    // An endRow of 0 stands for the bottom row, whose number is taken from the session's screen
    // size.
    const int row = c.endRow != 0 ? c.endRow : gDoorTime.ScreenRows;
    EXPECT_EQ(ConRowText(row), "end") << c.lines << " lines\n" << ConDump();
    // The row above tells the cases apart: an unknown session has its last line there with no gap,
    // while a known one has a blank row, its three lines being far above.
    EXPECT_EQ(ConRowText(row - 1), c.known ? "" : "line " + std::to_string(c.lines)) << ConDump();
  }
}

} // namespace
