// How a failing assertion prints the session's BBS type and logon mode: the number with its name, rather than the
// raw bytes GoogleTest shows for an enum class.
#pragma once

#include <ostream>

#include "doorkit/session/session.h"

inline void PrintTo(BbsType type, std::ostream* os) {
  *os << static_cast<int>(BbsTypeNumber(type)) << " (" << BbsTypeName(type) << ")";
}

inline void PrintTo(LogonMode mode, std::ostream* os) {
  static const char* const kNames[] = {"Sysop", "Local", "Maintenance", "DropFile"};
  const auto n = static_cast<unsigned>(mode);
  *os << n << " (" << (n < 4 ? kNames[n] : "?") << ")";
}
