// Window-system-independent arithmetic of the host input layer: host key
// codes from key-message data, the key names, keypad and key-set joystick
// directions, controller axis thresholds, autofire timing and the mouse's
// POT values. The Windows input layer calls these; the native build tests them.
#pragma once

#include <cstdint>

// Joystick port bits as the emulated port reads them.
constexpr uint8_t hostjoy_up = 1;
constexpr uint8_t hostjoy_down = 2;
constexpr uint8_t hostjoy_left = 4;
constexpr uint8_t hostjoy_right = 8;
constexpr uint8_t hostjoy_fire = 16;

// Host key codes 0-107 (the set-1 scan code; extended keys renumbered).
constexpr int hostkbd_code_count = 108;

// The host key code of a key message's data: the scan code of bits 16-23,
// or, with the extended bit 24, its own code (0 for extended keys without one).
int hostkbd_code_from_key_data(uint32_t key_data);
// The key's name; "" for a code outside 0-107.
const char *hostkbd_key_name(int code);

// The direction and fire bits of a numeric-keypad key; 0 for other keys.
uint8_t hostjoy_keypad_bits(int code);

// The nine keys of a key set, in the order NorthWest, North, NorthEast, East,
// SouthEast, South, SouthWest, West, Fire.
constexpr int hostjoy_keyset_keys = 9;
// The bits of the first of the key set's keys that matches; 0 for none.
uint8_t hostjoy_keyset_bits(const int *keys, int code);

// Left/right and up/down from an axis position: the outer quarters of each
// axis range count as a direction.
uint8_t hostjoy_axis_bits(long x, long x_min, long x_max, long y, long y_min, long y_max);

// Cycles per autofire step: from the autofire axis position when the axis is
// read and its range is usable, else from the speed key (1-32).
long long hostjoy_autofire_divisor(bool axis_read, long position, long axis_min, long axis_max,
                                   int speed);
// Fire alternates every 16 divisors of main CPU cycles.
bool hostjoy_autofire_fire(uint64_t clock, long long divisor);
// "JoyAutofire<n>Speed" limits.
int hostjoy_clamp_speed(int speed);

// POT X and POT Y of the 1351 from the accumulated host mouse motion; 255
// while the mouse emulation is off.
uint8_t hostmouse_pot_x(int mouse_on, int32_t accumulated_x);
uint8_t hostmouse_pot_y(int mouse_on, int32_t accumulated_y);
