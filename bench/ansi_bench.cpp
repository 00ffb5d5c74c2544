// Throughput of the local ANSI interpreter on megabytes of ANSI art, and the allocations it makes on the way;
// then libvterm's on the same bytes (an 80 x 24 screen, 8-bit input), timed the same way in the same run.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "doorkit/screen/ansi.h"
#include "doorkit/session/session.h"
#include "pc/console.h"

namespace {
size_t gAllocations = 0;
} // namespace

void* operator new(size_t n) {
  ++gAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// A screen of art as BBS packs carry them: colour runs, shading blocks, box lines, cursor moves, CR LF.
std::string ArtScreen(int seed) {
  std::string s = "\x1b[2J\x1b[H";
  const char shade[] = {'\xb0', '\xb1', '\xb2', '\xdb', '\xdc', '\xdf', '\xc4', '\xcd'};
  for (int row = 1; row <= 23; ++row) {
    s += "\x1b[" + std::to_string(row) + ";1H";
    for (int col = 0; col < 80; col += 8) {
      int v = (row * 7 + col * 3 + seed) % 16;
      s += "\x1b[" + std::string(v > 7 ? "1;" : "0;") + std::to_string(30 + v % 8) + ";" +
           std::to_string(40 + (v + row) % 8) + "m";
      for (int k = 0; k < 8; ++k) s += shade[(v + k) % 8];
    }
    if (row % 5 == 0) s += "\x1b[5D\x1b[1A\x1b[s\x1b[K\x1b[u";
    s += "\r\n";
  }
  return s + "\x1b[0m";
}

// Seconds to feed the art until megabytes have gone through, to the kit's interpreter or to libvterm.
double Interpret(const std::string& art, size_t bytes) {
  auto t0 = std::chrono::steady_clock::now();
  for (size_t total = 0; total < bytes; total += art.size()) AnsiWrite(art);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Libvterm(const std::string& art, size_t bytes) {
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  auto t0 = std::chrono::steady_clock::now();
  for (size_t total = 0; total < bytes; total += art.size()) vterm_input_write(vt, art.data(), art.size());
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  vterm_free(vt);
  return s;
}

} // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 16;
  ConsoleReset();
  ConWindow(1, 1, 80, 24);
  AnsiReset();
  std::string art;
  for (int i = 0; i < 16; ++i) art += ArtScreen(i);
  const size_t bytes = megabytes * 1024 * 1024;
  const size_t fed = (bytes + art.size() - 1) / art.size() * art.size();
  const double mb = static_cast<double>(fed) / (1024 * 1024);
  // Rounds alternate the two, and each keeps its quickest round: the one the rest of the machine disturbed least.
  constexpr int kRounds = 5;
  double ours = 1e9, theirs = 1e9;
  size_t allocations = 0;
  for (int r = 0; r < kRounds; ++r) {
    size_t before = gAllocations;
    ours = std::min(ours, Interpret(art, bytes));
    if (r == 0) allocations = gAllocations - before; // from the interpreter's start: what the art made it allocate
    theirs = std::min(theirs, Libvterm(art, bytes));
  }
  std::printf("ANSI interpreter: %.1f MB of art in %.3f s = %.1f MB/s, %zu allocations (quickest of %d rounds)\n", mb,
              ours, mb / ours, allocations, kRounds);
  std::printf(
      "libvterm, the same art on an 80 x 24 screen: %.3f s = %.1f MB/s; the interpreter is %.2f times as "
      "fast\n",
      theirs, mb / theirs, theirs / ours);
  return 0;
}
