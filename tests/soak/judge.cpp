// The soak harness's verdict on the transcripts and the activity log.
#include "soak/judge.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

// With 11 findings of one kind, eight are written out and a last entry says "3 more like these".
constexpr size_t kFindingsPerKind = 8;

int CheckOf(int node, int seq) { return (node * 37 + seq * 11) % 100; }

// The number fills the low 40 bits and the node starts at bit 40. Line numbers start at 1, so
// number 0 is free to stand for the sender as a whole, as the order checks use it.
uint64_t LineKey(int node, int seq) { return (static_cast<uint64_t>(node) << 40) | static_cast<uint64_t>(seq); }

// The receiver starts at bit 48, which leaves the node eight bits: node numbers must stay at 255
// or below, or keys of different receivers would collide.
uint64_t DeliveryKey(int receiver, int node, int seq) {
  return (static_cast<uint64_t>(receiver) << 48) | LineKey(node, seq);
}

std::string Seconds(SoakMs ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ms) / 1000.0);
  return text;
}

// Keeps the first few findings of one kind and counts the rest.
class FindingsOfKind {
 public:
  FindingsOfKind(std::vector<std::string>& out, const char* kind) : out_(out), kind_(kind) {}
  // A copy would carry the count along and report the surplus a second time when destroyed.
  FindingsOfKind(const FindingsOfKind&) = delete;
  FindingsOfKind& operator=(const FindingsOfKind&) = delete;
  // The surplus is known only at the end, so it is written on destruction. The scope of the object
  // thus decides where that entry falls among the findings, and the vector must outlive it.
  ~FindingsOfKind() {
    if (count_ > kFindingsPerKind)
      out_.push_back(std::string(kind_) + ": " + std::to_string(count_ - kFindingsPerKind) + " more like these");
  }
  void Add(const std::string& text) {
    if (++count_ <= kFindingsPerKind) out_.push_back(std::string(kind_) + ": " + text);
  }

 private:
  std::vector<std::string>& out_;
  const char* kind_;
  size_t count_ = 0;
};

std::string Printable(std::string_view text) {
  std::string s;
  // The bytes are taken as unsigned so that one above 127, such as 0x85, prints as \x85 and not as
  // a sign-extended negative number.
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      s += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    }
  }
  return s;
}

// Empty text is refused, so a session line whose node number is missing does not pass as whole.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "MM-DD-YYYY at HH:MM"
bool IsDateAndTime(std::string_view s) {
  // The length comes first because the fixed positions below rely on it. Only the shape is
  // checked: "99-99-9999 at 99:99" passes.
  if (s.size() != 19) return false;
  return AllDigits(s.substr(0, 2)) && s[2] == '-' && AllDigits(s.substr(3, 2)) && s[5] == '-' &&
         AllDigits(s.substr(6, 4)) && s.substr(10, 4) == " at " && AllDigits(s.substr(14, 2)) && s[16] == ':' &&
         AllDigits(s.substr(17, 2));
}

// The lines the chat writes besides chat lines when callers come and go.
bool IsSessionLine(std::string_view line) {
  if (line == "[" + std::string(72, '-') + "]") return true;
  if (line == "    ####User dropped carrier!") return true;
  // A new session on a stopped node: its wait, and its end without joining.
  const std::string_view held = "    ####Node ";
  if (line.substr(0, held.size()) == held) {
    std::string_view rest = line.substr(held.size());
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    rest = rest.substr(digits);
    // At least one digit is needed: "####Node  is held by ..." with the number gone is not a
    // session line.
    return digits > 0 && (rest == " is held by another process: waiting up to 10 seconds for it to give the node up" ||
                          rest == " stayed held by another process for 10 seconds: this session ends without joining");
  }
  const std::string_view prefix = "    ----Soak Node";
  // The second test leaves room for the 19 characters of date and time, so the unsigned
  // subtraction on the next line can't wrap around.
  if (line.substr(0, prefix.size()) != prefix || line.size() < prefix.size() + 19) return false;
  // What stands between prefix and date: "    ----Soak Node1 entered Natter on 12-20-2026 at
  // 09:05" leaves "1 entered Natter on ".
  std::string_view rest = line.substr(prefix.size(), line.size() - prefix.size() - 19);
  if (!IsDateAndTime(line.substr(line.size() - 19))) return false;
  for (std::string_view verb : {" entered Natter on ", " exited Natter on ", " was booted from Natter on "}) {
    if (rest.size() > verb.size() && rest.substr(rest.size() - verb.size()) == verb)
      return AllDigits(rest.substr(0, rest.size() - verb.size()));
  }
  // A killed node's departure, logged by the node that cleared its entry: "<n> left Natter without a word
  // (node <n>) on ...", the chat name being "Soak Node<n>".
  const std::string_view dead = " left Natter without a word (node ";
  size_t at = rest.find(dead);
  if (at == std::string_view::npos || at == 0 || !AllDigits(rest.substr(0, at))) return false;
  std::string_view tail = rest.substr(at + dead.size());
  // The 5 is the length of ") on ". Both numbers must be the same, so "3 left Natter without a
  // word (node 4) on " is refused.
  return tail.size() > 5 && tail.substr(tail.size() - 5) == ") on " && AllDigits(tail.substr(0, tail.size() - 5)) &&
         tail.substr(0, tail.size() - 5) == rest.substr(0, at);
}

} // namespace

std::string SoakLineText(int node, int seq) {
  char check[4];
  std::snprintf(check, sizeof check, "%02d", CheckOf(node, seq));
  return "L" + std::to_string(node) + "-" + std::to_string(seq) + "-" + check;
}

bool ParseSoakLine(std::string_view text, int& node, int& seq) {
  // The shortest whole line, "L1-1-48", has 7 characters.
  if (text.size() < 7 || text.size() > 24 || text[0] != 'L') return false;
  size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash > 4) return false;
  size_t dash2 = text.find('-', dash + 1);
  if (dash2 == std::string_view::npos) return false;
  std::string_view n = text.substr(1, dash - 1), s = text.substr(dash + 1, dash2 - dash - 1);
  // At most nine digits keep std::stoi within an int; the node is held to three by the place of
  // the first dash.
  if (!AllDigits(n) || !AllDigits(s) || s.size() > 9) return false;
  node = std::stoi(std::string(n));
  seq = std::stoi(std::string(s));
  // Building the text again and comparing it checks the two check digits, rules out anything after
  // them, and allows one spelling per line: "L07-123-12" gives node 7 but differs from
  // "L7-123-12". By now node and seq are already written, so they mean nothing when the result is
  // false.
  return node >= 1 && node <= 255 && seq >= 1 && text == SoakLineText(node, seq);
}

std::string SoakCallerName(int node) { return "Soak Node" + std::to_string(node); }

RecordLine ReadRecordLine(std::string_view line, int& node, int& seq) {
  size_t sep = line.find("**>");
  if (sep == std::string_view::npos) return RecordLine::NotRecord;
  if (!ParseSoakLine(line.substr(sep + 3), node, seq)) return RecordLine::Torn;
  // The name must belong to the node in the text; otherwise two records were mixed. Node and
  // number are filled in even for this kind of Torn.
  return line.substr(0, sep) == SoakCallerName(node) ? RecordLine::Whole : RecordLine::Torn;
}

// The state and the unfinished line are kept between calls, so a sequence or line split across two
// reads goes on where it stopped.
void ScreenText::Feed(std::string_view bytes, std::vector<std::string>& finished, std::string& plain) {
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (state_) {
      // Without a '[' the byte after ESC is swallowed and the sequence ends there.
      case State::Escape: state_ = c == '[' ? State::Csi : State::Text; continue;
      case State::Csi:
        // A CSI sequence ends at its first byte from 0x40 to 0x7e; digits and semicolons lie below
        // that range and are skipped.
        if (c >= 0x40 && c <= 0x7e) state_ = State::Text;
        continue;
      case State::Text: break;
    }
    if (c == 0x1b) {
      state_ = State::Escape;
      continue;
    }
    plain += ch;
    if (c == '\n' || c == '\f') {
      // Blank lines are not reported, so the CR LF pairs after a form feed add nothing.
      if (!line_.empty()) finished.push_back(line_);
      line_.clear();
    } else if (c == '\b') {
      if (!line_.empty()) line_.pop_back();
    } else if (c >= 32) {
      line_ += ch;
    }
  }
}

SoakMs DeliveryDeadline(const SentLine& line, SoakMs window) {
  // With a window of 5000, a line sent at 10000 and confirmed at 10100 has its deadline at 11100;
  // never confirmed, at 20000.
  return line.confirmed >= 0 ? line.confirmed + window / 5 : line.sent + 2 * window;
}

Figures JudgeDeliveries(const std::vector<SentLine>& lines, const std::vector<Stay>& stays,
                        const std::vector<Shown>& shown, int64_t tornLines, SoakMs window,
                        std::vector<std::string>& findings) {
  Figures f;
  f.linesSent = static_cast<int64_t>(lines.size());
  f.torn = tornLines;
  std::unordered_map<uint64_t, size_t> lineAt;
  for (size_t i = 0; i < lines.size(); ++i) lineAt[LineKey(lines[i].node, lines[i].seq)] = i;

  std::unordered_map<uint64_t, int> times;   // how often each receiver showed each line
  std::unordered_map<uint64_t, int> lastSeq; // per receiver and sender, the highest number shown so far
  {
    // These three end with the inner block, so their surplus entries come before the first lost
    // line.
    FindingsOfKind never(findings, "torn"), twice(findings, "duplicated"), order(findings, "out of order");
    for (const Shown& s : shown) {
      auto it = lineAt.find(LineKey(s.node, s.seq));
      std::string what =
          SoakLineText(s.node, s.seq) + " on node " + std::to_string(s.receiver) + " at " + Seconds(s.at);
      // Counted as torn and left out of times, so it does not turn up among the extra lines as
      // well.
      if (it == lineAt.end()) {
        ++f.torn;
        never.Add(what + ": a line that was never sent");
        continue;
      }
      int& n = times[DeliveryKey(s.receiver, s.node, s.seq)];
      if (++n > 1) {
        ++f.duplicated;
        twice.Add(what + ", shown " + std::to_string(n) + " times");
        // A double is not checked for order too, so one repeated line counts as one fault.
        continue;
      }
      int& last = lastSeq[DeliveryKey(s.receiver, s.node, 0)];
      // The highest number stays in place after a fault: with 1, 5, 2, 3 shown, both 2 and 3 count
      // as out of order.
      if (s.seq < last) {
        ++f.outOfOrder;
        order.Add(what + ", after " + SoakLineText(s.node, last));
      } else {
        last = s.seq;
      }
    }
  }

  // Holds pointers into stays, grouped so that each line looks only at its own table.
  std::map<int, std::vector<const Stay*>> byTable;
  for (const Stay& s : stays) byTable[s.table].push_back(&s);
  int64_t owedShown = 0;
  FindingsOfKind lost(findings, "lost");
  for (const SentLine& line : lines) {
    if (line.inDoubt) {
      ++f.inDoubt;
      continue;
    }
    SoakMs deadline = DeliveryDeadline(line, window);
    // A set, so a node counts once even if more than one of its stays qualifies. The sender is not
    // left out: it is owed its own copy.
    std::unordered_set<int> owed;
    for (const Stay* s : byTable[line.table])
      if (s->from < line.sent && s->to > deadline) owed.insert(s->node);
    for (int receiver : owed) {
      ++f.expected;
      // The time of showing plays no part here; the deadline only settles who is owed the line.
      if (times.count(DeliveryKey(receiver, line.node, line.seq))) {
        ++f.delivered;
        ++owedShown;
      } else {
        ++f.lost;
        lost.Add(SoakLineText(line.node, line.seq) + " (table " + std::to_string(line.table) + ", sent at " +
                 Seconds(line.sent) + ") never shown on node " + std::to_string(receiver));
      }
    }
  }
  // times has one entry per receiver and line, doubles included in it, so what remains after the
  // owed ones was shown to someone not owed it, lines in doubt among them.
  f.extra = static_cast<int64_t>(times.size()) - owedShown;
  return f;
}

LogFigures JudgeLog(std::string_view log, const std::vector<SentLine>& lines, std::vector<std::string>& findings) {
  LogFigures f;
  std::unordered_map<uint64_t, int> times, lastSeq;
  std::unordered_set<uint64_t> sent;
  // Lines in doubt belong here too: they need not be logged, but if they are, they are no fault.
  for (const SentLine& l : lines) sent.insert(LineKey(l.node, l.seq));
  {
    FindingsOfKind broken(findings, "log line not whole"), twice(findings, "logged twice"),
        order(findings, "logged out of order");
    size_t at = 0, number = 0;
    while (at < log.size()) {
      ++number;
      // Only CR LF ends a line. A lone CR or LF stays inside it and makes it fail as not whole.
      size_t end = log.find("\r\n", at);
      std::string_view line = log.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      at = end == std::string_view::npos ? log.size() : end + 2;
      std::string where = "line " + std::to_string(number) + " \"" + Printable(line) + "\"";
      if (end == std::string_view::npos) {
        ++f.broken;
        broken.Add(where + " has no CR LF at the end of the log");
        continue;
      }
      int node = 0, seq = 0;
      bool chat = line.find_first_of("\r\n") == std::string_view::npos && ParseSoakLine(line, node, seq);
      // A well-formed chat line that nobody sent falls through to the session check, fails there
      // and counts as broken.
      if (chat && sent.count(LineKey(node, seq))) {
        if (++times[LineKey(node, seq)] > 1) {
          ++f.duplicated;
          twice.Add(where);
          continue;
        }
        int& last = lastSeq[LineKey(node, 0)];
        if (seq < last) {
          ++f.outOfOrder;
          order.Add(where + " after " + SoakLineText(node, last));
        } else {
          last = seq;
        }
      } else if (!IsSessionLine(line)) {
        ++f.broken;
        broken.Add(where);
      }
    }
  }
  FindingsOfKind lost(findings, "not logged");
  for (const SentLine& l : lines) {
    if (l.inDoubt) continue;
    ++f.expected;
    if (times.count(LineKey(l.node, l.seq))) {
      ++f.logged;
    } else {
      ++f.lost;
      lost.Add(SoakLineText(l.node, l.seq));
    }
  }
  return f;
}

namespace {

Spread SpreadOf(std::vector<SoakMs> times) {
  Spread s;
  // Returning here keeps the rank below from indexing before the start of an empty vector.
  if (times.empty()) return s;
  std::sort(times.begin(), times.end());
  s.count = static_cast<int64_t>(times.size());
  // Nearest rank, rounded up in whole numbers: for 4 times the median is (4 * 50 + 99) / 100 = 2,
  // the second smallest; for 200 times the 99th percentile is the 198th.
  auto rank = [&](int64_t percent) { return times[static_cast<size_t>((s.count * percent + 99) / 100 - 1)]; };
  s.median = rank(50);
  s.p99 = rank(99);
  s.max = times.back();
  return s;
}

} // namespace

LatencyFigures JudgeLatency(const std::vector<SentLine>& lines, const std::vector<Shown>& shown,
                            const std::vector<int>& machineOf) {
  std::unordered_map<uint64_t, size_t> lineAt;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].timed) lineAt[LineKey(lines[i].node, lines[i].seq)] = i;
  auto machine = [&](int node) {
    return node >= 0 && static_cast<size_t>(node) < machineOf.size() ? machineOf[static_cast<size_t>(node)] : 0;
  };
  std::unordered_set<uint64_t> seen;
  std::vector<SoakMs> same, across;
  for (const Shown& s : shown) {
    // The insert remembers the first showing and turns later ones away, so shown must hold each
    // receiver's lines in the order they appeared.
    if (s.receiver == s.node || !seen.insert(DeliveryKey(s.receiver, s.node, s.seq)).second) continue;
    auto it = lineAt.find(LineKey(s.node, s.seq));
    // Lines not timed were never put in lineAt, so they drop out here along with lines nobody
    // sent.
    if (it == lineAt.end()) continue;
    SoakMs took = s.at - lines[it->second].sent;
    (machine(s.receiver) == machine(s.node) ? same : across).push_back(took);
  }
  return LatencyFigures{SpreadOf(std::move(same)), SpreadOf(std::move(across))};
}
