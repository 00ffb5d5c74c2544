// The caller's stay in the chat.
#pragma once

void ChatSession();
void ShowTitleBlock();
