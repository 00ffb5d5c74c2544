// The chat session loop. The idle loop waits in poll() instead of spinning: one turn stands for a millisecond,
// and the shared files are polled every 100 turns (30 to 200 off a local disk, where a poll looks before it reads),
// or at once when a watched file changed.
#include "chat/session.h"

#include <algorithm>

#include "chat/command_table.h"
#include "chat/messages.h"
#include "chat/names.h"
#include "chat/settings.h"
#include "chat/shared_locks.h"
#include "chat/tables.h"
#include "chat/watch.h"
#include "doorkit/io/filedisplay.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/screen/text.h"
#include "exchange/messages.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "language/language.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/process.h"
#include "remoteaccess/online_messages.h"
#include "remoteaccess/show_messages.h"

SessionState gSession;

namespace {

constexpr uint32_t kPollTurns = 100; // the timed poll that reads where changes may go unseen
// Off a local disk the timed poll looks before it reads (PollRemoteFiles): every 30 ms while the table talks (a
// line shown or sent within 10 s), every 200 ms when it is quiet, where each look is a wake and a round trip to the
// file system's client (and maybe its server), which cost an idle node more than the rest of its idling; once a
// second or, when quiet, every 5 s it reads whatever the looks say. A line from a node of the same machine raises
// an event on most network file systems and is read at once.
constexpr uint32_t kTalkLookTurns = 30, kQuietLookTurns = 200;
constexpr uint64_t kTalkMs = 10000;
constexpr uint64_t kTalkCheckMs = 1000, kQuietCheckMs = 5000;
// The table is looked at no more often than this, once a second when quiet: a change of it that matters at once (a
// caller arriving or leaving) comes as a line too.
constexpr uint64_t kTableLookMs = 240, kQuietTableLookMs = 1000;
constexpr uint64_t kMissesWithinMs = 60000; // two misses of the looks so close together give them up
constexpr uint32_t kLocalPollTurns = 5000;  // on a local disk, where every change raises an event: a safety net
constexpr uint32_t kWatchTurns = 1000;      // the other nodes' liveness and a request for this node
// The lines shown stay in the own file this long: a line to a big table wakes its nodes one by one over a few
// milliseconds (some 30 us a node), and the nodes woken first empty their files after the last has shown it.
constexpr uint64_t kRemoveAfterMs = 3;

// Takes the watches' changes into PendingChanges. drainNow: right after this node showed or emptied its message
// file, whose change then counts only while records wait in it beyond those shown (they came after). At other
// times a change of the own file is another node's write: the node's own emptying was taken right after it.
void TakeChanges(bool drainNow = false) {
  uint32_t changes = EventsTakeFileChanges(drainNow);
  if (drainNow && (changes & gSession.MessageWatch)) {
    uint64_t size = 0;
    const uint64_t shown = uint64_t{gMessageFiles.Unremoved} * kMessageSize;
    if (FileSizeOf(NodeMessageFile(gExchange.OwnNode), &size) != kDosOk || size <= shown)
      changes &= ~gSession.MessageWatch;
  }
  gSession.PendingChanges |= changes;
}

// Empties the own message file of the lines shown: ShowIncoming leaves that to the idle loop, kRemoveAfterMs
// later, or to the moment a key ends the idle loop. A node another caller has taken over meanwhile leaves at once:
// the file is the new caller's now, emptied at its join, and what is at its front is theirs.
void RemoveShownLines() {
  if (gMessageFiles.Unremoved == 0) return;
  GiveUpNodeWhenAsked();
  if (RemoveIncoming()) TakeChanges(true);
}

// On a local disk every change also comes as an event, so a timed poll that finds the table and the own message
// file as they were can stop at two stats (three on RemoteAccess systems).
bool NothingNew() {
  if (!OnlineTableUnchanged()) return false;
  uint64_t size = 0;
  if (FileSizeOf(NodeMessageFile(gExchange.OwnNode), &size) != kDosOk || size != 0) return false;
  // RemoteAccess's online messages are not watched (the file comes and goes): the timed poll looks for them.
  return !gChatState.RaMode || FileSizeOf(RaMessageFile(gExchange.OwnNode), &size) != kDosOk || size == 0;
}

// The idle wait sleeps until a watched file changes, a key comes, or the next thing falls due: the timed poll
// (every 100 ms; on a local disk every 5 s as a safety net; off one, where it looks before it reads, every 30 or
// 200 ms) and, about once a second, the watch of the other nodes (a kill leaves no trace in the files), the status
// bar's clock and the time limit. RemoteAccess writes its online messages into a file that comes and goes and is not
// watched, so on a local disk its systems' timed poll stays at 100 ms, where it costs three stats when nothing is new.
void IdleUntilKey() {
  gSession.TalkAt = ClockMillis(); // the caller has just sent a line, or come to the table
  uint32_t turns = 0, waited = 0;
  for (;;) {
    const bool talk = ClockMillis() - std::max(gSession.TalkAt, gSession.ShownAt) < kTalkMs;
    const uint32_t pollEvery = gSession.LocalFiles        ? (gChatState.RaMode ? kPollTurns : kLocalPollTurns)
                               : gSession.LooksDistrusted ? kPollTurns
                               : talk                     ? kTalkLookTurns
                                                          : kQuietLookTurns;
    ++turns;
    gSession.SinceWatch += waited;
    if (gMessageFiles.Unremoved > 0 && ClockMillis() - gSession.ShownAt >= kRemoveAfterMs) RemoveShownLines();
    TakeChanges();
    bool changed = !gChatState.CarryOver.empty() || gSession.PendingChanges != 0;
    if (changed || turns >= pollEvery) {
      bool tableSeen = (gSession.PendingChanges & gSession.TableWatch) != 0;
      if (!gSession.LocalFiles)
        PollRemoteFiles(changed);
      else if (changed || !NothingNew())
        PollSharedFiles(!tableSeen && turns < pollEvery);
      turns = 0;
    }
    if (gSession.SinceWatch >= kWatchTurns) {
      WatchNodes();
      gSession.SinceWatch = 0;
    }
    DoorIdleTurn(waited);
    if (DoorInputReady() || !gChatState.CarryOver.empty()) {
      RemoveShownLines();
      return;
    }
    uint32_t next = turns < pollEvery ? pollEvery - turns : 1;
    // Off a local disk the watch waits for the next poll's wake (at most a poll's time late): one wake less.
    if (gSession.LocalFiles && kWatchTurns - gSession.SinceWatch < next) next = kWatchTurns - gSession.SinceWatch;
    if (gMessageFiles.Unremoved > 0) {
      const uint64_t since = ClockMillis() - gSession.ShownAt;
      const uint32_t due = since + 1 >= kRemoveAfterMs ? 1 : static_cast<uint32_t>(kRemoveAfterMs - since);
      if (due < next) next = due;
    }
    waited = WaitForEvents(next, true);
    turns += waited;
  }
}

} // namespace

void DrawPrompt() {
  DoorSetColor(3, 0);
  DoorWrite(LanguageLine(kLineInputPrompt).substr(0, 1));
  DoorSetColor(7, 0);
}

void ShowTitleBlock() {
  DoorSetFore(12);
  DoorWriteLn("");
  DoorWrite("                     Oakhollow Presents:  ");
  DoorSetFore(11);
  DoorWrite("Natter!  ");
  DoorSetFore(10);
  DoorWriteLn(kProgramVersion);
  DoorWriteLn("");
}

void ReadField(std::string& text, uint16_t maxLength) {
  uint8_t fore = gDoorOutput.CurrentFore, back = gDoorOutput.CurrentBack;
  DoorSetColor(15, 1);
  DoorWrite(std::string(maxLength, ' '));
  DoorWrite(std::string(maxLength, '\b'));
  DoorWrite(text);
  for (;;) {
    uint8_t key = DoorReadKey();
    if (key == 13) break;
    if (key == 8) {
      if (!text.empty()) {
        text.pop_back();
        DoorWrite("\b \b");
      }
    } else if (key >= 32 && key != 127 && text.size() < maxLength) {
      // A name or a password holds printable characters only: no line break or escape reaches others or the log.
      text += static_cast<char>(key);
      DoorWrite(std::string(1, static_cast<char>(key)));
    }
  }
  DoorSetColor(fore, back);
}

void PollSharedFiles(bool tableCurrent) {
  GiveUpNodeWhenAsked();
  gSession.PendingChanges = 0;
  if (!tableCurrent) LoadOnlineTable();
  if (OwnEntry().ReloadLanguage == 1) {
    LoadLanguage(false, gChatFiles.ProgramBase);
    OwnEntry().ReloadLanguage = 0;
    SaveOnlineTableOnce();
  }
  if (OwnEntry().BootRequest == 1) {
    gChatState.Booted = true;
    ProgramEnd(0);
  }
  if (ShowIncoming(true)) {
    gSession.ShownAt = ClockMillis();
    TakeChanges(true); // a change of the own file counts only when records came after those shown
  }
  if (gChatState.RaMode) ShowRaMessages();
}

// Off a local disk another machine's writes raise no event, so the timed poll looks before it reads: at the own
// file's size and, now and then, the table's stamp, an fstat each through a descriptor kept open and no lock, and it
// reads under the locks only what changed. Now and then it reads under the locks whatever the looks said and checks
// them: a file system whose sizes and stamps lag behind what a lock shows (NFS's attribute cache) makes them miss
// what the locked read finds, and two such misses within a minute mean every poll reads under the locks from then
// on, as before. A change stamped after the look is no miss: a sender wrote between the look and the lock.
void PollRemoteFiles(bool changed) {
  SessionState& s = gSession;
  if (s.LooksDistrusted) {
    PollSharedFiles(false);
    return;
  }
  const uint64_t now = ClockMillis();
  const bool check = now - s.LooksCheckedAt >= (now - s.TalkAt < kTalkMs ? kTalkCheckMs : kQuietCheckMs);
  const bool talk = now - std::max(s.TalkAt, s.ShownAt) < kTalkMs;
  const bool lookAtTable = check || changed || now - s.TableLookedAt >= (talk ? kTableLookMs : kQuietTableLookMs);
  if (lookAtTable) s.TableLookedAt = now;
  const int64_t tableLookNs = ClockEpochNanos();
  const bool tableSame = !lookAtTable || OnlineTableUnchangedOpen();
  uint64_t size = 0;
  const bool raEmpty = !gChatState.RaMode || FileSizeOf(RaMessageFile(gExchange.OwnNode), &size) != kDosOk || size == 0;
  const bool ownEmpty = !IncomingMayWait();
  if (!changed && !check && tableSame && ownEmpty && raEmpty) return;
  bool missed = false;
  if (check) {
    s.LooksCheckedAt = now;
    missed = ownEmpty && IncomingMissedByLook();
  }
  const FileStamp before = gOnlineTable.LoadedStamp;
  PollSharedFiles(tableSame && !check);
  const FileStamp& loaded = gOnlineTable.LoadedStamp;
  missed = missed || (check && tableSame && !(loaded == before) && loaded.modifiedNs < tableLookNs - kLookRaceSlackNs);
  if (!missed) return;
  s.LooksDistrusted = s.LooksMissedAt != 0 && now - s.LooksMissedAt <= kMissesWithinMs;
  s.LooksMissedAt = now;
}

// A line whose command is secret (/S with the sysop password) shows what follows the command as stars, on the
// sysop's screen and the caller's alike.
ChatLine ReadChatLine(uint8_t maxLength) {
  ChatLine line;
  std::string(&text)[4] = line.Text;
  std::string& carry = gChatState.CarryOver;
  std::string word;
  // Room for the whole line from the start: a /S line may hold the sysop password, and a buffer that grew would
  // leave a copy of it behind.
  carry.reserve(255);
  word.reserve(255);
  int i = 1; // the screen line being typed, 1..4
  DoorWrite(carry);
  uint8_t key = 0;
  for (;;) {
    key = DoorReadKey();
    if (key <= 7 || (key >= 9 && key <= 12) || (key >= 15 && key <= 26)) continue;
    if (key == 8) {
      if (!carry.empty() || !word.empty()) {
        if (!word.empty())
          word.pop_back();
        else
          carry.pop_back();
        DoorWrite("\b \b");
      }
    } else if (key != 13 && carry.size() + word.size() < maxLength) {
      auto at = [&](size_t k) { return k < carry.size() ? carry[k] : word[k - carry.size()]; };
      const std::string head = carry.size() + word.size() >= 2 ? std::string{at(0), at(1)} : std::string();
      const bool hidden = i == 1 ? SecretLine(head) : SecretLine(text[0]);
      word += static_cast<char>(key);
      DoorWrite(hidden ? "*" : std::string(1, static_cast<char>(key)));
      if (key == ' ') {
        carry += word;
        word.clear();
      }
    }
    if (carry.size() + word.size() >= maxLength) {
      if (word.size() < 20) {
        for (size_t n = 0; n < word.size(); ++n) DoorWrite("\b \b");
      } else {
        carry += word;
        word.clear();
      }
      text[i - 1] = CutText(carry, 79);
      carry = word;
      word.clear();
      ++i;
      DoorWriteLn("");
      if (i < 5) {
        DrawPrompt();
        DoorWrite(SecretLine(text[0]) ? std::string(carry.size(), '*') : carry);
      }
    }
    if (key == 13 || i == 5 || (text[0].empty() && carry.empty() && word.empty())) break;
  }
  if (i < 5) {
    carry += word;
    text[i - 1] = CutText(carry, 79);
    carry.clear();
  }
  if (SecretLine(text[0])) {
    WipeText(word);
    if (carry.empty()) WipeText(carry);
  }
  // The screen lines typed: the filled ones from the first on.
  while (line.Count < 4 && !text[line.Count].empty()) ++line.Count;
  if ((!text[0].empty() || key == 13) && i < 5) DoorWriteLn("");
  return line;
}

bool HelpDue(const std::string& t) {
  uint8_t& counter = gSession.HelpCounter;
  if (t == "?" || t == "/" || t.empty()) {
    ++counter;
  } else if (t[0] == 27) {
    if (t.size() < 2 || t[1] != '[')
      for (size_t i = 0; i < t.size() && t[i] == 27; ++i) ++counter;
  } else {
    counter = 0;
  }
  if (counter >= 3) {
    counter = 0;
    return true;
  }
  return false;
}

void ChatSession() {
  ChatState& st = gChatState;
  gMorePrompt.Continue = CutText(LanguageLine(kLineMoreContinue), 15);
  gMorePrompt.Stop = CutText(LanguageLine(kLineMoreStop), 15);
  gMorePrompt.NonStop = CutText(LanguageLine(kLineMoreNonStop), 15);
  DoorClearScreen();
  std::string opening = gChatFiles.ProgramBase + "o." + gChatFiles.ScreenExtension;
  if (FileExists(opening)) {
    DoorShowFile(opening);
    ShowTitleBlock();
    DoorWriteLn("");
    DoorSetFore(15);
    DoorWrite(LanguageLine(kLinePressEnter) + ": ");
    DoorReadKey();
    DoorClearScreen();
  } else {
    ShowTitleBlock();
  }
  ChooseTable();
  ChooseName(ChatLine{});
  DoorClearScreen();
  st.CarryOver.clear();
  // At the table from here on: this node's wakes are other nodes' lines, which need not take a processor from the
  // node whose writes woke it (the start-up before, with its files and screens, keeps the normal policy).
  ProcessWakeWithoutPreempting();

  DoorSetFore(14);
  DoorWriteLn(LanguageLine(kLineGreeting));
  DoorSetFore(12);
  DoorWrite("/H");
  DoorSetFore(15);
  DoorWrite(LanguageLine(kLineGreetingOr));
  DoorSetFore(12);
  DoorWrite("/?");
  DoorSetFore(15);
  DoorWriteLn(LanguageLine(kLineGreetingHelp));
  DoorSetFore(11);
  DoorWriteLn(LanguageLine(kLineGreetingStart));
  DoorSetFore(7);
  ShowLocalLocksWarning();

  gSession.MessageWatch = EventsWatchFile(NodeMessageFile(gExchange.OwnNode));
  gSession.TableWatch = EventsWatchFile(gExchange.OnlineFile);
  gSession.LocalFiles = gSession.MessageWatch != 0 && gSession.TableWatch != 0 && FileIsLocal(gExchange.OnlineFile);
  Announce(kEntered);
  gSession.HelpCounter = 0;
  ShowRaMessages();

  for (;;) {
    DoorWrite("\b");
    DrawPrompt();
    IdleUntilKey();
    DoorSetColor(7, 0);
    ChatLine line = ReadChatLine(62);
    std::string& t = line.Text[0];
    if (HelpDue(t)) t = "/?";
    if (IsChatCommand(t))
      RunSlashCommand(line);
    else
      SendLine(line);
    if (EndsChat(t)) return;
  }
}
