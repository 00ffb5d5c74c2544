// The kit's reader of the configuration file, over a file of any bytes (it also reads the command line after it).
#include "doorkit/setup/config.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  FuzzWriteFile("Natter1.CTL", FuzzBytes(data, size));
  FuzzRun([] { ReadConfigFile("Natter1.CTL"); });
  return 0;
}
