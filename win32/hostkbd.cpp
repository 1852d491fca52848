// Least host keyboard and mouse hooks until the input module exists: keys go
// to the emulated keyboard by virtual key, the mouse and joysticks stay idle.
#include "win32/hostkbd.h"

#include "c64/keyboard.h"

namespace {
int window_active;
HWND input_window;
}  // namespace

void hostkbd_key_down(WPARAM virtual_key, LPARAM) { keyboard_host_key_down(int(virtual_key)); }
void hostkbd_key_up(WPARAM virtual_key, LPARAM) { keyboard_host_key_up(int(virtual_key)); }
void hostinput_set_window_active(int active) { window_active = active; }
void hostinput_set_input_window(HWND window) { input_window = window; }
void hostmouse_window_activated() {}
void hostmouse_update() {}
void hostjoy_update() {}
