// Tables (the chat's rooms) and their passwords: choosing one on entry, /R to move, closed tables.
#pragma once

#include <cstdint>
#include <string>

#include "chat/chat_line.h"

void ChooseTable();
void ChangeTable(const ChatLine& line);
bool CheckTablePassword(std::string& found, std::string& typed, uint8_t oldTable, uint8_t newTable);
// A table number as typed: 1..255, or 0 when it is not one.
uint8_t TableNumberOf(const std::string& text);
