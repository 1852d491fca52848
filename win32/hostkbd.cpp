// Host keys reach the emulated keyboard by their host key code (the set-1
// scan code, extended keys renumbered), so keymaps follow key positions
// whatever the host's layout. Keys that drive a joystick stop before it.
#include "win32/hostkbd.h"

#include "c64/keyboard.h"
#include "services/hostinputmath.h"
#include "win32/hostjoy.h"

namespace {
// Messages with virtual key 255 carry no key of their own.
constexpr WPARAM ignored_virtual_key = 255;
}  // namespace

void hostkbd_key_down(WPARAM virtual_key, LPARAM key_data)
{
    if (virtual_key == ignored_virtual_key) {
        return;
    }
    const int code = hostkbd_code_from_key_data(uint32_t(key_data));
    if (!hostjoy_handle_key(code, 1)) {
        keyboard_host_key_down(code);
    }
}

void hostkbd_key_up(WPARAM virtual_key, LPARAM key_data)
{
    if (virtual_key == ignored_virtual_key) {
        return;
    }
    const int code = hostkbd_code_from_key_data(uint32_t(key_data));
    if (!hostjoy_handle_key(code, 0)) {
        keyboard_host_key_up(code);
    }
}
