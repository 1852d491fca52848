// Until the control ports exist: nothing is connected.
#include "c64/joystick.h"

// Keeps no port, keyset or mouse state: set, clear and assign calls are dropped, so later queries
// give the same constants whatever came before. Both port reads give 0, with no bit set.
void joystick_init() {}
void joystick_port_assign(int, uint8_t) {}
void joystick_port_set_bits(int, uint8_t) {}
void joystick_port_clear_bits(int, uint8_t) {}
uint8_t joystick_port_get(int) { return 0; }
uint8_t joystick_port_live(int) { return 0; }
void joystick_port_clear(int) {}
void joystick_clear_all() {}
int joystick_keyset_key_down(int, int) { return 0; }
int joystick_keyset_key_up(int, int) { return 0; }
void joystick_keyset_release_all() {}
void joystick_keyset_assign_key(int, int, int) {}
// Still -1 after joystick_keyset_assign_key, which stores nothing.
int joystick_keyset_get_key(int, int) { return -1; }
void joystick_keyset_unassign_all() {}
void joystick_keyset_set_port(int, int) {}
void joystick_event_playback(CLOCK, const void *) {}
// Returns 0 without touching the snapshot, so no joystick data is added to it.
int joystick_snapshot_write(snapshot *) { return 0; }
int joystick_snapshot_read(snapshot *) { return 0; }
int mouse_resources_init() { return 0; }
int mouse_cmdline_options_init() { return 0; }
void mouse_init() {}
void mouse_button_left(int) {}
void mouse_button_right(int) {}
// Both axes read $FF whatever the host mouse does.
uint8_t mouse_get_x() { return 0xFF; }
uint8_t mouse_get_y() { return 0xFF; }
