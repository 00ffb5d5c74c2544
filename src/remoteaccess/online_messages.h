// RemoteAccess's online-message files NODEn.RA in the semaphore directory: text waiting to be shown to the caller
// on node n, in RemoteAccess's control codes. The chat writes private messages and forced entries into them and
// takes the own node's text out to show it.
#pragma once

#include <string>

// Control codes of the texts, as far as the chat writes or reads them.
constexpr char kRaWaitKey = 1;      // Ctrl-A: wait for a key
constexpr char kRaCode = 6;         // Ctrl-F + one character
constexpr char kRaBell = 7;         // Ctrl-G
constexpr char kRaBackspace = 8;    // Ctrl-H
constexpr char kRaTab = 9;          // Ctrl-I
constexpr char kRaLineFeed = 10;    // Ctrl-J
constexpr char kRaDisplay = 11;     // Ctrl-K + one character (and more for colours and texts)
constexpr char kRaClearScreen = 12; // Ctrl-L
constexpr char kRaReturn = 13;      // Ctrl-M
constexpr char kRaPause = 23;       // Ctrl-W: one second
constexpr char kRaCommand = 24;     // Ctrl-X, a command line, "|"
constexpr char kRaEndOfText = 26;   // Ctrl-Z: nothing after it counts
constexpr char kRaCommandEnd = '|';

// Semaphore path + "node" + n + ".ra".
std::string RaMessageFile(int node);

// The text of a private message from the sender's node and chat name to a caller outside the chat: a header naming
// both, the lines that are not empty (the first without its /P command), and "Press ENTER" with a wait for a key.
std::string PrivateMessageText(int senderNode, const std::string& senderName, const std::string lines[4]);
// The text that makes RemoteAccess on another node start this program for its caller, and then tells the caller
// to drop in again.
std::string ForcedEntryText();

// Adds text to node n's file after the text it holds (before a Ctrl-Z, whatever followed it being ignored), so a
// message RemoteAccess has not shown yet is kept; written under the file's lock, in one write. The file is created
// when missing; a failure to create or write it ends the program through the run-time failure path.
void AppendRaText(int node, const std::string& text);
// Takes the text out of node n's file under the file's lock, so that text added meanwhile is either taken or
// stays: the text up to a Ctrl-Z, or the first whole lines of a long file (the rest moves to the front for the next
// time). False, with nothing taken, when the file is missing, empty or held by another node.
bool TakeRaText(int node, std::string* text);
