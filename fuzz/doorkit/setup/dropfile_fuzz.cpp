// The drop-file readers. The input's first line is the configuration's BBSTYPE (RBBS and QUICK read
// DORINFO1.DEF, RA110 the same with COLOR1, WWIV CHAIN.TXT, DOORSYS DOOR.SYS, RA200 its RemoteAccess form, SPITFIRE
// SFDOORS.DAT, DOOR32 DOOR32.SYS); the rest is the drop file. Then the time left and the status bar, which show
// what was read.
#include "doorkit/io/time.h"
#include "doorkit/session/session.h"
#include "doorkit/setup/dropfile.h"
#include "support/harness.h"

namespace {

struct DropType {
  std::string_view name;
  BbsType type;
  const char* file;
};
constexpr DropType kTypes[] = {
    {"RBBS", BbsType::Rbbs, "DORINFO1.DEF"},        {"QUICK", BbsType::Rbbs, "DORINFO1.DEF"},
    {"RA110", BbsType::Ra110, "DORINFO1.DEF"},      {"WWIV", BbsType::Wwiv, "chain.txt"},
    {"DOORSYS", BbsType::DoorSys, "DOOR.SYS"},      {"RA200", BbsType::Ra200, "DOOR.SYS"},
    {"SPITFIRE", BbsType::Spitfire, "SFDOORS.DAT"}, {"DOOR32", BbsType::Door32, "DOOR32.SYS"}};

} // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  std::string_view input = FuzzBytes(data, size);
  size_t end = input.find('\n');
  if (end == std::string_view::npos) return 0;
  std::string_view name = input.substr(0, end);
  if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
  const DropType* type = nullptr;
  for (const DropType& t : kTypes)
    if (t.name == name) type = &t;
  if (!type) return 0;

  FuzzReset();
  DoorSession& s = gDoorSession;
  s.BbsType = type->type;
  s.Color1 = type->type == BbsType::Ra110;
  s.StartHour = 10; // the fake clock's start
  FuzzWriteFile(type->file, input.substr(end + 1));
  if (!FuzzRun(ReadDropFile)) return 0;
  (void)DoorTimeLeft();
  FuzzRun(DoorStatusUpdate);
  return 0;
}
