// The recording serial driver.
#include "support/com_recorder.h"

#include "doorkit/serial/com.h"
#include "platform/clock.h"

// Stands in for a serial port by keeping both directions of the line in one global record. Output
// piles up in sent, while input moves from arriving to incoming as the clock advances and leaves
// one byte at a time. Tests fill and read that record directly, after UseComRecorder has reset it.
ComRecorder gComRecorder;

namespace {

void Arrive() {
  auto& a = gComRecorder.arriving;
  // Stops at the first entry not yet due, so with times 100 then 50, the second waits until 100.
  while (!a.empty() && a.front().first <= ClockMillis()) {
    gComRecorder.incoming += a.front().second;
    a.erase(a.begin());
  }
}

uint8_t Open(uint8_t) {
  ++gComRecorder.opens;
  return gComRecorder.portReady;
}
void Send(uint8_t ch) { gComRecorder.sent += static_cast<char>(ch); }
uint8_t Receive() {
  ++gComRecorder.lineCalls;
  Arrive();
  if (gComRecorder.incoming.empty()) return 0;
  auto ch = static_cast<uint8_t>(gComRecorder.incoming.front());
  gComRecorder.incoming.erase(0, 1);
  return ch;
}
bool Carrier() {
  ++gComRecorder.carrierChecks;
  return gComRecorder.carrier;
}
bool CharReady() {
  ++gComRecorder.lineCalls;
  Arrive();
  // Only this check asks feed; Receive on an empty line just returns 0.
  if (gComRecorder.incoming.empty() && gComRecorder.feed) gComRecorder.incoming = gComRecorder.feed();
  return !gComRecorder.incoming.empty();
}
void LockBaud(int32_t) {}
void Flush() { gComRecorder.flushedAt.push_back(gComRecorder.sent.size()); }
void Purge() {
  ++gComRecorder.purges;
  // The marker counts towards flush positions: "abc", a purge and a flush record 11.
  gComRecorder.sent += "<purged>";
}
void Close() {}
std::string Name() { return "Test recorder"; }

constexpr ComDriverOps kRecorder = {Open, Send, Receive, Carrier, CharReady, LockBaud, Flush, Purge, Close, Name};

} // namespace

void UseComRecorder() {
  gComRecorder = ComRecorder{};
  ComInstallDriver(0, &kRecorder);
  ComInstallDriver(1, &kRecorder);
}
