// The sysop menu. The password candidate lives only inside the check, is never shown, logged or kept, and is
// wiped before the check returns; the line editor above shows what follows /S as stars.
#include "sysop/menu.h"

#include <cstdint>

#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/editor.h"
#include "language/language.h"
#include "pc/console.h"
#include "platform/process.h"
#include "remoteaccess/online_messages.h"
#include "remoteaccess/useron.h"
#include "sysop/log.h"

namespace {

constexpr size_t kInlineCandidate = 50;
constexpr size_t kTypedCandidate = 255;

std::string Sysop() { return PrintableOnly(gDoorSession.UserFullName); }
std::string When() { return " on " + DateText() + " at " + TimeText(); }

bool SameWithoutCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

// A node number as the sysop typed it: signed decimal, kept in 8 bits; false when it is not a number.
bool NodeNumberOf(const std::string& text, uint8_t* n) {
  size_t i = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  if (i == std::string::npos) return false;
  bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  if (i > end) return false;
  uint32_t v = 0;
  for (; i <= end; ++i) {
    if (!IsDigit(text[i])) return false;
    v = (v * 10 + static_cast<uint32_t>(text[i] - '0')) & 0xFFFF;
  }
  *n = static_cast<uint8_t>(negative ? 0u - v : v);
  return true;
}

std::string AskNode(const char* question) {
  DoorSetFore(kLightRed);
  DoorWrite(question);
  DoorSetFore(kLightMagenta);
  std::string answer;
  DoorReadField(answer, 2, false);
  return answer;
}

void ReloadEveryNode() {
  LoadOnlineTable();
  for (int n = 1; n <= gExchange.TotNodes; ++n) gOnlineTable.Entry[n].ReloadLanguage = 1;
  SaveOnlineTable();
}

} // namespace

bool SysopPasswordAccepted(const std::string& invokingLine, const std::string& password) {
  DoorSetFore(kLightCyan);
  DoorWrite("Enter SysOp PassWord: ");
  // One buffer, large enough for the longest candidate, so that no copy of one is left behind by a reallocation.
  std::string candidate;
  candidate.reserve(kTypedCandidate);
  if (invokingLine.size() > 3) candidate.assign(invokingLine, 2, kInlineCandidate);
  bool accepted = SameWithoutCase(candidate, password);
  if (!accepted) {
    // Typed blind, without editing: a backspace is one more character of the candidate.
    WipeText(candidate);
    for (uint8_t key; (key = DoorReadKey()) != kKeyEnter;)
      if (candidate.size() < kTypedCandidate) candidate += static_cast<char>(key);
    accepted = SameWithoutCase(candidate, password);
  }
  WipeText(candidate);
  DoorWriteLn("");
  if (accepted) return true;
  LogWrite("    !!!! " + Sysop() + " attempted access to the sysop menu!", kLogWarning);
  LogWrite("         on " + DateText() + " at " + TimeText(), kLogWarning);
  DoorSetFore(kLightRed);
  DoorWriteLn(LanguageLine(kLineBadSysopPassword));
  DoorPause(kWrongPasswordPause);
  return false;
}

bool PasswordIsPublished(const std::string& password) {
  // The example configuration files shipped "sysop", the sysop's guide shows "Secret", and the examples now show
  // the placeholder a sysop might keep as it stands.
  static const char* const kPublished[] = {"sysop", "Secret", "<your own password>"};
  for (const char* p : kPublished)
    if (SameWithoutCase(password, p)) return true;
  return false;
}

void WarnOfPublishedPassword(const std::string& password, const std::string& configFile) {
  if (!PasswordIsPublished(password)) return;
  LogWrite("    !!!! The sysop password (PASSWORD) of " + configFile +
               " is one the examples or the documentation show: set one of your own",
           kLogWarning);
}

void BootNode(const SysopMenuSetup& setup) {
  if (setup.ShowWhosOn) setup.ShowWhosOn(true);
  const std::string answer = AskNode("Boot which line number? ");
  uint8_t n = 0;
  const bool ok = NodeNumberOf(answer, &n) && n != 0;
  LoadOnlineTable();
  if (!ok) {
    DoorWriteLn("  Boot line ABORTED");
    return;
  }
  if (gOnlineTable.Entry[n].Status < kStatusInChat) {
    DoorWriteLn("  Line is not in Natter.");
    return;
  }
  LoadOnlineTable();
  gOnlineTable.Entry[n].BootRequest = 1;
  // The request was not written when the table stayed locked: nobody will be booted, so the sysop is told.
  if (!SaveOnlineTable()) {
    DoorWriteLn("  Boot line ABORTED");
    return;
  }
  DoorWriteLn("  Node " + answer + " will be booted out!");
  LogWrite("    ++++ " + Sysop() + " booted node " + std::to_string(n) + When(), kLogSession);
}

void ForceIntoChat(const SysopMenuSetup& setup) {
  if (setup.ShowWhosOn) setup.ShowWhosOn(true);
  const std::string answer = AskNode("Force which Node Number into Natter? ");
  DoorWriteLn("");
  uint8_t n = 0;
  if (!NodeNumberOf(answer, &n)) return;
  OnlineEntry& e = gOnlineTable.Entry[n];
  DoorSetFore(kYellow);
  if (e.Status >= kStatusInChat) {
    DoorWriteLn("Node is already in Natter.");
    return;
  }
  NodeTexts unused;
  ReadUseronRecord(n, true, unused);
  if (e.Name.empty()) {
    DoorWriteLn("No one is on that Node.");
    return;
  }
  // A caller with do-not-disturb set is forced too: the sysop asked for it.
  DoorWriteLn("Forced Chat Sent, it may be a few before it is received.");
  AppendRaText(n, ForcedEntryText());
  LogWrite("    $$$$ " + Sysop() + " forced " + e.Name + " into Natter" + When(), kLogSession);
}

void SysopMenu(const std::string& invokingLine, const SysopMenuSetup& setup) {
  if (setup.Password.empty()) return;
  if (!SysopPasswordAccepted(invokingLine, setup.Password)) return;
  for (;;) {
    DoorSetFore(kLightRed);
    DoorWriteLn("");
    DoorWriteLn("SysOp Functions Menu:");
    DoorSetFore(kLightGrey);
    DoorWriteLn("    1: Edit Action Commands.");
    DoorWriteLn("    2: Boot User Out of Natter.");
    DoorWriteLn("    3: Edit Language File.");
    if (setup.RaMode) DoorWriteLn("    4: Force User into Natter (RemoteAccess ONLY).");
    DoorSetFore(kLightCyan);
    DoorWrite("Your Command (ENTER=Abort): ");
    uint8_t key = 0;
    do key = DoorReadKey();
    while (key != kKeyEnter && (key < '1' || key > '4'));
    DoorWriteLn("");
    if (key != kKeyEnter) DoorWriteLn("");
    switch (key) {
      case '1':
        if (setup.EditActions) setup.EditActions();
        break;
      case '2': BootNode(setup); break;
      case '3':
        EditLanguage(setup.ProgramBase);
        // Every node reloads, whether or not the editor saved: the table then matches the file everywhere.
        ReloadEveryNode();
        LogWrite("    ++++ " + Sysop() + " edited Language File" + When(), kLogSession);
        break;
      case '4':
        if (setup.RaMode) ForceIntoChat(setup);
        break;
      default:
        DoorSetFore(kLightRed);
        DoorWriteLn("  Leaving SysOp Menu");
        return;
    }
  }
}
