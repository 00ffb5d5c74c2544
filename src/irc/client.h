// One link's IRC conversation as a state machine: login (PASS, SASL PLAIN through CAP, NICK, USER, another nick
// when the one asked for is taken), the channel joined and its nicks kept, what happens there turned into events,
// keepalive pings, and the pause before the next try after a drop. It does no I/O and reads no clock: the lines it
// sends wait in its queue for the link process to write, and the time is passed in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "irc/flood.h"
#include "irc/message.h"

struct IrcLinkConfig {
  std::string Host;
  uint16_t Port = 6667;
  bool Tls = false;
  std::string Channel, ChannelKey, Nick, Tag, ServerPassword, SaslAccount, SaslPassword;
  std::vector<std::string> Peers; // nicks of other BBSes' links
  std::string Version = "Natter"; // the answer to a CTCP VERSION
};

enum class IrcEventKind {
  LinkUp,   // the channel is joined (Nick: the nick in use, Text: the server's name)
  LinkDown, // the connection is to be closed (Text: why); the next try is due at NextTryMs
  Line,     // a line to the channel (Nick, Text)
  Action,   // a CTCP ACTION to the channel (Nick, Text)
  Joined,   // someone joined the channel (Nick)
  Left,     // someone left it (Nick, Text: the reason)
  Quit,     // someone on it quit IRC (Nick, Text: the reason)
  Kicked,   // someone was kicked from it (Nick, Text: the reason, By); the link itself rejoins after a pause
  Renamed,  // someone on it took another nick (Nick: the old one, Text: the new one)
  Notice,   // a NOTICE to the channel (Nick, Text)
  Log,      // something of the link's own for the activity log (Text), never for callers
};

struct IrcEvent {
  IrcEventKind Kind;
  std::string Nick;
  std::string Text; // UTF-8 as received
  std::string By;   // Kicked: who kicked
};

enum class IrcPhase { Down, Registering, Registered, Joined };

// The pauses of the conversation, in milliseconds.
constexpr uint64_t kIrcRegisterTimeoutMs = 60000; // no welcome within this: down
constexpr uint64_t kIrcPingIdleMs = 90000;        // nothing heard for this long: a PING of our own
constexpr uint64_t kIrcPingTimeoutMs = 60000;     // and nothing heard this long after it: down
constexpr uint64_t kIrcRejoinMs = 10000;          // after a kick
constexpr uint64_t kIrcJoinRetryMs = 60000;       // after a JOIN refused or unanswered
constexpr uint64_t kIrcRetakeNickMs = 120000;     // between tries to get the configured nick back
constexpr uint64_t kIrcCtcpGapMs = 2000;          // at most one CTCP answer in this time
constexpr uint64_t kIrcStableMs = 300000;         // a link up this long before a drop starts the backoff anew
constexpr int kIrcNickTriesMax = 30;              // other nicks tried before giving up the login
constexpr size_t kIrcNickLenMin = 9;              // the nick length every server takes

struct IrcClient {
  IrcLinkConfig Config;
  IrcPhase Phase = IrcPhase::Down;
  std::string NickInUse;                // the nick asked for or given
  int NickTries = 0;                    // other nicks tried in this login
  std::string ServerName;               // the prefix of the welcome
  std::vector<std::string> Names;       // the channel's nicks, status prefixes cut off, the own among them
  std::vector<std::string> NamesComing; // a NAMES reply being read
  bool NamesReading = false;
  std::string CapsOffered;     // the capabilities of a CAP LS reply of several lines
  bool CapNegotiating = false; // CAP END still to be sent
  uint64_t StartedMs = 0;      // the connection's start
  uint64_t LastHeardMs = 0;    // the last line from the server
  uint64_t PingSentMs = 0;     // our keepalive PING, 0 when none is out
  uint64_t JoinedAtMs = 0;     // the channel joined
  uint64_t JoinAtMs = 0;       // a JOIN to send then, 0 when none is due
  uint64_t RetakeNickAtMs = 0; // a NICK for the configured nick then, 0 when none is due
  uint64_t CtcpNextMs = 0;     // the next CTCP answer not before then
  bool DownPending = false;    // the client itself ended the connection: the link's IrcClientDown is counted
  int Failures = 0;            // connections lost or refused since the link was last up for long
  uint64_t NextTryMs = 0;      // the next connection not before then
  uint64_t JitterSeed = 0;     // spreads the links' tries apart (the link sets it, e.g. from its pid)
  std::string DownReason;      // why the last connection ended
  uint64_t LinesReceived = 0;  // lines and actions of the channel
  IrcSendQueue SendQueue;
};

// The link's settings, before its first connection, so that lines said while it has none yet queue for the
// channel. IrcClientStart sets them too.
void IrcClientSetup(IrcClient& c, const IrcLinkConfig& cfg);
// The connection is made: a new login is queued (CAP LS when SASL is set, PASS, NICK, USER). What the client keeps
// from an earlier connection: the failures, the chat lines waiting and the counters.
void IrcClientStart(IrcClient& c, const IrcLinkConfig& cfg, uint64_t nowMs);
// One line from the server.
std::vector<IrcEvent> IrcClientReceive(IrcClient& c, const IrcMessage& m, uint64_t nowMs);
// The timers: keepalive, the login's time-out, rejoin, retaking the nick.
std::vector<IrcEvent> IrcClientTick(IrcClient& c, uint64_t nowMs);
// How long until IrcClientTick or the queue has something to do (for poll), kIrcNoWait when nothing is due.
uint64_t IrcClientWaitMs(const IrcClient& c, uint64_t nowMs);
// A text to the channel, split to fit and queued (it waits while the channel is not joined); an action goes as
// CTCP ACTION.
void IrcClientSay(IrcClient& c, const std::string& utf8Text, bool action);
// The same for a text of someone: "<speaker> text" on every piece, or for an action "speaker text".
void IrcClientSayFrom(IrcClient& c, std::string_view speaker, std::string_view utf8Text, bool action);
// Leaving on purpose: QUIT with a reason, queued; the link writes it and closes.
void IrcClientQuit(IrcClient& c, std::string_view reason);
// The connection is lost or could not be made: a failure counted (unless the client ended it itself and said so
// with LinkDown), the next try after IrcBackoffMs.
void IrcClientDown(IrcClient& c, uint64_t nowMs, std::string_view reason = "connection lost");

// The pause before the next try after this many failures in a row: none for 0, then 2 s doubling up to 5 minutes.
uint64_t IrcBackoffMs(int failures);
// The same with up to a quarter more, by a seed, so that links cut off together do not come back together.
uint64_t IrcBackoffMs(int failures, uint64_t seed);

// Whether a line or action of a peer link reads "<Name@TAG> text" (an action "Name@TAG text"): its speaker and
// text. False for anyone not in peers and for lines of another form.
bool IrcPeerLine(const std::vector<std::string>& peers, const IrcEvent& e, std::string* speaker, std::string* text);
