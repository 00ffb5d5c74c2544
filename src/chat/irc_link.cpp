// The link process: one poll loop over the links' connections, their outboxes (watched with inotify, and looked at
// once a second for what a watch cannot see) and their timers. Everything of its own (a connect refused, a
// certificate refused, a nick taken, lines dropped) goes to the activity log, to standard error and to the status
// file /W reads, never to a caller's screen.
#include "chat/irc_link.h"

#include "chat/link_config.h"
#include "chat/settings.h"
#include "doorkit/screen/text.h"
#include "exchange/link_files.h"
#include "exchange/online_table.h"
#include "exchange/shared_files.h"
#include "irc/client.h"
#include "irc/message.h"
#include "irc/text.h"
#include "language/language.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/net_stream.h"
#include "platform/process.h"
#include "sysop/log.h"

namespace {

constexpr uint64_t kOutboxLookMs = 1000;       // an outbox looked at this often whatever the watch says
constexpr uint64_t kStatusEveryMs = 1000;      // the status file rewritten at most this often for counts and nicks
constexpr uint64_t kQuitWaitMs = 1000;         // for the QUIT to go out at the stop
constexpr uint64_t kDroppedLogEveryMs = 60000; // lines dropped for IRC logged at most this often
constexpr int kReadsPerTurn = 16;              // a server that floods still lets the other links have their turn
constexpr size_t kRecordTextMax = 79;
constexpr size_t kSenderNameMax = 34;
// The online table is read again for a line from IRC only when its stamp changed, and then also while its last
// change lies this close before the read: a file's times move in the kernel's ticks, so a write in the same tick
// as the one read could leave the stamp as it was.
constexpr int64_t kTableStampSettledNs = 50'000'000;

const char kUsage[] =
    "usage: natter --link <file.CTL>\n"
    "  Links the tables the file's IRCTABLE keys name to their IRC channels, until it is stopped (SIGTERM or\n"
    "  SIGINT). Run one per BBS, in the door directory, beside the nodes; the sysop's guide, \"Linking a table to\n"
    "  IRC\", lists the keys. Exit status 0 when stopped, 1 on a failure, 2 for a wrong command line or file.\n";

// One table's link.
struct Link {
  LinkTableConfig Config;
  IrcLinkConfig Irc;
  IrcClient Client;
  NetStream Stream;
  LinkOutbox Outbox;
  uint32_t OutboxWatch = 0; // the outbox's bit among the watched files
  int WatchedFd = -1;
  std::string In;  // bytes from the server not yet a whole line
  std::string Out; // the part of a line not yet written
  LinkStatus Status;
  bool StatusDue = true; // a change of state: written at once
  bool StatusCountsDue = false;
  uint64_t StatusAt = 0;      // ClockMillis of the last write
  uint64_t DroppedLogged = 0; // Dropped as last logged
  uint64_t DroppedLoggedAt = 0;
  int64_t TableReadNs = 0; // ClockEpochNanos when this link last read the online table
};

// The process's one state table.
struct LinkProcess {
  std::vector<Link> Links;
  uint64_t OutboxLookedAt = 0;
};

std::string Who(const Link& l) { return "IRC link of table " + std::to_string(l.Config.Table); }

// A line of the link's own: to the activity log, in the log's manner, and to standard error (the service's journal).
void Note(const std::string& text, uint8_t level) {
  LogWrite("    ####" + text, level);
  ProcessWriteStderr("natter --link: " + text + "\n");
}

std::string ServerText(const LinkTableConfig& c) {
  return (c.Host.find(':') != std::string::npos ? "[" + c.Host + "]" : c.Host) + ":" + std::to_string(c.Port);
}

void SetState(Link& l, uint8_t state, const std::string& why = "") {
  l.Status.State = state;
  l.Status.Since = ClockEpochSeconds();
  l.Status.Why = why;
  l.Status.NextTry = 0;
  if (state != kLinkConnected) {
    l.Status.Nicks.clear();
    l.Status.OnChannel = 0;
  }
  l.StatusDue = true;
}

void WriteStatus(Link& l, uint64_t now) {
  l.Status.Sent = l.Client.SendQueue.Sent;
  l.Status.Received = l.Client.LinesReceived;
  l.Status.Dropped = l.Client.SendQueue.Dropped;
  if (l.Status.State == kLinkConnected) {
    l.Status.Nicks = l.Client.Names;
    l.Status.OnChannel = static_cast<int>(l.Client.Names.size());
  }
  WriteLinkStatus(l.Config.Table, l.Status);
  l.StatusDue = l.StatusCountsDue = false;
  l.StatusAt = now;
}

void Down(Link& l, uint64_t now, const std::string& why) {
  const bool wasUp = l.Client.Phase == IrcPhase::Joined;
  StreamClose(l.Stream);
  IrcClientDown(l.Client, now, why);
  l.In.clear();
  l.Out.clear();
  const uint64_t wait = l.Client.NextTryMs > now ? l.Client.NextTryMs - now : 0;
  SetState(l, kLinkDown, why);
  l.Status.NextTry = ClockEpochSeconds() + static_cast<int64_t>((wait + 999) / 1000);
  Note(Who(l) + (wasUp ? ": lost " : ": cannot reach ") + ServerText(l.Config) + ": " + why + "; next try in " +
           std::to_string((wait + 999) / 1000) + " seconds",
       kLogWarning);
}

void Opened(Link& l, uint64_t now) {
  IrcClientStart(l.Client, l.Irc, now);
  l.In.clear();
  l.Out.clear();
}

void Connect(Link& l, uint64_t now) {
  const LinkTableConfig& c = l.Config;
  if (c.Tls && c.Insecure)
    Note(Who(l) + ": the certificate of " + c.Host + " is not checked (IRCINSECURE): anyone between can listen",
         kLogWarning);
  NetStreamOptions o;
  o.Host = c.Host;
  o.Port = c.Port;
  o.Tls = c.Tls;
  o.Verify = !c.Insecure;
  o.CaFile = c.CaFile;
  SetState(l, kLinkConnecting);
  std::string why;
  if (!StreamConnect(l.Stream, o, &why)) return Down(l, now, why);
  const uint8_t phase = StreamAdvance(l.Stream, &why);
  if (phase == kStreamOpen) Opened(l, now);
  if (phase == kStreamClosed) Down(l, now, why);
}

// A chat line from IRC, from its nick (or, from a peer link, the BBS caller it names).
std::string SenderOf(const std::string& utf8Nick) {
  return CutText(PrintableOnly(Utf8ToCp437(utf8Nick)), kSenderNameMax);
}

// The records to every node at the table, in batches; and the log's copy, as a node's line has one.
void ToTable(Link& l, uint8_t kind, const std::string& sender, const std::string& bbsText) {
  if (!OnlineTableUnchanged() || l.TableReadNs - gOnlineTable.LoadedStamp.changedNs < kTableStampSettledNs) {
    l.TableReadNs = ClockEpochNanos();
    LoadOnlineTable();
  }
  int nodes[256];
  int n = 0;
  for (int c = 1; c <= gExchange.TotNodes; ++c) {
    const OnlineEntry& e = gOnlineTable.Entry[c];
    if (e.Status == kStatusInChat && e.Table == l.Config.Table) nodes[n++] = c;
  }
  const std::vector<std::vector<NodeMessage>> batches = LinkBatches(kind, sender, l.Config.Colour, bbsText);
  std::vector<int> missed;
  for (const std::vector<NodeMessage>& b : batches) {
    bool delivered[256] = {};
    if (n > 0) SendRecordsToNodes(nodes, n, b.data(), static_cast<int>(b.size()), delivered);
    for (int i = 0; i < n; ++i)
      if (!delivered[i]) missed.push_back(nodes[i]);
  }
  // The nodes woken here show the line first: a node at a table does not take the processor from its waker, so
  // the log's copy and the notes wait for it.
  if (n > 0) ProcessYield();
  for (int node : missed)
    Note(Who(l) + ": node " + std::to_string(node) + " missed a line from IRC: its message file " +
             (MessageFileUnusable(gMessageFiles.Failure[node]) ? "could not be opened" : "stayed locked"),
         kLogWarning);
  if (gOnlineTable.Entry[0].Status == kStatusInChat)
    for (const std::vector<NodeMessage>& b : batches)
      for (const NodeMessage& m : b) LogWrite(m.Text, kind == kChatLine ? kLogChat : kLogAction);
}

// "*** nick just entered IRC #channel ***", as the table's own arrivals read.
std::string Arrival(const Link& l, const std::string& nick, bool entered) {
  return "*** " + SenderOf(nick) + LanguageLine(entered ? kLineAnnounceEntered : kLineAnnounceLeft) + "IRC " +
         PrintableOnly(Utf8ToCp437(l.Config.Channel)) + " ***";
}

// A peer link's "*** Ann@TAG just entered Natter #2 ***": its callers' arrivals and departures, as TakeOutbox sends
// them.
bool PeerAnnouncement(const std::string& text) {
  return text.size() > 8 && text.starts_with("*** ") && text.ends_with(" ***") && text.find('@') != std::string::npos;
}

bool IsPeer(const Link& l, const std::string& nick) {
  for (const std::string& p : l.Config.Peers)
    if (SameNick(p, nick)) return true;
  return false;
}

void Handle(Link& l, const std::vector<IrcEvent>& events, uint64_t now) {
  const uint8_t textColour = ColourMapText(l.Config.Colour);
  for (const IrcEvent& e : events) {
    switch (e.Kind) {
      case IrcEventKind::LinkUp:
        SetState(l, kLinkConnected);
        Note(Who(l) + ": on " + l.Config.Channel + " at " + ServerText(l.Config) + " as " + e.Nick, kLogSession);
        break;
      case IrcEventKind::LinkDown: Down(l, now, e.Text); return; // what follows belonged to the closed connection
      case IrcEventKind::Line:
      case IrcEventKind::Action: {
        const bool action = e.Kind == IrcEventKind::Action;
        if (!action && IsPeer(l, e.Nick) && PeerAnnouncement(e.Text)) {
          // Another BBS's arrival or departure shows as the table's own do, and is quieted with them.
          if (!l.Config.Quiet) ToTable(l, kTableJoined, "", IrcTextToBbs(e.Text, 15));
          l.StatusCountsDue = true;
          break;
        }
        std::string speaker, text;
        if (!IrcPeerLine(l.Config.Peers, e, &speaker, &text)) {
          speaker = e.Nick;
          text = e.Text;
        }
        const std::string bbs = IrcTextToBbs(text, action ? 13 : textColour);
        if (action)
          ToTable(l, kAction, "", " *** " + SenderOf(speaker) + " " + bbs + " ***");
        else
          ToTable(l, kChatLine, SenderOf(speaker), bbs);
        l.StatusCountsDue = true;
        break;
      }
      case IrcEventKind::Joined:
      case IrcEventKind::Left:
      case IrcEventKind::Quit:
      case IrcEventKind::Kicked:
        l.StatusCountsDue = true;
        if (l.Config.Quiet || SameNick(e.Nick, l.Client.NickInUse) || IsPeer(l, e.Nick)) break;
        ToTable(l, e.Kind == IrcEventKind::Joined ? kTableJoined : kTableLeft, "",
                Arrival(l, e.Nick, e.Kind == IrcEventKind::Joined));
        break;
      case IrcEventKind::Renamed: l.StatusCountsDue = true; break;
      case IrcEventKind::Notice: break; // services and bots: not for the table
      case IrcEventKind::Log: Note(Who(l) + ": " + e.Text, kLogWarning); break;
    }
  }
}

void Receive(Link& l, uint64_t now) {
  std::string why;
  for (int i = 0; i < kReadsPerTurn && l.Stream.Phase == kStreamOpen; ++i) {
    const long n = StreamRead(l.Stream, &l.In, &why);
    if (n < 0) return Down(l, now, why);
    if (n == 0) break;
  }
  size_t start = 0;
  for (size_t end; l.Stream.Phase == kStreamOpen && (end = l.In.find('\n', start)) != std::string::npos;) {
    IrcMessage m;
    if (ParseIrcLine(std::string_view(l.In).substr(start, end - start), &m))
      Handle(l, IrcClientReceive(l.Client, m, now), now);
    start = end + 1;
  }
  if (l.Stream.Phase != kStreamOpen) return;
  l.In.erase(0, start);
  if (l.In.size() > kIrcLineMax + kIrcTagsMax) Down(l, now, "the server sent a line longer than IRC allows");
}

void Write(Link& l, uint64_t now) {
  std::string why;
  while (l.Stream.Phase == kStreamOpen) {
    if (l.Out.empty()) {
      std::optional<std::string> next = IrcQueueNext(l.Client.SendQueue, now);
      if (!next) return;
      l.Out = std::move(*next);
    }
    const long n = StreamWrite(l.Stream, l.Out, &why);
    if (n < 0) return Down(l, now, why);
    if (n == 0) return;
    l.Out.erase(0, static_cast<size_t>(n));
  }
}

// "*** Ann just entered Natter #2 ***" goes as "*** Ann@TAG just entered Natter #2 ***".
std::string WithTag(const std::string& text, const std::string& name, const std::string& speaker) {
  const std::string head = "*** " + name;
  if (!name.empty() && text.compare(0, head.size(), head) == 0) return "*** " + speaker + text.substr(head.size());
  return text;
}

void Queue(Link& l, const std::vector<NodeMessage>& records);

// The table's records to the channel, as many as the send queue has room for (the others wait in the outbox). When
// it takes them all, they are queued and written to the server before the outbox is emptied.
void TakeOutbox(Link& l, uint64_t now) {
  const size_t waiting = l.Client.SendQueue.Chat.size();
  if (waiting >= kIrcQueueMax) return;
  Queue(l, TakeLinkOutbox(l.Outbox, kIrcQueueMax - waiting, [&](const std::vector<NodeMessage>& records) {
          Queue(l, records);
          Write(l, now);
        }));
}

void Queue(Link& l, const std::vector<NodeMessage>& records) {
  for (const NodeMessage& m : records) {
    const std::string name = PrintableOnly(m.SenderName);
    const std::string speaker = Cp437ToUtf8(name) + "@" + l.Config.Tag;
    switch (m.Kind) {
      case kChatLine: IrcClientSayFrom(l.Client, speaker, BbsTextToIrc(m.Text), false); break;
      case kAction: IrcClientSayFrom(l.Client, speaker, BbsTextToIrc(m.Text), true); break;
      case kEntered:
      case kExited:
      case kBooted:
      case kTableJoined:
      case kTableLeft:
        if (!l.Config.Quiet) IrcClientSay(l.Client, BbsTextToIrc(WithTag(m.Text, name, speaker)), false);
        break;
      default: break; // private messages never leave the BBS
    }
  }
}

// One turn of a link: its connection carried on, what came read, its timers, its outbox, what may go written.
void Turn(Link& l, uint64_t now, bool lookAtOutbox) {
  std::string why;
  if (l.Stream.Phase == kStreamClosed && now >= l.Client.NextTryMs) Connect(l, now);
  if (l.Stream.Phase == kStreamConnecting || l.Stream.Phase == kStreamHandshake) {
    const uint8_t phase = StreamAdvance(l.Stream, &why);
    if (phase == kStreamOpen) Opened(l, now);
    if (phase == kStreamClosed) Down(l, now, why);
  }
  if (l.Stream.Phase == kStreamOpen) Receive(l, now);
  if (l.Stream.Phase == kStreamOpen) Handle(l, IrcClientTick(l.Client, now), now);
  if (lookAtOutbox) TakeOutbox(l, now);
  Write(l, now);
  const uint64_t dropped = l.Client.SendQueue.Dropped;
  if (dropped != l.DroppedLogged && now - l.DroppedLoggedAt >= kDroppedLogEveryMs) {
    Note(Who(l) + ": " + std::to_string(dropped - l.DroppedLogged) +
             " lines for IRC were dropped: the queue of lines waiting for the channel was full",
         kLogWarning);
    l.DroppedLogged = dropped;
    l.DroppedLoggedAt = now;
  }
  const IrcSendQueue& q = l.Client.SendQueue;
  if (q.Sent != l.Status.Sent || q.Dropped != l.Status.Dropped || l.Client.LinesReceived != l.Status.Received)
    l.StatusCountsDue = true;
  if (l.StatusDue || (l.StatusCountsDue && now - l.StatusAt >= kStatusEveryMs)) WriteStatus(l, now);
  // The descriptor the wait watches: the stream's, for writing too while a connect or a line waits on it.
  if (l.WatchedFd != l.Stream.Fd && l.WatchedFd >= 0) EventsUnwatchFd(l.WatchedFd);
  l.WatchedFd = l.Stream.Fd;
  if (l.WatchedFd >= 0) EventsWatchFd(l.WatchedFd, l.Stream.WantsWrite || !l.Out.empty());
}

// How long the loop may sleep: until the next timer of any link, the next look at the outboxes at the latest.
uint32_t SleepMs(const LinkProcess& p, uint64_t now) {
  uint64_t wait = p.OutboxLookedAt + kOutboxLookMs > now ? p.OutboxLookedAt + kOutboxLookMs - now : 0;
  auto atMost = [&](uint64_t ms) { wait = ms < wait ? ms : wait; };
  for (const Link& l : p.Links) {
    if (l.Stream.Phase == kStreamClosed) atMost(l.Client.NextTryMs > now ? l.Client.NextTryMs - now : 0);
    atMost(StreamDeadlineMs(l.Stream));
    if (l.Stream.Phase == kStreamOpen && l.Out.empty()) atMost(IrcClientWaitMs(l.Client, now));
    if (l.StatusCountsDue) atMost(l.StatusAt + kStatusEveryMs > now ? l.StatusAt + kStatusEveryMs - now : 0);
  }
  return static_cast<uint32_t>(wait);
}

void Stop(LinkProcess& p) {
  for (Link& l : p.Links)
    if (l.Stream.Phase == kStreamOpen) IrcClientQuit(l.Client, "the BBS's link is stopping");
  const uint64_t start = ClockMillis();
  for (bool waiting = true; waiting && ClockMillis() - start < kQuitWaitMs;) {
    waiting = false;
    for (Link& l : p.Links) {
      Write(l, ClockMillis());
      waiting = waiting || (l.Stream.Phase == kStreamOpen && (!l.Out.empty() || !l.Client.SendQueue.Protocol.empty()));
    }
    if (waiting) WaitForEvents(10);
  }
  for (Link& l : p.Links) {
    StreamClose(l.Stream);
    CloseLinkOutbox(l.Outbox);
    SetState(l, kLinkDown, "the link process was stopped");
    WriteStatus(l, ClockMillis());
    Note(Who(l) + ": stopped", kLogSession);
  }
}

std::string WithTrailingBackslash(std::string s) {
  if (!s.empty() && s.back() != '\\' && s.back() != '/') s += '\\';
  return s;
}

int Usage() {
  ProcessWriteStderr(kUsage);
  return kLinkExitUsage;
}

int Run(const std::string& file) {
  LinkConfig config;
  std::string error;
  if (!ReadLinkConfig(file, &config, &error)) {
    ProcessWriteStderr("natter: " + file + ": " + error + "\n");
    return kLinkExitUsage;
  }
  if (config.TotNodes == 0) {
    ProcessWriteStderr("natter: " + file +
                       ": TOTNODES must say how many nodes the link delivers to, as the nodes' do\n");
    return kLinkExitUsage;
  }
  const std::string semaphore = WithTrailingBackslash(config.Semaphore);
  if (!semaphore.empty() && !DirExists(semaphore)) {
    ProcessWriteStderr("natter: " + file + ": the semaphore directory " + config.Semaphore + " does not exist\n");
    return kLinkExitFailed;
  }
  LogSetup(config.Log, config.LogLevel);
  ExchangeSetup(semaphore, config.TotNodes, 0);
  // The announcements of joins and parts read as the table's own: the door's language file, beside the file.
  const size_t slash = file.find_last_of("/\\");
  const std::string base = (slash == std::string::npos ? "" : file.substr(0, slash + 1)) + kProgramName;
  if (FileExists(base + ".lan")) LoadLanguage(true, base);
  bool secret = false;
  for (const LinkTableConfig& t : config.Tables)
    secret = secret || !t.ServerPassword.empty() || !t.SaslPassword.empty();
  if (secret && FileOthersMayRead(file))
    Note("the IRC passwords of " + file + " can be read by other users: chmod go-r " + file, kLogWarning);

  LinkProcess p;
  p.Links.resize(config.Tables.size());
  for (size_t i = 0; i < config.Tables.size(); ++i) {
    Link& l = p.Links[i];
    l.Config = config.Tables[i];
    const LinkTableConfig& c = l.Config;
    l.Irc = IrcLinkConfig{c.Host,        c.Port,         c.Tls,   c.Channel,
                          c.ChannelKey,  c.Nick,         c.Tag,   c.ServerPassword,
                          c.SaslAccount, c.SaslPassword, c.Peers, std::string(kProgramName) + " " NATTER_VERSION};
    IrcClientSetup(l.Client, l.Irc); // lines taken before the first connection queue for this channel
    l.Client.SendQueue.LinePenaltyMs = l.Config.PaceMs;
    l.Client.JitterSeed = static_cast<uint64_t>(ProcessId()) * 256 + c.Table;
    l.Status.Server = ServerText(c);
    l.Status.Tls = c.Tls;
    l.Status.Channel = c.Channel;
    const int rc = OpenLinkOutbox(l.Outbox, c.Table);
    if (rc != kDosOk) {
      ProcessWriteStderr("natter: " + file + ": table " + std::to_string(c.Table) +
                         (rc == kDosLockViolation ? " is linked by another link process already\n"
                                                  : ": its outbox " + LinkOutboxFile(c.Table) +
                                                        " cannot be made (DOS error " + std::to_string(rc) + ")\n"));
      for (size_t k = 0; k < i; ++k) CloseLinkOutbox(p.Links[k].Outbox);
      return kLinkExitFailed;
    }
    l.OutboxWatch = EventsWatchFile(LinkOutboxFile(c.Table));
    Note(Who(l) + ": started, for " + c.Channel + " at " + ServerText(c) + (c.Tls ? " over TLS" : ""), kLogSession);
  }
  for (LinkTableConfig& t : config.Tables) {
    WipeText(t.ServerPassword);
    WipeText(t.SaslPassword);
  }

  while (!ProcessEndSignalled()) {
    const uint64_t now = ClockMillis();
    const uint32_t changed = EventsTakeFileChanges();
    const bool look = now - p.OutboxLookedAt >= kOutboxLookMs;
    if (look) p.OutboxLookedAt = now;
    for (Link& l : p.Links) Turn(l, now, look || (changed & l.OutboxWatch) != 0 || l.OutboxWatch == 0);
    WaitForEvents(SleepMs(p, ClockMillis()), true);
  }
  Stop(p);
  return kLinkExitStopped;
}

} // namespace

std::vector<std::vector<NodeMessage>> LinkBatches(uint8_t kind, const std::string& sender, uint8_t colour,
                                                  const std::string& bbsText) {
  std::vector<std::vector<NodeMessage>> batches;
  for (const std::string& piece : SplitBbsText(bbsText, kRecordTextMax)) {
    if (batches.empty() || batches.back().size() == 4) batches.emplace_back();
    NodeMessage m;
    m.Kind = kind;
    m.SenderName = CutText(sender, kSenderNameMax);
    m.Colour = kind == kChatLine ? colour : 0;
    m.Text = piece;
    batches.back().push_back(std::move(m));
  }
  return batches;
}

bool LinkRequested() { return ParamStr(1) == "--link"; }

int LinkMain() {
  if (ParamCount() != 2 || ParamStr(2).empty()) return Usage();
  const std::string file = ParamStr(2);
  if (!FileExists(file)) {
    ProcessWriteStderr("natter: " + file + ": no such file\n");
    return kLinkExitUsage;
  }
  ProcessCatchInterrupt();
  try {
    return Run(file);
  } catch (const ProgramExit& e) {
    ProcessWriteStderr("natter --link: " + gRunFailure.operation + " failed (error " +
                       std::to_string(gRunFailure.code) + "): the link ends\n");
    return kLinkExitFailed;
  }
}
