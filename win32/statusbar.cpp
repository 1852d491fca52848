// Least status bar until the status-bar module exists: no bar, so the window
// keeps no room below the picture.
#include "win32/statusbar.h"

void statusbar_init() {}
void statusbar_create(HWND) {}
int statusbar_height() { return 0; }
void statusbar_on_size(HWND, UINT, WPARAM, LPARAM, int) {}
void statusbar_draw_item(WPARAM, LPARAM) {}
void ui_show_speed(float, float, int) {}
