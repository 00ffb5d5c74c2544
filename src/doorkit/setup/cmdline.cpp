// Command line and help box. Everything here goes to the local screen only.
#include "doorkit/setup/cmdline.h"

#include "doorkit/screen/box.h"
#include "doorkit/screen/text.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/config.h"
#include "pc/console.h"
#include "platform/process.h"

HelpLines gHelpLines;

void HelpLinesSetKit() {
  gHelpLines.slot[1] = "  /L - Local mode (specify user name)";
  gHelpLines.slot[2] = "  /S - Sysop Fast-Logon (sysop name used)";
  gHelpLines.slot[3] = "  /Pnn - Path to BBS Drop File (ie: /PC:\\BBS\\)";
  gHelpLines.slot[4] = "  /Bxx - Locked Baud Rate (ie: /B38400)";
  gHelpLines.slot[5] = "  /Nxx - Used with RBBS type to specify DORINFOx.DEF node #";
  gHelpLines.slot[6] = "  /U - The caller's terminal speaks UTF-8 (/U0: code page 437)";
  gHelpLines.slot[7] = "  /Chost:port - Connect to the BBS's socket (ie: /C127.0.0.1:2000)";
}

void HelpLineSet(int slot, const std::string& text) {
  if (slot >= 10 && slot <= 15) gHelpLines.slot[slot] = CutText(text, 75);
}

void ParseCommandLine() {
  DoorSession& s = gDoorSession;
  s.LogonMode = LogonMode::DropFile;
  s.ConnectToBbs = false;
  s.BbsAddress.clear();
  for (int i = 1; i <= ParamCount(); ++i) {
    std::string w = UpperText(ParamStr(i));
    if (w.size() < 2 || w[0] != '/') continue;
    std::string arg = w.substr(2);
    switch (w[1]) {
      case 'L': s.LogonMode = LogonMode::Local; break;
      case 'S': s.LogonMode = LogonMode::Sysop; break;
      case 'M':
      case 'E': s.LogonMode = LogonMode::Maintenance; break;
      case 'P':
        s.DropFilePath = arg;
        s.DropFilePathAsWritten = ParamStr(i).substr(2);
        if (s.DropFilePath.empty() || s.DropFilePath.back() != '\\') s.DropFilePath += '\\';
        s.DropFilePath = CutText(s.DropFilePath, 60);
        break;
      case 'N': {
        // The whole argument is the number, however many digits it has; the node is its low 8 bits.
        if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos) break;
        unsigned node = 0;
        for (char c : arg) node = (node * 10 + static_cast<unsigned>(c - '0')) & 0xFF;
        s.NodeNumber = static_cast<uint8_t>(node);
        break;
      }
      case 'B': s.LockedBaud = KitNumber(arg); break;
      case 'U': s.Utf8 = arg != "0"; break; // /U: this caller's terminal speaks UTF-8; /U0: code page 437
      case 'C':                             // read when the line is opened
        s.ConnectToBbs = true;
        s.BbsAddress = ParamStr(i).substr(2);
        break;
      default: break;
    }
  }
  // A local session asked for as maintenance or sysop logon is that BBS type.
  if (s.BbsType == BbsType::Local) {
    if (s.LogonMode == LogonMode::Maintenance) s.BbsType = BbsType::Maint;
    if (s.LogonMode == LogonMode::Sysop) s.BbsType = BbsType::Sysop;
  }
}

void ShowHelpBox() {
  ConClrScr();
  ConWriteLn("");
  WriteBox(" Oakhollow Command Line Help Info ");
  ConWriteLn("");
  for (const std::string& line : gHelpLines.slot)
    if (!line.empty()) ConWriteLn(line);
  ProgramEnd(0);
}
