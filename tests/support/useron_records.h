// USERON.BBS records for tests, built byte by byte at the offsets of RemoteAccess's layout.
#pragma once

#include <cstdint>
#include <string>

// One 214-byte record: name at 0, handle at 36, location at 75, activity at 101, attributes at 102, the custom
// activity text at 103; the bytes the chat does not read (72..74 and the tail) hold junk.
std::string UseronRecordBytes(const std::string& name, const std::string& handle, const std::string& location,
                              uint8_t activity, uint8_t attributes, const std::string& custom = "");
// A record of a node RemoteAccess lists nobody on.
std::string EmptyUseronRecord();
