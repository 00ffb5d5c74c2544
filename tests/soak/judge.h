// The soak harness's bookkeeping and verdict: the lines sent, who sat stably at which table when, what each
// caller's screen showed, and the figures that follow. No processes here, so the rules can be tested alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using SoakMs = int64_t; // milliseconds on the harness's steady clock

// The text node n types as its line number seq: "L<n>-<seq>-<check>". The check, two digits from n and seq, makes
// a text that was cut short or mixed with another record fail to parse.
std::string SoakLineText(int node, int seq);
// The node and number of a whole line text; false for anything else.
bool ParseSoakLine(std::string_view text, int& node, int& seq);
// The chat name (and user name) of node n's caller.
std::string SoakCallerName(int node);

// What a caller's terminal received, turned into text: ANSI sequences dropped, a backspace taking back the
// character before it on the line, CR LF, LF and form feed ending a line (an unfinished line is kept for later).
class ScreenText {
 public:
  // Adds bytes; the lines they finish are appended to finished, and their plain text (no sequences, backspaces
  // kept as they came) to plain, which the caller uses to spot prompts and clears as it likes.
  void Feed(std::string_view bytes, std::vector<std::string>& finished, std::string& plain);

 private:
  enum class State { Text, Escape, Csi } state_ = State::Text;
  std::string line_;
};

// A finished screen line that shows a chat record ("<name>**><text>"): Whole, with the node and number, when the
// text is a whole line of the node whose caller's name stands before it; Torn for any other record.
enum class RecordLine { NotRecord, Whole, Torn };
RecordLine ReadRecordLine(std::string_view line, int& node, int& seq);

struct SentLine {
  int node = 0, seq = 0, table = 0;
  SoakMs sent = 0;       // when the harness wrote the line and its Enter to the sender's terminal
  SoakMs confirmed = -1; // when the sender's own screen showed it, -1 if it never did
  bool inDoubt = false;  // the sender was killed before it showed its own copy: it may never have gone out
  bool timed = false;    // its text was typed first and sent is the Enter, written once the text was echoed
};

// A caller seated at one table, from when its screen showed that it sat there until the harness made it leave
// (its /Q or /R was written, or it was killed).
struct Stay {
  int node = 0, table = 0;
  SoakMs from = 0, to = 0;
};

// One chat line shown on a receiver's screen, in the order its screen showed them.
struct Shown {
  int receiver = 0, node = 0, seq = 0;
  SoakMs at = 0;
};

struct Figures {
  int64_t linesSent = 0, inDoubt = 0;
  int64_t expected = 0, delivered = 0, lost = 0, duplicated = 0, outOfOrder = 0, torn = 0, extra = 0;
};

// The last moment a receiver must still sit at the table for a line to be owed to it. Once the sender's own
// screen showed the line, the sender has appended it to every file at the table, so a fifth of the window is
// left for the receiver to show it; when the sender never showed it, twice the window from the Enter.
SoakMs DeliveryDeadline(const SentLine& line, SoakMs window);

// Judges the deliveries. A receiver is owed a line (not in doubt) when one of its stays at the line's table began
// before the line was sent and lasted past the line's deadline; each owed line must be shown there exactly once,
// and every receiver must show each sender's lines in the order they were sent. Lines shown elsewhere (to a
// caller who was joining, changing tables or leaving) are counted as extra and checked for order and doubles
// like the rest. tornLines are screen lines that carried a chat record but no whole line text. Findings get a
// sentence for each fault, up to a few of each kind.
Figures JudgeDeliveries(const std::vector<SentLine>& lines, const std::vector<Stay>& stays,
                        const std::vector<Shown>& shown, int64_t tornLines, SoakMs window,
                        std::vector<std::string>& findings);

struct LogFigures {
  int64_t expected = 0, logged = 0, lost = 0, duplicated = 0, outOfOrder = 0, broken = 0;
};

// Judges the activity log after every node has ended: each line not in doubt is logged exactly once, each
// sender's lines in order, and every log line is whole (one of the lines the chat writes, ended by CR LF).
LogFigures JudgeLog(std::string_view log, const std::vector<SentLine>& lines, std::vector<std::string>& findings);

// How long lines took, from the Enter on the sender to each receiver's screen: a count, the median, the 99th
// percentile (nearest rank) and the slowest.
struct Spread {
  int64_t count = 0;
  SoakMs median = 0, p99 = 0, max = 0;
};

struct LatencyFigures {
  Spread sameMachine, acrossMachines;
};

// The spread of the times of the timed lines to the first showing on each receiver other than the sender, split by
// whether the receiver runs on the sender's machine. machineOf[n] is node n's machine (nodes past its end: 0).
LatencyFigures JudgeLatency(const std::vector<SentLine>& lines, const std::vector<Shown>& shown,
                            const std::vector<int>& machineOf);
