// natter --link <file.CTL>: the BBS's link process, one connection per linked table to its IRC channel. Lines of a
// linked table reach the channel through the table's outbox; the channel's lines reach the callers at the table as
// records in their message files, as any other line does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/messages.h"

// Exit codes: stopped (SIGTERM, SIGINT), a failure while it ran or at its start (another link holds a table, the
// semaphore directory is missing), the command line or the configuration is wrong.
constexpr int kLinkExitStopped = 0, kLinkExitFailed = 1, kLinkExitUsage = 2;

// The command line asks for the link process: its first word is --link.
bool LinkRequested();
// The whole link process, from the command line to the exit code.
int LinkMain();

// What a channel's line (UTF-8 with IRC codes, already converted to BBS text) becomes at the table: records of
// kind kind from sender, in colour, the text split at words to fit a record, each batch at most four records.
std::vector<std::vector<NodeMessage>> LinkBatches(uint8_t kind, const std::string& sender, uint8_t colour,
                                                  const std::string& bbsText);
