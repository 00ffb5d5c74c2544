// Kit start-up, in its fixed order: screen, configuration, command line, help box, caller, line.
#include "doorkit/setup/startup.h"

#include <algorithm>

#include "doorkit/io/filedisplay.h"
#include "doorkit/io/hotkeys.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/ansi.h"
#include "doorkit/screen/text.h"
#include "doorkit/screen/video.h"
#include "doorkit/serial/com.h"
#include "doorkit/serial/uart.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/cmdline.h"
#include "doorkit/setup/config.h"
#include "doorkit/setup/dropfile.h"
#include "doorkit/setup/information.h"
#include "pc/console.h"
#include "pc/fossil.h"
#include "pc/keyboard.h"
#include "pc/speaker.h"
#include "pc/uart.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/tcp_connect.h"

KitStartState gKitStart;

const char* const kDefaultSysopFirst = "The";
const char* const kDefaultSysopLast = "Sysop";
const char* const kDefaultBbsName = "Natter BBS";

namespace {

void ClearWithStatusRow() {
  ConWindow(1, 1, kScreenColumns, kScreenRows);
  ConClrScr();
  ConWindow(1, 1, kScreenColumns, gDoorTime.ScreenRows - 1);
}

// How long the door waits for the BBS's socket (/C) to take its connection, name lookup included: a BBS that
// listens on its own machine answers at once, and one that does not should not leave the caller waiting long.
constexpr int kBbsConnectMs = 5000;

// What the sysop wrote after /C, as a message can show it: printable characters only, and not too many.
std::string AddressShown(const std::string& written) {
  std::string shown;
  for (char c : written) shown += c >= ' ' && c <= '~' ? c : '?';
  return CutText(shown, 60);
}

// With /C the door connects to the BBS's socket itself, and that connection is the caller's telnet line in place
// of any handle the drop file gives. An address that is no host:port, or no connection within the time, ends the
// door here, before anything is sent.
void ConnectToBbs(DoorSession& s) {
  TcpAddress address;
  std::string failure;
  if (!TcpParseAddress(s.BbsAddress, &address)) {
    failure = "/C" + AddressShown(s.BbsAddress) + " is not host:port (ie: /C127.0.0.1:2000).";
  } else {
    std::string reason;
    const int fd = TcpConnectWithin(address, kBbsConnectMs, &reason);
    if (fd >= 0) {
      s.Telnet = true;
      s.TelnetHandle = fd;
      return;
    }
    failure = "Could not connect to the BBS at " + s.BbsAddress + ": " + reason + ".";
  }
  FossilBind(-1, -1); // no caller's line at all: standard input and output are not one either
  KitError(failure);
  ProgramEnd(0);
}

// The caller's line of a remote session: the driver (a telnet descriptor always goes to the FOSSIL stand-in,
// the UART driver drives serial ports only), the machine's serial cards for the UART driver, the socket of a
// DOOR32 telnet session or of the BBS's socket, the port and its speed.
void OpenCallersLine(DoorSession& s) {
  if (s.ConnectToBbs) ConnectToBbs(s);
  ComSetLine(s.Telnet, s.Utf8);
  if (s.UseFossil || s.Telnet) {
    ComUseFossil();
  } else {
    ComUseInternal();
    // Each port's UART at its address and line, bound to its host device. COMn is always COMDEVICEn: the door's
    // own port is fitted first, so that one set to another port's usual address (PORT1 2F8 3) keeps its own
    // device, and a port left at an address already taken is not fitted at all.
    uint16_t fitted[4] = {};
    int count = 0;
    auto fit = [&](int port) {
      if (s.PortBase[port] == 0 || std::find(fitted, fitted + count, s.PortBase[port]) != fitted + count) return;
      fitted[count++] = s.PortBase[port];
      UartPlug(s.PortBase[port], s.PortIrq[port], s.ComDevice[port]);
    };
    if (s.ComPort >= 1 && s.ComPort <= 4) fit(s.ComPort);
    for (int port = 1; port <= 4; ++port)
      if (port != s.ComPort) fit(port);
  }
  if (s.Telnet) {
    const FossilSocket line = FossilBindSocket(s.TelnetHandle);
    const std::string handle = "The comm handle " + std::to_string(s.TelnetHandle) + " of DOOR32.SYS";
    if (line != FossilSocket::kBound) {
      FossilBind(-1, -1); // no caller's line at all: standard input and output are not one either
      KitError(handle +
               (line == FossilSocket::kNotASocket ? " is not an open socket." : " is not a connected stream socket."));
      ProgramEnd(0);
    }
  }
  ComOpen(s.ComPort);
  if (s.LockedBaud != 0)
    ComLockBaud(s.LockedBaud);
  else if (gComState.ComDriver == kComDriverInternal)
    ComLockBaud(s.BaudRate);
}

} // namespace

void ErrorToStderrWhenUnseen(const std::string& line) {
  // Before the session is known the whole console goes to standard error at the end anyway. A BBS that runs
  // the door on a pseudo-terminal gives it the caller's line as standard error too: the sysop's text stays off it.
  if (ConsoleHasTerminal() || !gKitStart.SessionKnown || FossilLineIsStandardError()) return;
  ProcessWriteStderr(line + "\n");
}

void KitNoteFailure(const std::string& line) {
  if (gKitStart.Failure.empty()) gKitStart.Failure = line;
  ErrorToStderrWhenUnseen(line);
}

const std::string& KitFailureShown(const std::string& full, const std::string& brief) {
  if (gKitStart.SessionKnown || ConsoleHasTerminal()) return full;
  return FossilLineIsStandardError() ? brief : full;
}

void DoorStartup(const std::string& configFileName) {
  DoorSession& s = gDoorSession;
  HelpLinesSetKit();

  AnsiReset();
  gKitStart.StartVideoMode = gConsole.videoMode;
  DoorOutputStart();
  DoorTimeStart();
  ClearWithStatusRow();
  DoorSessionStart(configFileName);
  DoorInputStart();
  ExitChainInstall(DoorExitHandler);
  HotKeyInit();
  HotKeyInstall(kScanAltI, DoorInfoScreen);
  // Music keeps the carrier and the end signals watched, and a waiting key ends it.
  SpeakerSetWaitHook(DoorInputReady);

  if (ReadConfigFile(s.ConfigFileName)) ParseCommandLine();
  DoorTimeStatusDefaults();
  ClearWithStatusRow();
  LocalTextColor(kLightGrey);
  LocalTextBackground(kBlack);
  DoorOutputDefaults();
  if (ParamStr(1) == "?" || ParamStr(1) == "/?") ShowHelpBox();

  ClockTime now = ClockNow();
  DoorSessionStamp(now.hour, now.minute, now.second);
  ReadDropFile();
  // The session is known now: a local one is drawn on the sysop's terminal, a remote one stays headless.
  if (s.LocalMode) ConsoleAttachTerminal();
  gKitStart.SessionKnown = true;

  ComTakePorts(s.PortBase, s.PortIrq);
  if (!s.LocalMode) OpenCallersLine(s);
  if (gComState.ComDriver == kComDriverFossil && !s.LocalMode && gComState.PortReady == 0) {
    ConWriteLn("\a\a");
    ConWriteLn("Fossil was not initialized properly! Check your fossil settings.");
    ConWriteLn("If you are not using a fossil driver change to INTERNAL in your CTL file.");
    KitNoteFailure("Fossil was not initialized properly! Check your fossil settings.");
    ConsolePresent();
    Delay(1000);
    ProgramEnd(0);
  }
  // A port that did not open would leave the caller unheard, and a send waiting for ever.
  if (gComState.ComDriver == kComDriverInternal && !s.LocalMode && gComState.PortReady == 0) {
    KitError("COM" + std::to_string(s.ComPort) + " cannot be opened by the INTERNAL driver (ports 1..4, IRQ 0..15)");
    ProgramEnd(0);
  }

  DoorOutputReady();
  DoorTimeRun();
  DoorInputWatchFromNow();
  DoorSessionSettleNames();
}

namespace {

// The cursor to the start of the row below the last one holding text; below the bottom row the screen scrolls.
void GoBelowLastLine() {
  int last = 0;
  for (int r = 1; r <= kScreenRows; ++r)
    if (!ConRowText(r).empty()) last = r;
  if (last < kScreenRows) {
    ConGotoXY(1, last + 1);
    return;
  }
  const std::string text = ConRowText(kScreenRows);
  ConGotoXY(std::min(static_cast<int>(text.size()) + 1, kScreenColumns), kScreenRows);
  ConWriteLn("");
}

} // namespace

void DoorExitHandler() {
  // A carrier the serial layer found gone is the caller's lost carrier to the exit procedures after this one.
  if (gComState.CarrierLost) gDoorInput.CarrierDropped = true;
  if (gConsole.videoMode != gKitStart.StartVideoMode) ConSetVideoMode(gKitStart.StartVideoMode);
  CursorOn();
  ConWindow(1, 1, kScreenColumns, kScreenRows);
  // The farewell goes to the bottom row of a screen someone sees. The screen of a session that never became known
  // is written out as text at the end: there it follows the last line, with no run of empty rows before it.
  if (gKitStart.SessionKnown || ConsoleHasTerminal())
    ConGotoXY(1, gDoorTime.ScreenRows);
  else
    GoBelowLastLine();
  LocalTextColor(kLightGrey);
  LocalTextBackground(kBlack);
  ConClrEol();
}

void ResetDoorState() {
  gDoorSession = DoorSession{};
  gHelpLines = HelpLines{};
  gKitStart = KitStartState{};
  gDoorOutput = DoorOutputState{};
  gDoorInput = DoorInputState{};
  gDoorTime = DoorTimeState{};
  gMorePrompt = MorePrompt{};
  gVideo = VideoState{};
  gComState = ComState{};
  ComResetDrivers();
  UartDriverReset();
  AnsiReset();
}
