// The status bar below the picture of an emulation window.
#pragma once

#include <windows.h>

void statusbar_init();
void statusbar_create(HWND window);
// Height in pixels the window keeps below the picture.
int statusbar_height();
void statusbar_on_size(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int slot);
void statusbar_draw_item(WPARAM wparam, LPARAM lparam);
void ui_show_speed(float speed, float frame_rate, int warp);
