// Actions: ten phrases in program base + ".act" (one 410-byte record), aimed by one caller at another; each
// receiver at the table reads the sentence from its own side.
#include "chat/commands.h"
#include "chat/messages.h"
#include "chat/session.h"
#include "chat/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "exchange/record_text.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "platform/files.h"
#include "platform/process.h"
#include "sysop/log.h"

ActionTable gActions;

namespace {

// The record is read under a shared lock and written under an exclusive one on its bytes, so that no node reads
// a half-written actions file; another node holds the lock only while it reads or writes the 410 bytes.
void LockActions(DosFile& f, bool exclusive) {
  int rc = FileLockWithin(f, 0, kActionFileSize, exclusive, 200);
  if (rc != kDosOk) FileFail(f, rc, 0, "lock");
}

void WriteActions(DosFile& f) {
  LockActions(f, true);
  uint8_t record[kActionFileSize];
  for (int i = 0; i < 10; ++i) PutRecordText(record + 41 * i, gActions.Entry[i], 40);
  uint32_t put = 0;
  FileSeek(f, 0);
  int rc = FileWrite(f, record, kActionFileSize, &put);
  if (rc != kDosOk || put != kActionFileSize) FileFail(f, rc, kRunErrorWrite, "write");
}

// Entry i of the file becomes the text, the other nine stay as the file holds them: read and written under one
// exclusive lock, so that an action another sysop changed meanwhile is kept.
void StoreAction(int i, const std::string& text) {
  const std::string& name = gChatFiles.ActionsFile;
  DosFile f;
  int rc = FileOpen(f, name, kModeDenyNone);
  if (rc != kDosOk) RunError(rc, "open " + name);
  LockActions(f, true);
  uint8_t record[kActionFileSize];
  uint32_t got = 0;
  rc = FileRead(f, record, kActionFileSize, &got);
  if (rc != kDosOk || got != kActionFileSize) FileFail(f, rc, kRunErrorRead, "read");
  for (int k = 0; k < 10; ++k) gActions.Entry[k] = GetRecordText(record + 41 * k, 40);
  gActions.Entry[i] = text;
  WriteActions(f);
  FileClose(f);
}

void EraseLine(const std::string& prompt) {
  std::string n(prompt.size(), '\b');
  DoorWrite(n + std::string(prompt.size(), ' ') + n);
}

std::string Sentence(int receiver, int self, int target, const std::string& phrase) {
  const std::string& me = gOnlineTable.Entry[self].Name;
  const std::string& them = gOnlineTable.Entry[target].Name;
  const std::string& is = LanguageLine(kLineActionIs);
  if (receiver == self)
    return CutText(" *** " + LanguageLine(kLineActionYouAre) + " " + phrase + " " + them + "! ***", 79);
  if (receiver == target)
    return CutText(" *** " + me + " " + is + " " + phrase + " " + LanguageLine(kLineActionYou) + "! ***", 79);
  return CutText(" *** " + me + " " + is + " " + phrase + " " + them + "! ***", 79);
}

} // namespace

void EnsureActionFile() {
  const std::string& name = gChatFiles.ActionsFile;
  DosFile f;
  if (FileExists(name)) {
    int rc = FileOpen(f, name, kModeDenyNone);
    if (rc != kDosOk) RunError(rc, "open " + name);
    LockActions(f, false);
    uint8_t record[kActionFileSize];
    uint32_t got = 0;
    rc = FileRead(f, record, kActionFileSize, &got);
    // An empty file (a save cut short before its first byte, or "> Natter.act") holds no actions at all: it is
    // made afresh, as a missing one is. A file cut anywhere else is damaged and goes to the error report.
    const bool empty = rc == kDosOk && got == 0;
    if (!empty && (rc != kDosOk || got != kActionFileSize)) FileFail(f, rc, kRunErrorRead, "read");
    FileClose(f);
    if (!empty) {
      for (int i = 0; i < 10; ++i) gActions.Entry[i] = GetRecordText(record + 41 * i, 40);
      return;
    }
  }
  DoorClearScreen();
  DoorSetColor(115, 0);
  DoorWriteLn("Could not find the Actions file!");
  gActions = ActionTable{};
  int rc = FileCreate(f, name, kModeDenyNone);
  if (rc != kDosOk) RunError(rc, "create " + name);
  WriteActions(f);
  FileClose(f);
  DoorWriteLn("");
  DoorSetColor(11, 0);
  DoorWriteLn("");
  DoorWriteLn("Action File has been created!");
  DoorSetFore(10);
  DoorWriteLn("You may edit the Action file at the SysOp Menu from within Natter.");
  DoorSetFore(15);
  DoorWrite("Press ENTER: ");
  DoorReadKey();
}

void SendAction(const ChatLine& line) {
  const std::string& t = line.Text[0];
  EnsureActionFile();
  uint8_t key = 0;
  bool fromLine = t.size() > 2 && t[2] >= '0' && t[2] <= '9';
  for (;;) {
    DoorSetFore(11);
    DoorWrite(LanguageLine(kLineActionNumber));
    key = fromLine ? static_cast<uint8_t>(t[2]) : DoorReadKey();
    fromLine = false;
    EraseLine(LanguageLine(kLineActionNumber));
    if (key != '?') break;
    for (int i = 0; i <= 9; ++i) {
      DoorSetFore(7);
      if (!gActions.Entry[i].empty()) {
        DoorWrite(std::to_string(i));
        DoorSetFore(13);
        DoorWriteLn("  " + LanguageLine(kLineActionYouAre) + " " + gActions.Entry[i] + " user");
      } else {
        DoorWriteLn(std::to_string(i) + "  -----");
      }
    }
  }
  if (key < '0' || key > '9') return;
  const std::string& phrase = gActions.Entry[key - '0'];
  DoorSetFore(12);
  DoorWrite(LanguageLine(kLineActionTarget));
  std::string target;
  std::string tail = t.size() > 4 ? t.substr(4, 5) : "";
  if (t.size() > 4 && ChatNumber(tail) >= 2) {
    EraseLine(LanguageLine(kLineActionTarget));
    target = tail;
  } else {
    DoorReadLine(target);
  }
  int n = ChatNumber(target);
  if (n < 1 || n > 255 || gOnlineTable.Entry[n].Status != kStatusInChat) return;
  LoadOnlineTable();
  const int self = gExchange.OwnNode;
  const uint8_t table = gOnlineTable.Entry[self].Table;
  for (int c = 0; c <= gExchange.TotNodes; ++c) {
    const OnlineEntry& e = gOnlineTable.Entry[c];
    if (e.Status != kStatusInChat || (c != 0 && e.Table != table)) continue;
    if (c == 0) {
      if (gChatState.LoggingOn)
        LogWrite(gOnlineTable.Entry[self].Name + " " + LanguageLine(kLineActionIs) + " " + phrase + " " +
                     gOnlineTable.Entry[n].Name + "!",
                 kLogAction);
      continue;
    }
    NodeMessage m;
    m.Kind = kAction;
    m.Colour = 5;
    m.Text = Sentence(c, self, n, phrase);
    if (!DeliverRecords(c, &m, 1)) LogMissedDelivery(c);
  }
  // For the table's IRC link: the sender's name, and the sentence that follows it.
  NodeMessage link;
  link.Kind = kAction;
  link.Colour = 5;
  link.SenderName = gOnlineTable.Entry[self].Name;
  link.Text = CutText(LanguageLine(kLineActionIs) + " " + phrase + " " + gOnlineTable.Entry[n].Name + "!", 79);
  SendToLink(table, &link, 1);
}

void EditActions() {
  EnsureActionFile(); // the list as the file holds it now
  DoorSetFore(10);
  DoorWriteLn("Enter/Change Action commands, current Actions available: ");
  for (int i = 0; i <= 9; ++i) {
    DoorSetFore(15);
    DoorWrite("  " + std::to_string(i));
    DoorSetFore(13);
    if (!gActions.Entry[i].empty())
      DoorWriteLn("  " + LanguageLine(kLineActionYouAre) + " " + gActions.Entry[i] + " UserName");
    else
      DoorWriteLn("  -----------");
  }
  DoorSetFore(12);
  DoorWrite("Edit which Action? ");
  uint8_t key = DoorReadKey();
  if (key < '0' || key > '9') {
    DoorWriteLn("");
    return;
  }
  const int i = key - '0';
  DoorSetFore(7);
  DoorWriteLn("");
  DoorWriteLn("         Example: You are being a pain towards                     UserName");
  DoorWriteLn("                  You are saying hello to                          UserName");
  DoorSetFore(15);
  DoorWrite("Enter new Action: ");
  DoorSetFore(14);
  DoorWrite(LanguageLine(kLineActionYouAre) + std::string(42, ' ') + "UserName" + std::string(49, '\b'));
  std::string text = gActions.Entry[i];
  ReadField(text, 40);
  // An empty answer keeps the action: one cannot be deleted here.
  if (!text.empty()) StoreAction(i, text);
  LogWrite("    ++++ " + PrintableOnly(gDoorSession.UserFullName) + " edited Actions Menu on " + DateText() + " at " +
               TimeText(),
           kLogSession);
  DoorWriteLn("");
}
