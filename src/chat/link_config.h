// The IRC link's keys in a configuration file: each IRCTABLE line starts the keys of one table's link, up to the
// next IRCTABLE. The file's SEMAPHORE, TOTNODES, LOG and LOGLEVEL are read as a node reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One table's link, as configured.
struct LinkTableConfig {
  uint8_t Table = 0;
  std::string Host;
  uint16_t Port = 0; // 0 until read: 6697 over TLS, 6667 without
  bool Tls = false;
  std::string Channel, ChannelKey;
  std::string Nick;
  std::string Tag; // the BBS's short name after a caller's: <Name@TAG>
  std::string ServerPassword;
  std::string SaslAccount, SaslPassword;
  std::string CaFile;
  bool Insecure = false;  // no certificate check
  bool Quiet = false;     // no joins and parts either way
  uint8_t Colour = 6;     // the colour of IRC names at the table, 1..7
  uint32_t PaceMs = 2000; // after a burst of five, one line to the channel this often
  std::vector<std::string> Peers;
};

struct LinkConfig {
  std::string Semaphore; // as written
  uint8_t TotNodes = 0;
  std::string Log;
  uint8_t LogLevel = 0;
  std::vector<LinkTableConfig> Tables;
};

// The longest tag: "Name@TAG" fits the 34 characters of a sender's name with a chat name of 25.
constexpr size_t kLinkTagMax = 8;

// Reads the file's link keys. False with *error ("line 7: IRCCOLOUR must be 1 to 7") when a key is unknown, a value
// is wrong, or a link lacks its server, channel or nick; an unreadable file is a run-time failure. Keys of the door
// and the chat are left to them; SEMAPHORE and the others above are read as the chat reads them.
bool ReadLinkConfig(const std::string& fileName, LinkConfig* config, std::string* error);
