// The chat's own settings from the configuration file (the keys it reads for other rooms go to their records at
// start-up), the file names worked out at start-up, and the chat's run state (exit indicators, chat name, colour
// names); and the one reset of every state table.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* kProgramName = "Natter";
constexpr const char* kProgramVersion = "v1.2 ";

struct ChatSettings {
  uint8_t UserColor = 7;
  std::string Password; // 20
  bool NoEcho = false;
};
extern ChatSettings gChatSettings;

struct ChatFiles {
  std::string ProgramBase;
  std::string ConfigFile;
  std::string ActionsFile;
  std::string LanguageFile;
  std::string ScreenExtension = "ASC";
};
extern ChatFiles gChatFiles;

struct ChatState {
  bool ChatActive = false;
  bool NormalEnd = false;
  bool Booted = false;
  bool FatalErrorSet = false;
  bool LoggingOn = false;
  bool RaMode = false;
  bool TakenOver = false;      // a new session on this node asked for it: its entry and files are not ours any more
  bool SharedFileLost = false; // a file of the semaphore directory cannot be used: the node ends, telling its caller
  std::string CarryOver;
  uint32_t LinkLinesLost = 0; // lines of the current run that the table's IRC link could not take
  std::string ChatName;
  std::string ColourNames[8]; // 1..7, at most 9 characters each
};
extern ChatState gChatState;

// User colour c (1..7) shows the sender's name in colour c and the text in its bright form.
inline uint8_t ColourMapText(uint8_t c) { return static_cast<uint8_t>(c + 8); }

// A number as the chat reads one: signed decimal after leading blanks, 0 when it is not a whole number.
int32_t ChatNumber(const std::string& text);

// Error report file of this node: program base + node + ".err".
std::string ErrorReportFile();

// The chat's own state tables back to their start values.
void ResetChatState();
