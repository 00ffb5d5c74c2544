// USERON.BBS records for tests.
#include "support/useron_records.h"

namespace {

void PutText(std::string& record, size_t at, const std::string& text) {
  record[at] = static_cast<char>(text.size());
  record.replace(at + 1, text.size(), text);
}

} // namespace

std::string UseronRecordBytes(const std::string& name, const std::string& handle, const std::string& location,
                              uint8_t activity, uint8_t attributes, const std::string& custom) {
  std::string r(214, '\xEE');
  PutText(r, 0, name);
  PutText(r, 36, handle);
  PutText(r, 75, location);
  r[101] = static_cast<char>(activity);
  r[102] = static_cast<char>(attributes);
  PutText(r, 103, custom);
  return r;
}

std::string EmptyUseronRecord() { return std::string(214, '\0'); }
