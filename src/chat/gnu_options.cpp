// The command line's long options: the usage (the forms of the command and the switches of a session, as the
// manual page lists them), the version, and the answer to an option nobody knows.
#include "chat/gnu_options.h"

#include <string>

#include "chat/settings.h"
#include "platform/process.h"

namespace {

constexpr bool SameText(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {}
  return *a == *b;
}
// The version the screens show ("v1.2 ") is the project's, which --version prints.
static_assert(SameText(kProgramVersion, "v" NATTER_VERSION " "), "kProgramVersion is not the project's version");

// Every line fits 80 columns; docs/natter.1 (SYNOPSIS, COMMAND LINE) lists the same forms and switches.
const char kUsage[] =
    "Usage: natter [node] [switches]\n"
    "       natter --watch <node> [--sem <directory>]\n"
    "       natter --check-shared <directory> [--wait <seconds>]\n"
    "       natter --link <file.CTL>\n"
    "       natter --help | --version\n"
    "Natter is a multi-node chat door: the BBS starts one copy per caller, on the\n"
    "caller's node (1 to 255), which also names its configuration file: natter 3\n"
    "reads Natter3.CTL.\n"
    "\n"
    "Switches of a session (either case):\n"
    "  /L            local logon: asks for the caller's name on this terminal\n"
    "  /S            sysop logon, no questions\n"
    "  /M, /E        maintenance logon (caller SYSTEM MAINT)\n"
    "  /P<dir>       where the drop file is (overrides BBSPATH)\n"
    "  /N<n>         the node number in the name of DORINFO<n>.DEF\n"
    "  /B<rate>      a locked port rate (overrides LOCKBAUD)\n"
    "  /H            the caller's handle from the drop file is the chat name\n"
    "  /U, /U0       the caller's terminal speaks UTF-8, or code page 437\n"
    "  /C<host:port> connect to the BBS at host:port; that socket is the caller's\n"
    "                telnet line\n"
    "  /DEBUGLANG    each language text shows its line number\n"
    "  /?            (as the first word) shows the switches in a box and ends\n"
    "\n"
    "  --watch <node>           watch and work a node's screen from this terminal;\n"
    "                           Ctrl-] leaves\n"
    "  --sem <directory>        the semaphore directory of the watched node\n"
    "  --check-shared <dir>     check that nodes on two machines can meet in <dir>\n"
    "  --wait <seconds>         how long the check waits for its other run (120)\n"
    "  --link <file.CTL>        link the tables the file names to IRC channels, until\n"
    "                           stopped\n"
    "  --help                   show this and end\n"
    "  --version                show the version and end\n"
    "\n"
    "The manual page natter(1) and the sysop's guide say more.\n";

} // namespace

bool GnuOptionRequested() {
  const std::string first = ParamStr(1);
  return first.compare(0, 2, "--") == 0 && first != "--watch" && first != "--sem" && first != "--check-shared" &&
         first != "--link";
}

int GnuOptionMain() {
  const std::string option = ParamStr(1);
  if (option == "--help") {
    ProcessWriteStdout(kUsage);
    return kOptionExitShown;
  }
  if (option == "--version") {
    ProcessWriteStdout("natter " NATTER_VERSION
                       "\n"
                       "A multi-node chat door for bulletin board systems.\n");
    return kOptionExitShown;
  }
  ProcessWriteStderr("natter: unknown option '" + option + "'\nTry 'natter --help' for more information.\n");
  return kOptionExitUnknown;
}
