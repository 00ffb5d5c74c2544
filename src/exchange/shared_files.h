// What the shared-file layer knows of the set-up: where the shared files are, how many nodes take part and which
// node this is. The chat fills it once at start-up; nothing in this layer reads the chat's own settings.
#pragma once

#include <cstdint>
#include <string>

// The shared files are named after this fixed base, whatever the program's own base name is.
constexpr const char* kSharedFileBase = "Natter";

struct ExchangeSettings {
  std::string Semaphore;  // the shared directory, ending in "\" (or empty: the current directory)
  std::string OnlineFile; // Semaphore + "Natter.onl"
  uint8_t TotNodes = 0;   // the highest node number taking part
  uint8_t OwnNode = 1;
  std::string Machine; // this machine's id (MachineId), as a heartbeat record holds it
};
extern ExchangeSettings gExchange;

// Fills the record (the machine's id too); semaphore ends in "\" (or is empty).
void ExchangeSetup(const std::string& semaphore, uint8_t totNodes, uint8_t ownNode);
// Node message file of a node: semaphore path + "Natter." + node.
std::string NodeMessageFile(int node);
// The socket where the sysop watches a node's headless console: semaphore path + "Natter" + node + ".con".
std::string ConsoleSocketFile(int node);

// What this layer does while it waits for other nodes, handed in by the chat: KeyCheck is one turn of the door's
// carrier and key check (a lost carrier ends the program there), TimeCheck ends the program when the caller's time
// is up. Without them the waits only wait: this layer draws nothing and ends nothing of its own accord.
struct ExchangeWaitHooks {
  void (*KeyCheck)() = nullptr;
  void (*TimeCheck)() = nullptr;
};
extern ExchangeWaitHooks gExchangeWait;
void ExchangeKeyCheck(); // the hook, when there is one
void ExchangeTimeCheck();

// The record, the wait hooks, the in-memory online table, the liveness token and the message files kept open,
// back to their start.
void ResetExchangeState();
