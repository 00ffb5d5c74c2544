// The table of slash commands, one record a letter, and the one lookup every caller of it goes through.
#include "chat/command_table.h"

#include "chat/commands.h"
#include "chat/names.h"
#include "chat/settings.h"
#include "chat/tables.h"
#include "doorkit/io/filedisplay.h"
#include "doorkit/screen/text.h"
#include "platform/process.h"

namespace {

// A command that reads nothing of the line.
template <void (*Command)()>
void WithoutLine(const ChatLine&) {
  Command();
}

void ShowHelpScreen(const ChatLine&) { DoorShowFile(gChatFiles.ProgramBase + "h." + gChatFiles.ScreenExtension); }

// /W, and with anything after it (/W IRC) the nicks on the table's IRC channel too.
void ShowCallersWhosOn(const ChatLine& line) {
  ShowWhosOn(false);
  const std::string& t = line.Text[0];
  ShowIrcLink(t.size() > 2 && t.find_first_not_of(' ', 2) != std::string::npos);
}

constexpr ChatCommand kChatCommands[] = {
    {'?', ShowHelpScreen, false, false},
    {'A', SendAction, false, false},
    {'C', ChooseName, false, false},
    {'D', WithoutLine<ChooseGraphics>, false, false},
    {'E', nullptr, true, false},
    {'F', ChooseColour, false, false},
    {'H', ShowHelpScreen, false, false},
    {'I', WithoutLine<ShowInformation>, false, false},
    {'O', WithoutLine<ToggleEcho>, false, false},
    {'P', SendPrivate, false, false},
    {'Q', nullptr, true, false},
    {'R', ChangeTable, false, false},
    {'S', OpenSysopMenu, false, true},
    {'T', WithoutLine<ShowTime>, false, false},
    {'W', ShowCallersWhosOn, false, false},
};

} // namespace

const ChatCommand* FindChatCommand(std::string_view text) {
  if (text.size() < 2 || text[0] != '/') return nullptr;
  const char letter = UpperChar(text[1]);
  for (const ChatCommand& c : kChatCommands)
    if (c.Letter == letter) return &c;
  return nullptr;
}

bool IsChatCommand(std::string_view line) { return FindChatCommand(line) != nullptr; }

bool EndsChat(std::string_view line) {
  const ChatCommand* c = FindChatCommand(line);
  return c != nullptr && c->EndsChat && line.size() == 2;
}

bool SecretLine(std::string_view text) {
  const ChatCommand* c = FindChatCommand(text);
  return c != nullptr && c->Secret;
}

void RunSlashCommand(ChatLine& line) {
  const ChatCommand* c = FindChatCommand(line.Text[0]);
  if (c == nullptr || c->Run == nullptr) return;
  c->Run(line);
  if (c->Secret)
    for (std::string& text : line.Text) WipeText(text);
}
