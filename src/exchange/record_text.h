// Length-prefixed texts in fixed-width record fields: one length byte, then the characters, zeros after them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

inline void PutRecordText(uint8_t* field, const std::string& text, size_t max) {
  size_t n = text.size() < max ? text.size() : max;
  std::memset(field, 0, max + 1);
  field[0] = static_cast<uint8_t>(n);
  std::memcpy(field + 1, text.data(), n);
}

// A length byte above the field's width counts as the width.
inline std::string GetRecordText(const uint8_t* field, size_t max) {
  size_t n = field[0] < max ? field[0] : max;
  return std::string(reinterpret_cast<const char*>(field + 1), n);
}
