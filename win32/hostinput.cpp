// The Windows input layer's services to the keyboard and the control ports:
// key-code texts, the keysets' ports, the host mouse's POT values and the
// status bar's joystick display. Host mouse and game controllers are not read
// yet, so the mouse counters stay at rest.
#include "services/hostinput.h"

#include <cstdlib>

#include "c64/joystick.h"
#include "services/hostinputmath.h"
#include "win32/statusbar.h"

namespace {
int mouse_on;
int32_t mouse_x, mouse_y;
uint8_t shown_joystick[3];
}  // namespace

int hostkbd_parse_key_code(const char *text) { return std::atoi(text); }
std::string hostkbd_key_code_text(int code) { return std::to_string(code); }
void hostkbd_init() {}

int hostjoy_register_settings() { return 0; }
int hostjoy_register_options() { return 0; }
void hostinput_shutdown() {}

void hostinput_init()
{
    joystick_keyset_set_port(1, 1);
    joystick_keyset_set_port(2, 2);
}

int hostmouse_register_resources() { return 0; }
int hostmouse_register_options() { return 0; }
void hostmouse_init() {}
void hostmouse_set_enabled(int on) { mouse_on = on; }
uint8_t hostmouse_get_x() { return hostmouse_pot_x(mouse_on, mouse_x); }
uint8_t hostmouse_get_y() { return hostmouse_pot_y(mouse_on, mouse_y); }

void ui_show_joystick_state(const uint8_t *joystick)
{
    if (joystick[1] == shown_joystick[1] && joystick[2] == shown_joystick[2])
        return;
    shown_joystick[1] = joystick[1];
    shown_joystick[2] = joystick[2];
    statusbar_set_joystick(joystick);
}
