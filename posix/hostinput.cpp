// The console program's input layer: no host mouse, no host joystick; the
// keysets of the keymap are assigned to the control ports as soon as the
// layer starts, so they can be driven through the key entry points.
#include "services/hostinput.h"

#include <cstdlib>

#include "c64/joystick.h"

namespace {
int mouse_on;
}

int hostkbd_parse_key_code(const char *text) { return std::atoi(text); }
std::string hostkbd_key_code_text(int code) { return std::to_string(code); }
void hostkbd_init() {}

void hostinput_init()
{
    joystick_keyset_set_port(1, 1);
    joystick_keyset_set_port(2, 2);
}

int hostmouse_register_resources() { return 0; }
int hostmouse_register_options() { return 0; }
void hostmouse_init() {}
void hostmouse_set_enabled(int on) { mouse_on = on; }
// No host mouse: the counters never move from 0.
uint8_t hostmouse_get_x() { return mouse_on ? 0x00 : 0xFF; }
uint8_t hostmouse_get_y() { return mouse_on ? 0x00 : 0xFF; }

void ui_show_joystick_state(const uint8_t *) {}
