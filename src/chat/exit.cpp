// ChatExit: works out why the program ends, takes the caller out of the chat and says goodbye; a run-time
// failure is appended to the node's error report instead and the program ends with exit code 9.
#include "chat/exit.h"

#include "chat/messages.h"
#include "chat/settings.h"
#include "chat/startup.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/time.h"
#include "doorkit/screen/text.h"
#include "doorkit/screen/video.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/startup.h"
#include "exchange/heartbeat.h"
#include "exchange/online_table.h"
#include "language/language.h"
#include "pc/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "sysop/log.h"

const char* const kReportContact = "    the Natter developers, through the project's issue tracker (see its README)";

namespace {

void Farewell(LanguageLineId line, bool endLastLine = true) {
  DoorWriteLn("");
  DoorWriteLn("");
  DoorWriteLn("");
  DoorSetColor(12, 0);
  DoorWrite(LanguageLine(line));
  DoorSetFore(14);
  DoorWrite(kProgramName);
  DoorSetFore(12);
  DoorWrite(", " + LanguageLine(kLineFarewellBackTo));
  DoorSetFore(13);
  DoorWrite(gDoorSession.BbsName);
  DoorSetFore(12);
  DoorWriteLn(LanguageLine(kLineFarewellWeGo));
  DoorSetFore(7);
  if (endLastLine)
    DoorWriteLn(" ");
  else
    DoorWrite(" ");
}

void CarrierFarewell() {
  ConWriteLn("");
  ConWriteLn("");
  LocalTextColor(12);
  LocalTextBackground(0);
  ConWrite("User dropped carrier in ");
  LocalTextColor(14);
  ConWrite(kProgramName);
  LocalTextColor(12);
  ConWrite(", Back to ");
  LocalTextColor(13);
  ConWrite(gDoorSession.BbsName);
  LocalTextColor(12);
  ConWriteLn(" we go!");
  LocalTextColor(7);
  ConWrite(" ");
}

void WriteReportLine(DosFile& f, const std::string& line) {
  std::string record = line + "\r\n";
  uint32_t put = 0;
  FileWrite(f, record.data(), static_cast<uint32_t>(record.size()), &put);
}

// The report: appended to program base + node + ".err" (with its header when the file is new) and shown locally.
void ErrorReport() {
  std::string when = "Error occured at " + TimeText() + " on " + DateText();
  std::string code = "         Code = " + std::to_string(gRunFailure.code);
  std::string where = "      Address = " + gRunFailure.operation;
  AppendErrorReport({when + ", Node " + std::to_string(gDoorSession.NodeNumber), code, where});
  ConWriteLn(" ");
  ConWriteLn(when);
  ConWriteLn(code);
  ConWriteLn(where);
  gRunFailure = RunFailure{};
  ProgramEnd(9);
}

} // namespace

void AppendErrorReport(const std::vector<std::string>& lines) {
  std::string name = ErrorReportFile();
  DosFile f;
  bool existed = FileExists(name);
  int rc = existed ? FileOpen(f, name, kModeDenyNone) : FileCreate(f, name, kModeDenyNone);
  if (rc != kDosOk) return;
  uint64_t size = 0;
  FileSize(f, &size);
  FileSeek(f, size);
  if (!existed) {
    WriteReportLine(f, std::string("    The following Errors occured in ") + kProgramName + " " + kProgramVersion);
    WriteReportLine(f, "    Please report the following errors to:");
    WriteReportLine(f, kReportContact);
    WriteReportLine(f, "    If possible, include this file with bug report");
  }
  WriteReportLine(f, " ");
  for (const std::string& line : lines) WriteReportLine(f, line);
  FileClose(f);
}

void FatalError(const std::string& message, const std::string& brief) {
  const std::string line = "ERROR: " + message;
  ConWrite("\a\a");
  ConWriteLn(brief.empty() ? line : KitFailureShown(line, "ERROR: " + brief));
  ConWrite("\a\a");
  KitNoteFailure(line);
  DoorPause(2000);
  gChatState.FatalErrorSet = true;
  ProgramEnd(0);
}

void LeaveChat() {
  if (!gChatState.ChatActive || gChatState.TakenOver) return;
  LoadOnlineTable();
  Announce(gChatState.Booted ? kBooted : kExited);
  OwnEntry() = OnlineEntry{};
  SaveOnlineTable();
  EndHeartbeat(); // the node is free: a new session of any machine may take it at once
}

void EndOnSharedFile(int code, const std::string& what, const std::string& file) {
  gChatState.SharedFileLost = true;
  RunError(code, what + " " + file);
}

namespace {

// A full disk, or a shared file that cannot be used: the caller is told before the door ends, and the entry is
// freed where the table can still be written (a save rewrites the table in place and needs no room). The departure
// goes out if the message files take it; whatever fails on the way is not reported again, the first failure is.
void LeaveAfterFileError() {
  const RunFailure failure = gRunFailure;
  gRunFailure = RunFailure{};
  // The log may well be what filled the disk; the departure matters more.
  if (failure.code == kDosDiskFull) gChatState.LoggingOn = false;
  try {
    LeaveChat();
  } catch (const ProgramExit&) {
    gRunFailure = RunFailure{};
    try {
      LoadOnlineTable();
      OwnEntry() = OnlineEntry{};
      SaveOnlineTable();
    } catch (const ProgramExit&) {}
  }
  gRunFailure = failure;
  Farewell(kLineFarewellFileError);
}

// A run-time failure goes to the activity log as well (the error report and the local screen have it in full),
// where a log that cannot take it is no second failure. A full disk leaves the log alone: it may be what filled it.
void LogRunFailure() {
  const RunFailure failure = gRunFailure;
  if (failure.code == kDosDiskFull) return;
  try {
    LogWrite("    ####Node " + std::to_string(gDoorSession.NodeNumber) + " ended by File Error " +
                 std::to_string(failure.code) + ": " + failure.operation,
             kLogWarning);
  } catch (const ProgramExit&) {}
  gRunFailure = failure;
}

constexpr const char* kDoorLogName = "natter.log";

// One CR LF line appended to a log of the door directory, under the activity log's append lock; false when the
// file cannot be opened, created or written.
bool AppendDoorLog(const std::string& name, const std::string& line) {
  DosFile f;
  int rc = FileOpen(f, name, kModeDenyNone);
  if (rc == kDosFileNotFound) rc = FileCreateNew(f, name, kModeDenyNone);
  if (rc == kDosFileExists) rc = FileOpen(f, name, kModeDenyNone);
  if (rc != kDosOk) return false;
  const std::string record = line + "\r\n";
  uint64_t size = 0;
  uint32_t put = 0;
  bool ok = FileLockWithin(f, kLogAppendLock, 1, true, 200) == kDosOk && FileSize(f, &size) == kDosOk &&
            FileSeek(f, size) == kDosOk &&
            FileWrite(f, record.data(), static_cast<uint32_t>(record.size()), &put) == kDosOk && put == record.size();
  FileClose(f);
  return ok;
}

} // namespace

// A start-up failure goes to a log as well, where the sysop of a board without a local screen looks. It may come
// before the chat has read its keys: LOG and LOGLEVEL are then read from the configuration file.
void LogStartupFailure() {
  const std::string& failure = gKitStart.Failure;
  if (failure.empty()) return;
  if (gLog.File.empty() && !gChatFiles.ConfigFile.empty() && FileExists(gChatFiles.ConfigFile)) {
    ChatConfig config;
    try {
      config = ReadChatConfig(gChatFiles.ConfigFile);
    } catch (const ProgramExit&) {
      gRunFailure = RunFailure{}; // the log is a help here, not a second failure to report
      return;
    }
    WipeText(config.Password); // only the log is wanted here
    LogSetup(config.Log, config.LogLevel);
  }
  int32_t first = ChatNumber(ParamStr(1));
  int node = first > 0 ? static_cast<uint8_t>(first) : gDoorSession.NodeNumber;
  const std::string line = "Node " + std::to_string(node) + " could not start: " + failure;
  if (!gLog.File.empty() && LogLevelPasses(kLogWarning)) {
    LogWrite("    ####" + line, kLogWarning);
    return;
  }
  // No activity log takes it (no configuration file, or no LOG in it), and standard error may well be the
  // caller's line: the door directory's natter.log gets it, dated, or the system log when that cannot be written.
  const std::string& base = gChatFiles.ProgramBase;
  const size_t slash = base.find_last_of("/\\");
  const std::string doorLog = (slash == std::string::npos ? "" : base.substr(0, slash + 1)) + kDoorLogName;
  if (!AppendDoorLog(doorLog, DateText() + " " + TimeText() + "  " + line)) ProcessWriteSyslog(line);
}

ExitReason DecideExitReason() {
  if (gRunFailure.active) return ExitReason::RunTimeError;
  if (gChatState.NormalEnd) return ExitReason::Normal;
  if (gChatState.Booted) return ExitReason::Booted;
  if (gDoorInput.CarrierDropped) return ExitReason::CarrierLost;
  // Before the kit start-up has read the caller's minutes there is no time to run out of.
  if (gDoorTime.TimeKnown && DoorTimeLeft() < 1) return ExitReason::OutOfTime;
  if (gChatState.FatalErrorSet || !gKitStart.Failure.empty()) return ExitReason::FileError;
  if (gDoorInput.InactivityTimeout) return ExitReason::Inactivity;
  return ExitReason::Normal;
}

void ChatExit() {
  switch (DecideExitReason()) {
    case ExitReason::RunTimeError:
      LogRunFailure();
      if (!gChatState.TakenOver &&
          (gChatState.SharedFileLost || (gRunFailure.code == kDosDiskFull && gChatState.ChatActive)))
        LeaveAfterFileError();
      ErrorReport();
      break;
    case ExitReason::Normal:
      LeaveChat();
      Farewell(kLineFarewellNormal);
      break;
    case ExitReason::Booted:
      LeaveChat();
      Farewell(kLineFarewellNormal, false);
      break;
    case ExitReason::CarrierLost:
      if (gChatState.TakenOver)
        LogWrite("    ####Node " + std::to_string(gDoorSession.NodeNumber) + " was taken over by a new session",
                 kLogWarning);
      else
        LogWrite("    ####User dropped carrier!", kLogWarning);
      LeaveChat();
      CarrierFarewell();
      break;
    case ExitReason::OutOfTime:
      LeaveChat();
      Farewell(kLineFarewellOutOfTime);
      break;
    case ExitReason::FileError:
      LogStartupFailure();
      LeaveChat();
      Farewell(kLineFarewellFileError);
      break;
    case ExitReason::Inactivity:
      Farewell(kLineFarewellInactivity);
      LeaveChat();
      break;
  }
}
