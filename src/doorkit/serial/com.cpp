// Forwarding of the serial operations to the selected driver.
#include "doorkit/serial/com.h"

#include "doorkit/serial/fossil.h"
#include "doorkit/serial/uart.h"

ComState gComState;

namespace {

// Until a driver is built into a slot, its port never opens.
uint8_t NoOpen(uint8_t) { return 0; }
void NoSend(uint8_t) {}
uint8_t NoReceive() { return 0; }
bool NoFlag() { return false; }
// An absent port reads all ones, carrier detect included.
bool NoCarrier() { return true; }
void NoRate(int32_t) {}
void NoAction() {}
std::string NoName() { return ""; }
constexpr ComDriverOps kNoDriver = {NoOpen, NoSend, NoReceive, NoCarrier, NoFlag, NoRate, NoAction, NoAction, NoName};

const ComDriverOps* gDrivers[kComDriverInternal + 1] = {&kFossilDriver, &kInternalDriver};

const ComDriverOps* Selected() {
  return gComState.ComDriver <= kComDriverInternal ? gDrivers[gComState.ComDriver] : nullptr;
}

} // namespace

void ComInstallDriver(uint8_t slot, const ComDriverOps* ops) {
  if (slot <= kComDriverInternal) gDrivers[slot] = ops ? ops : &kNoDriver;
}

void ComResetDrivers() {
  gDrivers[kComDriverFossil] = &kFossilDriver;
  gDrivers[kComDriverInternal] = &kInternalDriver;
}

void ComUseFossil() { gComState.ComDriver = kComDriverFossil; }
void ComUseInternal() { gComState.ComDriver = kComDriverInternal; }

void ComOpen(uint8_t port) {
  gComState.ActivePort = port;
  const ComDriverOps* d = Selected();
  gComState.PortReady = d ? d->open(port) : 0;
}

void ComSend(uint8_t ch) {
  if (const ComDriverOps* d = Selected()) d->send(ch);
}

uint8_t ComReceive() {
  const ComDriverOps* d = Selected();
  return d ? d->receive() : 0;
}

bool ComCarrier() {
  const ComDriverOps* d = Selected();
  return d ? d->carrier() : false;
}

bool ComCharReady() {
  const ComDriverOps* d = Selected();
  return d ? d->charReady() : false;
}

void ComLockBaud(int32_t rate) {
  if (const ComDriverOps* d = Selected()) d->lockBaud(rate);
}

void ComPurgeOutput() {
  if (const ComDriverOps* d = Selected()) d->purgeOutput();
}

void ComClose() {
  if (const ComDriverOps* d = Selected()) d->close();
}

std::string ComDriverName() {
  const ComDriverOps* d = Selected();
  return d ? d->driverName() : "";
}
