// The machine's part of the user interface: its menu commands, and the
// player window of SID-player mode.
#pragma once

void c64ui_init();
void c64ui_shutdown();
void c64ui_player_window_init();
void c64ui_player_window_close();
// The play time shown in the player window, in seconds.
void c64ui_display_play_time(int seconds);
