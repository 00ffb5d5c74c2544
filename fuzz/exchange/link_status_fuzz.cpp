// The IRC link's status file as /W reads it, whatever a process with the semaphore directory wrote there: a text
// that decodes encodes to one that decodes to the same status, with no line end inside a field.
#include "exchange/link_files.h"
#include "support/harness.h"

int FuzzOneInput(const uint8_t* data, size_t size) {
  LinkStatus s;
  if (!DecodeLinkStatus(std::string_view(reinterpret_cast<const char*>(data), size), &s)) return 0;
  FUZZ_CHECK(s.OnChannel >= 0, "a count below zero");
  const std::string text = EncodeLinkStatus(s);
  LinkStatus back;
  FUZZ_CHECK(DecodeLinkStatus(text, &back), "an encoded status does not decode");
  FUZZ_CHECK(EncodeLinkStatus(back) == text, "a status does not come back as it was encoded");
  for (const std::string& n : back.Nicks) FUZZ_CHECK(n.find('\n') == std::string::npos, "a line end in a nick");
  return 0;
}
