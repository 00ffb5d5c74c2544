// natter: one copy runs per node; everything is in the libraries, this only starts and ends the program.
#include <string>

#include "chat/startup.h"
#include "doorkit/setup/startup.h"
#include "language/language.h"
#include "platform/console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  ProcessSetArgs(argc, argv);
  ProcessCatchEndSignals();
  ConsoleReset();
  UseDefaultLanguage(); // until the language file is loaded, its texts are the built-in ones
  int code = 0;
  try {
    ChatMain();
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  code = RunExitChain(code);
  ConsoleShutdown(!gKitStart.SessionKnown);
  if (gRunFailure.active)
    ProcessWriteStderr("Runtime error " + std::to_string(gRunFailure.code) + ": " + gRunFailure.operation + "\n");
  return code;
}
