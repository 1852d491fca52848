// What the keyboard and the control ports call of the host input layer:
// key-code text of keymap files, the host mouse and the status bar's
// joystick display.
#pragma once

#include <cstdint>
#include <string>

// The host key code written in a keymap file (decimal, no validation).
int hostkbd_parse_key_code(const char *text);
// The decimal text of a host key code.
std::string hostkbd_key_code_text(int code);
void hostkbd_init();

// Starts the host input devices once; once they are up, keyset 1 feeds
// control port 1 and keyset 2 control port 2.
void hostinput_init();

int hostmouse_register_resources();
int hostmouse_register_options();
void hostmouse_init();
// "Mouse" changed: take (on) or release (off) the host mouse.
void hostmouse_set_enabled(int on);
// POT X and POT Y from the host mouse's counters; $FF while off.
uint8_t hostmouse_get_x();
uint8_t hostmouse_get_y();

// Shows ports 1 and 2 (bytes 1 and 2) when either changed since the last call.
void ui_show_joystick_state(const uint8_t *joystick);
