/*
 * Translates raw host input into key codes, joystick direction and fire bits, autofire timing and
 * mouse POT values. Key messages first become key codes, and the name, keypad and keyset lookups
 * then work on those codes. The functions keep no state: counters, clocks and axis ranges come in
 * as arguments, so equal input gives equal output.
 */
#include "services/hostinputmath.h"

#include <array>
#include <cstddef>

namespace {

// Indexed by the scan code of an extended key. Entries not set here stay 0, which is the code
// named "None".
constexpr std::array<uint8_t, 256> make_extended_table()
{
    std::array<uint8_t, 256> t{};
    t[28] = 99;   // Numpad Enter
    t[29] = 100;  // Right Ctrl
    t[53] = 103;  // Numpad /
    t[69] = 69;   // Num Lock
    t[71] = 89;   // Home
    t[72] = 90;   // Up
    t[73] = 91;   // PgUp
    t[75] = 92;   // Left
    t[77] = 93;   // Right
    t[79] = 94;   // End
    t[80] = 95;   // Down
    t[81] = 96;   // PgDown
    t[82] = 97;   // Ins
    t[83] = 98;   // Del
    t[91] = 106;  // Left Win95
    t[92] = 107;  // Right Win95
    return t;
}

constexpr std::array<uint8_t, 256> extended_table = make_extended_table();

// The position in the list is the key code, so an entry inserted in the middle would rename every
// key after it. The extended table's results index it too: 99 is "Numpad Enter".
constexpr std::array<const char *, hostkbd_code_count> key_names = {
    "None",        "Esc",        "1",           "2",         "3",
    "4",           "5",          "6",           "7",         "8",
    "9",           "0",          "-",           "=",         "Backspace",
    "Tab",         "Q",          "W",           "E",         "R",
    "T",           "Y",          "U",           "I",         "O",
    "P",           "{",          "}",           "Enter",     "Left Ctrl",
    "A",           "S",          "D",           "F",         "G",
    "H",           "J",          "K",           "L",         ";",
    "'",           "`",          "Left Shift",  "\\",        "Z",
    "X",           "C",          "V",           "B",         "N",
    "M",           ",",          ".",           "/",         "Right Shift",
    "Numpad *",    "Left Alt",   "Space",       "Caps Lock", "F1",
    "F2",          "F3",         "F4",          "F5",        "F6",
    "F7",          "F8",         "F9",          "F10",       "Num Lock",
    "Scroll Lock", "Numpad 7",   "Numpad 8",    "Numpad 9",  "Numpad -",
    "Numpad 4",    "Numpad 5",   "Numpad 6",    "Numpad +",  "Numpad 1",
    "Numpad 2",    "Numpad 3",   "Numpad 0",    "Numpad .",  "SysReq",
    "85",          "86",         "F11",         "F12",       "Home",
    "Up",          "PgUp",       "Left",        "Right",     "End",
    "Down",        "PgDown",     "Ins",         "Del",       "Numpad Enter",
    "Right Ctrl",  "Pause",      "PrtScr",      "Numpad /",  "Right Alt",
    "Break",       "Left Win95", "Right Win95",
};

// Parallel to a keyset's key array: the directions run clockwise from up-left, and fire comes
// last.
constexpr std::array<uint8_t, hostjoy_keyset_keys> keyset_bits = {
    hostjoy_up | hostjoy_left,
    hostjoy_up,
    hostjoy_up | hostjoy_right,
    hostjoy_right,
    hostjoy_down | hostjoy_right,
    hostjoy_down,
    hostjoy_down | hostjoy_left,
    hostjoy_left,
    hostjoy_fire,
};

// A quarter of an axis span; a negative span rounds like an arithmetic shift.
long quarter(long span)
{
    if (span < 0) {
        span += 3;
    }
    return span / 4;
}

}  // namespace

int hostkbd_code_from_key_data(uint32_t key_data)
{
    // Bits 16 to 23 hold the scan code and bit 24 marks an extended key. Both Enter keys have scan
    // code 28: 0x001C0000 yields 28, while 0x011C0000 yields 99.
    const unsigned int scan = (key_data >> 16) & 0xFF;
    if (key_data & (1u << 24)) {
        return extended_table[scan];
    }
    return int(scan);
}

const char *hostkbd_key_name(int code)
{
    // Codes outside the table get an empty string, never null; a plain scan code can be as high as
    // 255.
    if (code < 0 || code >= hostkbd_code_count) {
        return "";
    }
    return key_names[std::size_t(code)];
}

// Matches the codes of the numeric keypad, so the separate arrow keys, 90 to 95, yield 0. Fire is
// Numpad 0 or Right Ctrl.
uint8_t hostjoy_keypad_bits(int code)
{
    switch (code) {
    case 71:
        return hostjoy_up | hostjoy_left;
    case 72:
        return hostjoy_up;
    case 73:
        return hostjoy_up | hostjoy_right;
    case 75:
        return hostjoy_left;
    case 76:  // Numpad 5 pulls down too, so the keypad's centre works as a down key
    case 80:
        return hostjoy_down;
    case 77:
        return hostjoy_right;
    case 79:
        return hostjoy_down | hostjoy_left;
    case 81:
        return hostjoy_down | hostjoy_right;
    case 82:
    case 100:
        return hostjoy_fire;
    default:
        return 0;
    }
}

// The array must hold hostjoy_keyset_keys entries. If a code is assigned twice, the earlier
// position wins.
uint8_t hostjoy_keyset_bits(const int *keys, int code)
{
    for (int i = 0; i < hostjoy_keyset_keys; i++) {
        if (keys[i] == code) {
            return keyset_bits[std::size_t(i)];
        }
    }
    return 0;
}

uint8_t hostjoy_axis_bits(long x, long x_min, long x_max, long y, long y_min, long y_max)
{
    uint8_t bits = 0;
    const long qx = quarter(x_max - x_min);
    const long qy = quarter(y_max - y_min);
    // The outer quarters of the span count as pushed, limits included. For 0 to 65535 the quarter
    // is 16383, so left reaches up to 16383 and right starts at 49149.
    if (x <= x_min + qx) {
        bits |= hostjoy_left;
    }
    if (x >= x_min + 3 * qx) {
        bits |= hostjoy_right;
    }
    if (y <= y_min + qy) {
        bits |= hostjoy_up;
    }
    if (y >= y_min + 3 * qy) {
        bits |= hostjoy_down;
    }
    return bits;
}

long long hostjoy_autofire_divisor(bool axis_read, long position, long axis_min, long axis_max,
                                   int speed)
{
    // Speeds 1 to 32 give divisors from 256 to 8192, and a larger divisor means slower fire.
    const long long speed_divisor = (long long)hostjoy_clamp_speed(speed) * 256;
    // An empty or reversed range would make the division below meaningless or divide by zero, so
    // the speed setting decides.
    if (!axis_read || axis_max <= axis_min) {
        return speed_divisor;
    }
    const long long divisor = ((long long)(position + axis_min) * 8192) / (axis_max - axis_min) + 1;
    // Ranges below zero can yield no positive step; the speed key stands in.
    return divisor > 0 ? divisor : speed_divisor;
}

bool hostjoy_autofire_fire(uint64_t clock, long long divisor)
{
    // Zero would divide by zero, and a negative value would turn into a huge unsigned number.
    if (divisor < 1) {
        divisor = 1;
    }
    // Testing bit 4 of the quotient gives 16 steps released, then 16 pressed. With a divisor of
    // 256, that is 4096 clock ticks each.
    return ((clock / uint64_t(divisor)) & 16) != 0;
}

int hostjoy_clamp_speed(int speed)
{
    if (speed < 1) {
        return 1;
    }
    if (speed > 32) {
        return 32;
    }
    return speed;
}

uint8_t hostmouse_pot_x(int mouse_on, int32_t accumulated_x)
{
    if (!mouse_on) {
        return 0xFF;
    }
    // Bit 0 and bit 7 are always clear, so the value moves by 2 for every 4 counts and wraps after
    // 256: a count of 100 gives 50, and 256 gives 0.
    return uint8_t((accumulated_x >> 1) & 0x7E);
}

uint8_t hostmouse_pot_y(int mouse_on, int32_t accumulated_y)
{
    if (!mouse_on) {
        return 0xFF;
    }
    // Inverting the counter reverses the direction: a count of 0 gives 0x7E and 4 gives 0x7C.
    return uint8_t((~accumulated_y >> 1) & 0x7E);
}
