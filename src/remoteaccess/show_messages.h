// Showing the RemoteAccess online messages left for this node's caller inside the chat, where RemoteAccess itself
// cannot show them.
#pragma once

#include <string>

// Takes the text out of the own node's NODEn.RA and shows it, then the input prompt again; nothing at all when the
// file is missing, empty or held by another node. The cursor is expected right after the prompt character.
void ShowRaMessages();
// Shows a RemoteAccess text line by line, with its control codes carried out or removed.
void ShowRaText(const std::string& text);
