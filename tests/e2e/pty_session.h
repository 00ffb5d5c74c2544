// Runs the real natter binary on a pseudo-terminal and reads what its terminal shows through libvterm.
#pragma once

#include <string>
#include <vector>

struct ScreenCell {
  char32_t ch = ' ';
  int fg = 7; // PC colour 0..15 as shown (bold lifts 0..7 to 8..15), -1 for the default
  int bg = 0;
  bool blink = false;
};

class PtySession {
 public:
  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();

  // When set before Start: the most the program may write into any file (RLIMIT_FSIZE), as a nearly full disk.
  unsigned long fileSizeLimit = 0;
  // When set before Start and the tests run as root: the user (and group) id the program runs under, as a BBS runs
  // its nodes under a user of their own.
  unsigned runAsId = 0;
  // When set before Start: the most descriptors the program may have open (RLIMIT_NOFILE, soft and hard alike, so
  // the program cannot raise it); the session's other descriptors are closed in the program before it starts.
  unsigned long descriptorLimit = 0;
  unsigned long descriptorHardLimit = 0; // a higher hard limit, which the program may raise its soft one to
  // When set before Start: the program cannot override file permissions, even when the tests run as root, so a
  // read-only directory is read-only to it as to a BBS's unprivileged user.
  bool obeyFileModes = false;
  // When set before Start: settings added to the program's environment ("NAME=value").
  std::vector<std::string> environment;
  int Pid() const { return pid_; }

  // Starts natter in dir with the given parameters (word 0 is added).
  bool Start(const std::string& dir, const std::vector<std::string>& params, int rows = 25, int cols = 80);
  // Starts another program the same way (a terminal program playing the caller's side of a serial line).
  bool StartProgram(const std::string& dir, const std::string& program, const std::vector<std::string>& params,
                    int rows = 25, int cols = 80);
  void Send(const std::string& bytes);
  // Reads output until some row shows the text, or the time is up.
  bool WaitFor(const std::string& text, int timeoutMs = 10000);
  // Waits for the program to end; its exit code, or -1 when it did not end in time (it is then killed).
  int WaitExit(int timeoutMs = 10000);

  // Gives the terminal a new size, as the sysop resizing the window (the program gets SIGWINCH).
  void Resize(int rows, int cols);
  // Sends the program a signal, as the BBS or the system ending the door.
  void Signal(int signal);
  // Closes our side of the terminal, as a caller's modem hanging up.
  void HangUp();
  // Every byte the program wrote, as written.
  const std::string& Raw() const { return raw_; }
  // The screen as it was the last time the program left the terminal's alternate screen (at its end, or when a
  // command took the terminal over), "" before that.
  const std::string& ScreenBeforeLeaving() const { return beforeLeaving_; }

  std::string Row(int row) const; // 1-based, UTF-8, trailing blanks removed
  std::string Screen() const;
  ScreenCell Cell(int row, int col) const; // 1-based

 private:
  void Pump(int timeoutMs);
  int master_ = -1;
  int pid_ = -1;
  int status_ = -1;
  struct VTerm* vt_ = nullptr;
  struct VTermScreen* screen_ = nullptr;
  int rows_ = 25, cols_ = 80;
  std::string raw_;
  size_t fed_ = 0; // bytes of raw_ given to the terminal
  std::string beforeLeaving_;
};

// The caller's end of a socket handed to the door as its telnet line: what arrives is shown through libvterm, a
// doubled 0xFF read as one, as a telnet client reads it.
class SocketCaller {
 public:
  explicit SocketCaller(int fd, int rows = 25, int cols = 80);
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;
  ~SocketCaller();
  void Send(const std::string& bytes);
  bool WaitFor(const std::string& text, int timeoutMs = 10000);
  // Reads until the door closes its end (true), or the time is up.
  bool WaitClosed(int timeoutMs = 10000);
  void HangUp(); // closes the caller's end
  const std::string& Raw() const { return raw_; }
  std::string Row(int row) const;
  std::string Screen() const;

 private:
  void Pump(int timeoutMs);
  int fd_ = -1;
  bool closed_ = false, afterIac_ = false;
  int rows_, cols_;
  struct VTerm* vt_ = nullptr;
  struct VTermScreen* screen_ = nullptr;
  std::string raw_;
};

// A DOOR.SYS as a BBS writes it for a remote caller on COM1 (20 lines: the ones the door reads).
std::string DoorSysFor(int node, const std::string& name, int minutes = 60);

struct DoorDir;
// Starts a local (/L) session on the node and takes it into the chat: the name typed at the logon, the table
// keys given (Enter keeps table 1; "\b2\rpw\r" sits at table 2 and answers its password question) and the
// offered chat name kept. Fails the test when a prompt does not come.
void EnterLocal(PtySession& node, const DoorDir& door, int number, const std::string& name,
                const std::string& tableKeys = "\r");
// A caller started by the BBS on the node (DOOR.SYS in node<n>/, its configuration file with TOTNODES nodes and
// the further keys given) and taken into the chat at table 1 under the drop file's name.
void EnterRemote(PtySession& node, const DoorDir& door, int number, const std::string& name, int nodes,
                 const std::string& moreKeys = "");
// The first row showing the text, 0 when none does.
int RowWith(const PtySession& node, const std::string& text);

// A temporary door directory (here.now, configuration files, semaphore directory) removed afterwards.
struct DoorDir {
  DoorDir();
  ~DoorDir();
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  // The bytes of a file at [offset, offset + bytes.size()) once they read so, within timeoutMs: a node saves the
  // table a moment after others have shown what it announced. The bytes last read when they never did.
  std::string ReadOnce(const std::string& name, size_t offset, const std::string& bytes, int timeoutMs = 5000) const;
  // Whether the file is (or becomes, within the time) empty.
  bool EmptyWithin(const std::string& name, int timeoutMs = 5000) const;
  // NatterN.CTL for nodes 1..count, each sharing the semaphore directory "sem" with TOTNODES count.
  void WriteLocalNodes(int count) const;
  std::string path; // ends in "/"
};
