// The host mouse as the 1351 proportional mouse. The DirectInput mouse is
// held exclusive and foreground only while "Mouse" is on and an emulation
// window is active, so the host pointer is free otherwise; its motion adds
// up into the counters that give the POT values.
#include "win32/hostmouse.h"

#include <cstdint>

#include "c64/joystick.h"
#include "core/log.h"
#include "services/hostinput.h"
#include "services/hostinputmath.h"
#include "win32/hostinput.h"
#include "win32/hostkbd.h"

namespace {

std::unique_ptr<inputsource_mouse> mouse;
bool acquired;
int mouse_on;
// Signed 32-bit counters that wrap; kept unsigned so the wrap is defined.
uint32_t accumulated_x;
uint32_t accumulated_y;

constexpr BYTE pressed_bit = 0x80;

}  // namespace

void hostmouse_attach(std::unique_ptr<inputsource_mouse> device)
{
    mouse = std::move(device);
    acquired = false;
}

void hostmouse_release()
{
    if (mouse) {
        mouse->unacquire();
        mouse.reset();
    }
    acquired = false;
    accumulated_x = 0;
    accumulated_y = 0;
}

bool hostmouse_present() { return mouse != nullptr; }
bool hostmouse_acquired() { return acquired; }

void hostmouse_mode_changed()
{
    if (!mouse) {
        return;
    }
    if (mouse_on && hostinput_window_active()) {
        // DirectInput refuses a new cooperative level while the device is
        // acquired; taking the rule again must not lose the mouse.
        if (acquired) {
            mouse->unacquire();
        }
        acquired = false;
        const HWND window = hostinput_window();
        if (FAILED(mouse->set_cooperative_level(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) {
            log_print_warning(LOG_DEFAULT,
                              "Warning: couldn't set cooperation level of mice to exclusive! %i",
                              int(reinterpret_cast<intptr_t>(window)));
            mouse.reset();
            return;
        }
        mouse->acquire();
        acquired = true;
    } else if (mouse_on) {
        mouse->unacquire();
        acquired = false;
    } else {
        if (acquired) {
            mouse->unacquire();
        }
        acquired = false;
    }
}

void hostmouse_window_activated() { hostmouse_mode_changed(); }

void hostmouse_update()
{
    if (!mouse) {
        return;
    }
    inputsource_mouse_state state{};
    const HRESULT result = mouse->read(&state);
    if (result == DIERR_INPUTLOST) {
        mouse->acquire();
        return;
    }
    if (FAILED(result)) {
        return;
    }
    accumulated_x += uint32_t(state.x);
    accumulated_y += uint32_t(state.y);
    mouse_button_left((state.buttons[0] & pressed_bit) ? 1 : 0);
    mouse_button_right((state.buttons[1] & pressed_bit) ? 1 : 0);
}

int hostmouse_register_resources() { return 0; }
int hostmouse_register_options() { return 0; }
void hostmouse_init() {}

void hostmouse_set_enabled(int on)
{
    mouse_on = on;
    hostmouse_mode_changed();
}

uint8_t hostmouse_get_x() { return hostmouse_pot_x(mouse_on, int32_t(accumulated_x)); }
uint8_t hostmouse_get_y() { return hostmouse_pot_y(mouse_on, int32_t(accumulated_y)); }
