// Heartbeats: a node in the chat counts up a number in its own record of a shared file about once a second,
// beside its liveness token. Where locks are shared (one machine, or a network file system that passes locks on) a
// free token is proof enough that the node's process is gone; where they are not, every other machine's tokens
// look free, and only a heartbeat that still counts up tells a live node from a dead one. The verdict goes by
// change alone, timed by the reader's own clock, so the clocks of two machines need not agree.
//
// Natter.hbt in the semaphore directory: 256 records of 64 bytes (16,384 bytes; the file is made at that size), the
// record of node n at n x 64, little-endian, each written only by the process that serves node n:
//   0  u32  beat: 1 at the session's first write, one more at each; 0 = no session (never written, or it left)
//   4  u32  the process id on its machine
//   8  i64  the time of the write by its machine's clock, seconds since 1970 (for people; no node judges by it)
//  16  u8   length of the machine id, 0..47
//  17  47   the machine id (NATTER_MACHINE_ID, /etc/machine-id or the host name), cut to 47 bytes, zeros after it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/online_table.h"
#include "platform/files.h"

constexpr uint32_t kHeartbeatRecordSize = 64;
constexpr uint32_t kHeartbeatFileSize = kOnlineEntries * kHeartbeatRecordSize;
constexpr uint32_t kMachineIdLength = 47;

struct Heartbeat {
  uint32_t Beat = 0;
  uint32_t Process = 0;
  int64_t Time = 0;
  std::string Machine;
};

void EncodeHeartbeat(const Heartbeat& h, uint8_t* out); // kHeartbeatRecordSize bytes
Heartbeat DecodeHeartbeat(const uint8_t* in);

// A heartbeat that has not changed for this long, by the reader's clock, has stopped (a node beats about once a
// second; the rest is for a machine under load).
constexpr uint32_t kBeatStaleMs = 3000;
// Changes seen while the token was free before a node counts as beating: one could be a cache catching up with a
// write made before the process died, a second cannot.
constexpr int kBeatsToLive = 2;

// What a node saw of another node's heartbeat while that node's token was free.
struct BeatWatch {
  bool Seen = false;
  Heartbeat Last;
  int Changes = 0;
  uint64_t ChangedAt = 0; // the reader's ClockMillis when it saw the beat change (or first saw it)
};
// Stopped: no session beats there on another machine (no record, one of this machine, whose kernel keeps the
// locks, or a beat unchanged for kBeatStaleMs). Beating: a session of another machine beats while its token is
// free, so locks are not shared. Watching: not known yet; judge again later.
enum class BeatVerdict { Stopped, Watching, Beating };
BeatVerdict JudgeHeartbeat(BeatWatch& watch, const Heartbeat& seen, const std::string& ownMachine, uint64_t nowMs);

// What a node saw of another node's record while that node's token was held: a session of another machine whose
// beat goes on while its token is held here proves that locks reach between that machine and this one.
struct HeldWatch {
  bool Done = false; // nothing more to learn from this node until its token is seen free
  bool Seen = false;
  Heartbeat Last;
};

struct HeartbeatState {
  DosFile File;         // Natter.hbt, kept open for the own writes while the session beats
  bool Beating = false; // this process writes the own node's record
  bool Local = false;   // the file is on a local disk (its writes need no lock to be seen)
  uint32_t Beat = 0;
  BeatWatch Watch[kOnlineEntries];
  HeldWatch Held[kOnlineEntries];
  std::vector<std::string> SharedWith; // machines whose locks are proven to reach this one
};
extern HeartbeatState gHeartbeats;

// Semaphore directory + "Natter.hbt".
std::string HeartbeatFile();
// The own node's first beat (the file is made when missing); from now on WriteHeartbeat counts on. False when the
// file cannot be opened or written.
bool StartHeartbeat();
// The next beat of the own node, when it beats.
void WriteHeartbeat();
// The session leaves: its record is emptied and the beats end.
void EndHeartbeat();
// Node n's record as the file holds it now (opened afresh, so that a network file system's client reads what the
// other machine wrote); false when it cannot be read.
bool ReadHeartbeat(int node, Heartbeat* h);
// Judges node n's heartbeat now that its token is free, remembering what was seen for the next time. A record of
// a machine whose locks are proven shared with this one is Stopped at once: the free token says all.
BeatVerdict JudgeNodeHeartbeat(int node, Heartbeat* seen);
// Node n's token is held: what was seen of its free token is forgotten, and until its record says whether its
// machine shares locks with this one (a record of this machine, or a beat of another machine going on while the
// token stays held) the record is read, once a watch. A table of one machine reads each record once.
void NoteNodeHeld(int node);
// Whether locks are proven to reach between this machine and that one.
bool LocksSharedWith(const std::string& machine);
// The file closed and the record back to its start, without writing.
void ResetHeartbeats();
