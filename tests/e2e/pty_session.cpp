// The pseudo-terminal harness of the end-to-end tests.
#include "e2e/pty_session.h"

#include "pc/cp437.h"
#include "support/real_node.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

void WriteBack(const char* s, size_t len, void* user) {
  int fd = *static_cast<int*>(user);
  while (len > 0) {
    ssize_t n = write(fd, s, len);
    if (n <= 0) return;
    s += n;
    len -= static_cast<size_t>(n);
  }
}

// ANSI colour index to PC colour number.
int PcColourOf(int ansi) {
  static constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[ansi & 7] + (ansi & 8);
}

} // namespace

PtySession::~PtySession() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (vt_) vterm_free(vt_);
}

bool PtySession::Start(const std::string& dir, const std::vector<std::string>& params, int rows, int cols) {
  return StartProgram(dir, NATTER_BINARY, params, rows, cols);
}

bool PtySession::StartProgram(const std::string& dir, const std::string& program,
                              const std::vector<std::string>& params, int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  PtyStart start{
      dir, program, params, rows, cols, [this] {
        if (fileSizeLimit != 0) {
          struct rlimit limit {
            fileSizeLimit, fileSizeLimit
          };
          setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (obeyFileModes) // out of the bounding set, root's powers over file modes are gone after the exec too
          for (int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) prctl(PR_CAPBSET_DROP, power, 0, 0, 0);
        if (runAsId != 0 && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(runAsId) != 0 || setuid(runAsId) != 0))
          _exit(126);
        if (descriptorLimit != 0) {
          // Only the terminal (0, 1, 2) goes with it: the other sessions' terminals must not eat into the limit.
          for (int fd = 3; fd < 1024; ++fd) close(fd);
          struct rlimit limit {
            descriptorLimit, descriptorHardLimit > descriptorLimit ? descriptorHardLimit : descriptorLimit
          };
          setrlimit(RLIMIT_NOFILE, &limit);
        }
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        for (std::string& setting : environment) putenv(setting.data());
      }};
  pid_ = StartOnPty(start, &master_);
  if (pid_ < 0) return false;
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, WriteBack, &master_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  return true;
}

void PtySession::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

void PtySession::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtySession::Send(const std::string& bytes) { WriteBack(bytes.data(), bytes.size(), &master_); }

void PtySession::Pump(int timeoutMs) {
  if (master_ < 0) {
    usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return;
  }
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[8192];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    raw_.append(buf, static_cast<size_t>(n));
    // Leaving the alternate screen (the program's terminal handed back) wipes what it showed last: keep that.
    static const std::string kLeaveAlternate = "\x1b[?1049l";
    size_t from = fed_ >= kLeaveAlternate.size() ? fed_ - kLeaveAlternate.size() + 1 : 0;
    for (size_t at = raw_.find(kLeaveAlternate, from); at != std::string::npos;
         at = raw_.find(kLeaveAlternate, at + 1)) {
      if (at > fed_) vterm_input_write(vt_, raw_.data() + fed_, at - fed_);
      if (at > fed_) fed_ = at;
      beforeLeaving_ = Screen();
    }
    vterm_input_write(vt_, raw_.data() + fed_, raw_.size() - fed_);
    fed_ = raw_.size();
  }
}

bool PtySession::WaitFor(const std::string& text, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Screen().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Pump(20);
  }
}

int PtySession::WaitExit(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (status_ < 0) {
    Pump(10);
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      Pump(0);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
  }
  return status_;
}

namespace {

ScreenCell CellOf(VTermScreen* screen, int row, int col) {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
  ScreenCell out;
  out.ch = c.chars[0] ? static_cast<char32_t>(c.chars[0]) : U' ';
  out.blink = c.attrs.blink;
  out.fg = VTERM_COLOR_IS_INDEXED(&c.fg) ? PcColourOf(c.fg.indexed.idx) : -1;
  if (out.fg >= 0 && out.fg < 8 && c.attrs.bold) out.fg += 8;
  out.bg = VTERM_COLOR_IS_INDEXED(&c.bg) ? PcColourOf(c.bg.indexed.idx) : -1;
  if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) out.fg = -1;
  if (VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) out.bg = -1;
  return out;
}

std::string RowOf(VTermScreen* screen, int row, int cols) {
  std::string s;
  for (int c = 1; c <= cols; ++c) AppendUtf8(s, CellOf(screen, row, c).ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string ScreenOf(VTermScreen* screen, int rows, int cols) {
  std::string s;
  for (int r = 1; r <= rows; ++r) s += RowOf(screen, r, cols) + "\n";
  return s;
}

} // namespace

ScreenCell PtySession::Cell(int row, int col) const { return CellOf(screen_, row, col); }

std::string PtySession::Row(int row) const { return RowOf(screen_, row, cols_); }

std::string PtySession::Screen() const { return ScreenOf(screen_, rows_, cols_); }

SocketCaller::SocketCaller(int fd, int rows, int cols) : fd_(fd), rows_(rows), cols_(cols) {
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

SocketCaller::~SocketCaller() {
  HangUp();
  if (vt_) vterm_free(vt_);
}

void SocketCaller::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void SocketCaller::Send(const std::string& bytes) {
  for (size_t done = 0; fd_ >= 0 && done < bytes.size();) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void SocketCaller::Pump(int timeoutMs) {
  if (fd_ < 0 || closed_) {
    usleep(static_cast<useconds_t>(timeoutMs) * 1000);
    return;
  }
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closed_ = true;
    if (n <= 0) break;
    raw_.append(buf, static_cast<size_t>(n));
    std::string text;
    for (ssize_t i = 0; i < n; ++i) {
      bool iac = static_cast<uint8_t>(buf[i]) == 0xFF;
      if (iac && !afterIac_) {
        afterIac_ = true;
        continue;
      }
      afterIac_ = false;
      text += buf[i];
    }
    vterm_input_write(vt_, text.data(), text.size());
  }
}

bool SocketCaller::WaitFor(const std::string& text, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Screen().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Pump(20);
  }
}

bool SocketCaller::WaitClosed(int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!closed_) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Pump(20);
  }
  return true;
}

std::string SocketCaller::Row(int row) const { return RowOf(screen_, row, cols_); }

std::string SocketCaller::Screen() const { return ScreenOf(screen_, rows_, cols_); }

void PtySession::Resize(int rows, int cols) {
  Pump(50);
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

std::string DoorSysFor(int node, const std::string& name, int minutes) { return DoorSysText(node, name, minutes); }

void EnterLocal(PtySession& node, const DoorDir& door, int number, const std::string& name,
                const std::string& tableKeys) {
  ASSERT_TRUE(node.Start(door.path, {std::to_string(number), "/L"}));
  ASSERT_TRUE(node.WaitFor("Please enter your name below")) << node.Screen();
  node.Send(name + "\r");
  ASSERT_TRUE(node.WaitFor("To which table may we seat you?")) << node.Screen();
  node.Send(tableKeys);
  ASSERT_TRUE(node.WaitFor("How would you like to be called here?")) << node.Screen();
  node.Send("\r");
  ASSERT_TRUE(node.WaitFor("Start typing away when your ready.")) << node.Screen();
}

void EnterRemote(PtySession& node, const DoorDir& door, int number, const std::string& name, int nodes,
                 const std::string& moreKeys) {
  const std::string n = std::to_string(number);
  std::filesystem::create_directory(door.path + "node" + n);
  door.Write("node" + n + "/door.sys", DoorSysFor(number, name));
  door.Write("Natter" + n + ".CTL", "BBSTYPE DOORSYS\r\nBBSPATH node" + n + "\r\nSEMAPHORE sem\r\nTOTNODES " +
                                        std::to_string(nodes) + "\r\n" + moreKeys);
  ASSERT_TRUE(node.Start(door.path, {n}));
  ASSERT_TRUE(node.WaitFor("To which table may we seat you?")) << node.Screen();
  node.Send("\r");
  ASSERT_TRUE(node.WaitFor("How would you like to be called here?")) << node.Screen();
  node.Send("\r");
  ASSERT_TRUE(node.WaitFor("Start typing away when your ready.")) << node.Screen();
}

int RowWith(const PtySession& node, const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (node.Row(r).find(text) != std::string::npos) return r;
  return 0;
}

DoorDir::DoorDir() {
  char tmpl[] = "/tmp/natter-e2e-XXXXXX";
  path = std::string(mkdtemp(tmpl)) + "/";
  std::filesystem::create_directory(path + "sem");
  Write("here.now", "");
  std::filesystem::copy_file(std::string(NATTER_EXAMPLE_DIR) + "/Natter.lan", path + "Natter.lan");
  std::filesystem::copy_file(std::string(NATTER_EXAMPLE_DIR) + "/Natter.act", path + "Natter.act");
}

DoorDir::~DoorDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void DoorDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path + name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void DoorDir::WriteLocalNodes(int count) const {
  for (int n = 1; n <= count; ++n)
    Write("Natter" + std::to_string(n) + ".CTL", "SEMAPHORE sem\r\nTOTNODES " + std::to_string(count) + "\r\n");
}

std::string DoorDir::ReadOnce(const std::string& name, size_t offset, const std::string& bytes, int timeoutMs) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::string whole = Read(name);
    std::string at = whole.substr(std::min(offset, whole.size()), bytes.size());
    if (at == bytes || std::chrono::steady_clock::now() >= end) return at;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool DoorDir::EmptyWithin(const std::string& name, int timeoutMs) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (Read(name).empty()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string DoorDir::Read(const std::string& name) const {
  std::ifstream in(path + name, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
