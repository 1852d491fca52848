// Until the machine's menus exist: nothing is shown.
#include "services/c64ui.h"

void c64ui_init() {}
void c64ui_shutdown() {}
void c64ui_player_window_init() {}
void c64ui_player_window_close() {}
void c64ui_display_play_time(int) {}
