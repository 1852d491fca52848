// Host keys reach the emulated keyboard by their host key code (the set-1
// scan code, extended keys renumbered), so keymaps follow key positions
// whatever the host's layout. The mouse and joysticks stay idle.
#include "win32/hostkbd.h"

#include "c64/keyboard.h"
#include "services/hostinputmath.h"

namespace {
int window_active;
HWND input_window;

// Messages with virtual key 255 carry no key of their own.
constexpr WPARAM ignored_virtual_key = 255;
}  // namespace

void hostkbd_key_down(WPARAM virtual_key, LPARAM key_data)
{
    if (virtual_key == ignored_virtual_key)
        return;
    keyboard_host_key_down(hostkbd_code_from_key_data(uint32_t(key_data)));
}

void hostkbd_key_up(WPARAM virtual_key, LPARAM key_data)
{
    if (virtual_key == ignored_virtual_key)
        return;
    keyboard_host_key_up(hostkbd_code_from_key_data(uint32_t(key_data)));
}

void hostinput_set_window_active(int active) { window_active = active; }
void hostinput_set_input_window(HWND window) { input_window = window; }
void hostmouse_window_activated() {}
void hostmouse_update() {}
void hostjoy_update() {}
