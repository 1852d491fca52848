// The player window of SID-player mode: the player information lines.
#include "services/c64ui.h"
#include "services/zsidui.h"

void c64ui_player_window_init() { zsidui_init(); }

void c64ui_player_window_close() { zsidui_close(); }

void c64ui_display_play_time(int seconds) { zsidui_show_play_time(seconds); }
