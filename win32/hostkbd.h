// The host keyboard and mouse as the window procedure feeds them.
#pragma once

#include <windows.h>

void hostkbd_key_down(WPARAM virtual_key, LPARAM key_data);
void hostkbd_key_up(WPARAM virtual_key, LPARAM key_data);
// 1 while an emulation window has the input focus.
void hostinput_set_window_active(int active);
void hostinput_set_input_window(HWND window);
void hostmouse_window_activated();
void hostmouse_update();
void hostjoy_update();
