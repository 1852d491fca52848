// The program's run modes, fixed at start-up and read by many modules.
#pragma once

// No user interface: set by "-console" (exact argument) or the option.
int main_is_console_mode();
void main_set_console_mode(int on);
// SID-player mode, set by the exact argument "-zsid".
int main_is_player_mode();
void main_set_player_mode(int on);
