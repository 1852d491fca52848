// The control ports: joysticks, keysets and the 1351 mouse. A change goes
// into a pending copy; the alarm "Joystick" makes it live 0 to 16383 cycles
// later.
#pragma once

#include <cstdint>

#include "core/types.h"

struct snapshot;

// Bits of a port byte, 1 = active.
constexpr uint8_t JOYSTICK_UP = 0x01;
constexpr uint8_t JOYSTICK_DOWN = 0x02;
constexpr uint8_t JOYSTICK_LEFT = 0x04;
constexpr uint8_t JOYSTICK_RIGHT = 0x08;
constexpr uint8_t JOYSTICK_FIRE = 0x10;

// Index 1 is control port 1, 2 control port 2; 0 carries no port.
struct joystick_port_state {
    uint8_t live[3];
    uint8_t pending[3];
};

// Creates the alarm, then starts the host input layer.
void joystick_init();
// Removes the alarm and forgets ports, keysets and their assignment.
void joystick_shutdown();

void joystick_port_assign(int port, uint8_t value);
// Clears the opposite directions first.
void joystick_port_set_bits(int port, uint8_t bits);
void joystick_port_clear_bits(int port, uint8_t mask);
// The pending byte.
uint8_t joystick_port_get(int port);
// The live byte, as CIA1 reads it.
uint8_t joystick_port_live(int port);
// Pending := 0, then live at once; no event.
void joystick_port_clear(int port);
void joystick_clear_all();

// 1 when the key belongs to the keyset (1 or 2) and was handled.
int joystick_keyset_key_down(int code, int keyset);
int joystick_keyset_key_up(int code, int keyset);
void joystick_keyset_release_all();
// Key number 0-9 of a keyset; -1 unassigns.
void joystick_keyset_assign_key(int keyset, int number, int code);
int joystick_keyset_get_key(int keyset, int number);
void joystick_keyset_unassign_all();
// The host input layer's assignment of keyset 1 or 2 to a port (1 or 2);
// port 0 takes the keyset off. No keyset feeds a port before it.
void joystick_keyset_set_port(int keyset, int port);

// Event type 3: the 3-byte live array.
void joystick_event_playback(CLOCK offset, const void *data);

// The "JOYSTICK" module: the live array.
int joystick_snapshot_write(snapshot *s);
int joystick_snapshot_read(snapshot *s);

// "Mouse", "Mouseport" and their options.
int mouse_resources_init();
int mouse_cmdline_options_init();
void mouse_init();
void mouse_button_left(int pressed);
void mouse_button_right(int pressed);
// 1 while "Mouse" is on.
int mouse_is_enabled();
// POT X and POT Y of the mouse; $FF while "Mouse" is off.
uint8_t mouse_get_x();
uint8_t mouse_get_y();
