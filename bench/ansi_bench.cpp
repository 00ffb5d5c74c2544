// Throughput of the local ANSI interpreter on megabytes of ANSI art, and the allocations it makes on the way.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "doorkit/screen/ansi.h"
#include "doorkit/session/session.h"
#include "platform/console.h"

namespace {
size_t gAllocations = 0;
}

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

} // namespace

int main(int argc, char** argv) {
  size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 16;
  ConsoleReset();
  ConWindow(1, 1, 80, 24);
  AnsiReset();
  std::string art;
  for (int i = 0; i < 16; ++i) art += ArtScreen(i);
  size_t total = 0;
  size_t before = gAllocations;
  auto t0 = std::chrono::steady_clock::now();
  while (total < megabytes * 1024 * 1024) {
    AnsiWrite(art);
    total += art.size();
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("ANSI interpreter: %.1f MB of art in %.3f s = %.1f MB/s, %zu allocations\n",
              static_cast<double>(total) / (1024 * 1024), s, static_cast<double>(total) / (1024 * 1024) / s,
              gAllocations - before);
  return 0;
}
