// The sysop's information screen: the port and the caller, drawn from the session record and the serial layer.
#include "doorkit/setup/information.h"

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/box.h"
#include "doorkit/screen/text.h"
#include "doorkit/screen/video.h"
#include "doorkit/serial/com.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/dropfile.h"
#include "pc/console.h"
#include "pc/fossil.h"
#include "pc/keyboard.h"
#include "platform/events.h"
#include "platform/process.h"

namespace {

// The local console's colour for a door foreground (kDoorBlink + n is colour n blinking).
int LocalFore(uint8_t fore) { return fore >= kDoorBlink ? fore - kDoorBlink + kBlink : fore; }

// Text attributes on a black background: bright white for the boxes, yellow for the data lines.
constexpr uint8_t kBoxAttr = 0x0F, kDataAttr = 0x0E;

// Modes 0 and 1 have an empty name, as does anything above RIP, so the table is never read past
// its end.
const char* GraphicsName(uint8_t mode) {
  static const char* const kNames[kGraphicsRip + 1] = {"", "", "ASCII", "ANSi", "MUS", "RIP"};
  return mode <= kGraphicsRip ? kNames[mode] : "";
}

// Indexed by BBS type number, so the order must follow BbsType. A lower-case x marks where
// DropFileShown puts the node number. Some names, such as INFO.BBS, are for display only:
// ReadDropFile reads no file for those types.
const char* DropFileTemplate(BbsType type) {
  static const char* const kTemplates[kBbsTypes] = {
      "n/a",          "n/a",      "n/a",          "DORINFOx.DEF", "PCBOARD.SYS", "CHAIN.TXT",   "",
      "DORINFOx.DEF", "INFO.BBS", "CALLINFO.BBS", "PCBOARD.SYS",  "DOOR.SYS",    "SFDOORS.DAT", "JUMPER.DAT",
      "DORINFO1.DEF", "DOOR.SYS", "DOOR32.SYS"};
  const uint8_t n = BbsTypeNumber(type);
  return n < kBbsTypes ? kTemplates[n] : "";
}

// Leaves the data colour set, so the lines written after a box need no colour of their own.
void Box(const std::string& inner) {
  gConsole.textAttr = kBoxAttr;
  WriteBox(inner);
  gConsole.textAttr = kDataAttr;
}

} // namespace

std::string DropFileShown() {
  const DoorSession& s = gDoorSession;
  // A logon switch bypasses the drop file, so no path is built.
  if (s.LogonMode != LogonMode::DropFile) return "not in use";
  // The directory as the sysop wrote it; the current directory when none was given.
  std::string dir = s.DropFilePath.empty() ? WithSeparator(ProcessCurrentDirectory()) : DropFilePathShown();
  std::string name;
  // Runs before the name is put in upper case, because only a lower-case x is replaced: node 3
  // turns DORINFOx.DEF into DORINFO3.DEF.
  for (char c : std::string(DropFileTemplate(s.BbsType)))
    name += c == 'x' ? std::to_string(s.NodeNumber) : std::string(1, c);
  // Only the file name is put in upper case; the directory keeps the sysop's spelling.
  return dir + UpperText(name);
}

// An empty driver name means the internal serial routines: it is shown as "N/A" and, for a remote
// session, noted beside the locked rate.
void ShowSessionInformation(const std::string& driver, int16_t minutesLeft) {
  const DoorSession& s = gDoorSession;
  // Box changes the attribute, so the caller's is put back at the end.
  uint8_t kept = gConsole.textAttr;
  ConWriteLn("");
  Box(" Current ComPort Information ");
  ConWriteLn("    Baud rate: " + (s.LocalMode ? std::string("Local") : std::to_string(s.BaudRate)));
  ConWriteLn("     Com Port: " + (s.ComPort == 0 ? std::string("Local") : std::to_string(s.ComPort)));
  std::string locked = "  Locked Baud: ";
  if (s.LocalMode) {
    locked += "Local";
  } else {
    // A locked rate of 0 means that none was set.
    locked += s.LockedBaud == 0 ? std::string("Not Locked") : std::to_string(s.LockedBaud);
    if (driver.empty())
      locked += "  Using INTERNAL Com Routines";
    else if (gComState.PortReady < kFossilExtendedControl)
      locked += "  Using Standard Fossil";
    else
      locked += "  Using eXteneded Fossil";
  }
  ConWriteLn(locked);
  ConWriteLn(" FossilDriver: " + (driver.empty() ? std::string("N/A") : driver));
  Box("  Current User Information   ");
  ConWriteLn(std::string("     Graphics: ") + GraphicsName(s.GraphicsMode));
  ConWriteLn("    Time left: " + std::to_string(minutesLeft));
  ConWriteLn(" Users Handle: " + s.UserAlias);
  ConWriteLn(" UserRealName: " + s.UserFirstName + " " + s.UserLastName);
  ConWriteLn(" Access level: " + std::to_string(s.SecurityLevel));
  ConWriteLn("  Node number: " + std::to_string(s.NodeNumber));
  ConWriteLn(std::string(" BBS SoftWare: ") + BbsTypeName(s.BbsType));
  ConWriteLn("    Drop file: " + DropFileShown());
  ConWriteLn(" Control File: " + UpperText(s.ConfigFileName));
  gConsole.textAttr = kept;
}

void DoorInfoScreen() {
  // Must come before the clearing below, or there would be nothing to bring back.
  SaveScreen();
  // The door's colours are noted here because the screen changes the local ones; they are set
  // again after the restore.
  uint8_t fore = gDoorOutput.CurrentFore, back = gDoorOutput.CurrentBack;
  LocalTextBackground(kBlack);
  LocalTextColor(kYellow);
  ConClrScr();
  // The name is passed only for a remote session on a FOSSIL driver; otherwise it is empty.
  std::string driver = gComState.ComDriver == kComDriverFossil && !gDoorSession.LocalMode ? ComDriverName() : "";
  ShowSessionInformation(driver, DoorTimeLeft());
  ConWriteLn("");
  LocalTextColor(kWhite);
  ConWriteLn("Information being displayed is NOT seen by the User online.");
  ConWriteLn("");
  LocalTextColor(kLightRed);
  ConWrite("Screen will be restored when user or SysOp presses any key.....");
  while (!DoorInputReady()) WaitForEvents(1000);
  // A local key is spent here; a caller's key stays and becomes the next input.
  if (KeyboardHit() && KeyboardRead() == 0) KeyboardRead();
  RestoreScreen();
  LocalTextBackground(back);
  // The noted colour uses the door's numbering for blinking colours, so it is converted for the
  // local console first.
  LocalTextColor(LocalFore(fore));
}
