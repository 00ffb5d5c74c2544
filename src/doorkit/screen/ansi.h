// The local ANSI interpreter: draws what an ANSI caller's terminal would show on the sysop's screen (colours,
// cursor moves, erase, save and restore) and plays ANSI music on the speaker, within kMusicBudgetMs.
#pragma once

#include <cstdint>
#include <string_view>

// The most time music may take in one text written (one chat line as a receiver shows it, or one music string):
// what lies beyond is skipped, so that a line full of long notes holds no node for longer than this.
constexpr uint32_t kMusicBudgetMs = 3000;

struct AnsiState {
  char Pending[256] = {}; // what came since the ESC, starting with "["
  uint16_t PendingLength = 0;
  bool InEscape = false;
  bool JustEscaped = false;
  bool Bold = false;
  bool BlinkOn = false;    // the foreground set last blinks; door output sets and reads the same flag
  uint16_t Foreground = 0; // the ANSI colour index last given by 30..37
  uint16_t SavedColumn = 0, SavedRow = 0;
  // Per "m" or "J" sequence.
  bool ResetSeen = false, AttributeSeen = false, ForegroundGiven = false, BackgroundGiven = false;
  // Music.
  uint16_t MusicOctave = 4;
  double MusicLength = 0.25;
  double MusicMode = 7.0 / 8.0;
  double MusicTempo = 500;
  uint32_t MusicBudgetMs = kMusicBudgetMs; // what music may still take in the text being written
  bool MusicPlaying = false;               // a music string is sounding (the wait hook runs meanwhile)
};
extern AnsiState gAnsi;

void AnsiReset();
void AnsiWrite(std::string_view text);
// Frequency of a note-table entry 0..84 (0 for anything outside).
uint16_t NoteFrequency(int entry);
