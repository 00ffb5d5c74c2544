// A plain IRC client for tests and benchmarks: one TCP socket to 127.0.0.1, lines read with a deadline, the server's
// PINGs answered as they come, every line kept so a test can judge what arrived and in which order.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One line as received, cut into its parts (the trailing parameter last, without its ':').
struct IrcSeen {
  std::string raw;  // without CR LF
  std::string nick; // of the prefix, "" when none
  std::string command;
  std::vector<std::string> params;
};
IrcSeen ParseSeen(const std::string& raw);

// A channel message as received: from whom and the text (an action's text without its CTCP wrapping).
struct IrcSaid {
  std::string nick, text;
  bool action = false;
};

class IrcTestClient {
 public:
  IrcTestClient() = default;
  IrcTestClient(const IrcTestClient&) = delete;
  IrcTestClient& operator=(const IrcTestClient&) = delete;
  ~IrcTestClient();

  // Connects to 127.0.0.1:port, trying until timeoutMs has passed.
  bool Connect(int port, int timeoutMs = 5000);
  // NICK and USER, then waits for the welcome (001); false on 433 (the nick taken) or at the deadline.
  bool Register(const std::string& nick, int timeoutMs = 5000);
  // Connect and Register in one.
  bool ConnectAs(int port, const std::string& nick, int timeoutMs = 5000);
  // JOIN, then waits for the end of the channel's names (366).
  bool Join(const std::string& channel, int timeoutMs = 5000);
  // Writes one line; CR LF is added.
  void Send(const std::string& line);
  void Say(const std::string& channel, const std::string& text) { Send("PRIVMSG " + channel + " :" + text); }
  void Act(const std::string& channel, const std::string& text) {
    Say(channel,
        "\x01"
        "ACTION " +
            text + "\x01");
  }
  // QUIT and close.
  void Quit(const std::string& reason = "bye");
  void Close();
  bool Connected() const { return fd_ >= 0; }

  // The next line not yet returned by ReadLine, waiting up to timeoutMs for it.
  std::optional<IrcSeen> ReadLine(int timeoutMs);
  // Reads until a line (any since the last ReadLine or WaitFor) holds text, or the time is up; that line.
  std::optional<IrcSeen> WaitFor(const std::string& text, int timeoutMs = 10000);
  // Reads for ms, whatever comes.
  void Pump(int ms);
  // Every line received so far (without CR LF), and the channel messages among them, in order.
  const std::vector<IrcSeen>& Lines() const { return lines_; }
  std::vector<IrcSaid> Said(const std::string& channel) const;
  // Reads until `count` channel messages have arrived in channel, or the time is up; those that did.
  std::vector<IrcSaid> WaitSaid(const std::string& channel, size_t count, int timeoutMs = 10000);
  // The nick the server registered us under.
  const std::string& Nick() const { return nick_; }

 private:
  bool ReadSome(int timeoutMs); // false when nothing came (or the connection closed)
  int fd_ = -1;
  std::string nick_, in_;
  std::vector<IrcSeen> lines_;
  size_t next_ = 0; // index of the next line for ReadLine
};
