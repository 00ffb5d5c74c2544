// The kit's reader of the configuration file, over a file of any bytes, and the command line read after it.
#include "doorkit/setup/cmdline.h"
#include "doorkit/setup/config.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  FuzzWriteFile("Natter1.CTL", FuzzBytes(data, size));
  FuzzRun([] {
    if (ReadConfigFile("Natter1.CTL")) ParseCommandLine();
  });
  return 0;
}
