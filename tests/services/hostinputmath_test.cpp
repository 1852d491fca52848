/*
 * Checks the arithmetic that turns host input into emulated input: key messages into key codes and
 * names, key codes and axis positions into joystick direction bits, clock values into autofire,
 * and mouse travel into POT values. The functions take plain numbers, so tables of inputs and
 * results stand in for real devices. The codes link two groups: those produced from key messages
 * are the ones the keypad and key set lookups accept.
 */
#include "services/hostinputmath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Packs a key the way Windows passes it in a key message: repeat count in the low bits, scan code
// from bit 16, extended flag in bit 24. Scan 72 with the flag gives 0x01480001.
uint32_t key_data(unsigned int scan, bool extended)
{
    return (scan << 16) | (extended ? 1u << 24 : 0) | 1;  // repeat count 1
}

// The extended flag separates keys that share a scan code: 72 is Numpad 8 without it and Up, code
// 90, with it. Num Lock keeps 69 although its message carries the flag.
TEST(HostKeyCodes, ScanCodeAndExtendedTable)
{
    struct row {
        unsigned int scan;
        bool extended;
        int code;
        const char *name;
    };
    const row rows[] = {
        {1, false, 1, "Esc"},
        {72, false, 72, "Numpad 8"},
        {72, true, 90, "Up"},
        {80, true, 95, "Down"},
        {75, true, 92, "Left"},
        {77, true, 93, "Right"},
        {28, true, 99, "Numpad Enter"},
        {29, true, 100, "Right Ctrl"},
        {53, true, 103, "Numpad /"},
        {69, true, 69, "Num Lock"},
        {92, true, 107, "Right Win95"},
        {56, true, 0, "None"},  // extended Right Alt has no code of its own
        {43, false, 43, "\\"},
        {88, false, 88, "F12"},
    };
    for (const row &r : rows) {
        const int code = hostkbd_code_from_key_data(key_data(r.scan, r.extended));
        EXPECT_EQ(code, r.code) << r.scan << (r.extended ? " extended" : "");
        EXPECT_STREQ(hostkbd_key_name(code), r.name) << code;
    }
}

// A code without a known key, such as 85, is named by its number, so each code below the count has
// some text. Codes outside the range give an empty string and not a null pointer.
TEST(HostKeyCodes, NamesCoverEveryCodeAndNothingElse)
{
    EXPECT_STREQ(hostkbd_key_name(0), "None");
    EXPECT_STREQ(hostkbd_key_name(85), "85");
    EXPECT_STREQ(hostkbd_key_name(107), "Right Win95");
    for (int code = 0; code < hostkbd_code_count; code++) {
        EXPECT_NE(std::string(hostkbd_key_name(code)), "") << code;
    }
    EXPECT_STREQ(hostkbd_key_name(108), "");
    EXPECT_STREQ(hostkbd_key_name(-1), "");
}

// Diagonals set two bits at once. Code 76 counts as down just like 80, and 100, the right Ctrl
// key, fires as well as 82.
TEST(HostJoystickKeys, Keypad)
{
    struct row {
        int code;
        uint8_t bits;
    };
    const row rows[] = {
        {71, hostjoy_up | hostjoy_left},
        {72, hostjoy_up},
        {73, hostjoy_up | hostjoy_right},
        {75, hostjoy_left},
        {76, hostjoy_down},
        {80, hostjoy_down},
        {77, hostjoy_right},
        {79, hostjoy_down | hostjoy_left},
        {81, hostjoy_down | hostjoy_right},
        {82, hostjoy_fire},
        {100, hostjoy_fire},
        {90, 0},  // the cursor keys are not the keypad
        {0, 0},
    };
    for (const row &r : rows) {
        EXPECT_EQ(hostjoy_keypad_bits(r.code), r.bits) << r.code;
    }
}

// The position in the array decides the direction, and the search stops at the first equal key.
// Key 30 is in slots 7 and 8, so it gives left and no fire bit.
TEST(HostJoystickKeys, KeySetFirstMatchWins)
{
    // NorthWest .. Fire; West and Fire share a key, the earlier one wins.
    const int keys[hostjoy_keyset_keys] = {16, 17, 18, 32, 46, 45, 44, 30, 30};
    EXPECT_EQ(hostjoy_keyset_bits(keys, 16), hostjoy_up | hostjoy_left);
    EXPECT_EQ(hostjoy_keyset_bits(keys, 32), hostjoy_right);
    EXPECT_EQ(hostjoy_keyset_bits(keys, 46), hostjoy_down | hostjoy_right);
    EXPECT_EQ(hostjoy_keyset_bits(keys, 30), hostjoy_left);
    EXPECT_EQ(hostjoy_keyset_bits(keys, 57), 0);
    // All slots are 0 here, so a key that is pressed matches none of them.
    const int unset[hostjoy_keyset_keys] = {};
    EXPECT_EQ(hostjoy_keyset_bits(unset, 57), 0);
}

// Both limits belong to the active side. For 0..65535 a quarter is 16383 after integer division,
// and the upper limit is three of those, 49149; one step inside either, 16384 or 49148, is
// neutral. The range from -1000 to 1000 shows that the limits are measured from the minimum and
// not from zero.
TEST(HostJoystickAxes, QuarterThresholds)
{
    struct row {
        long x, y;
        long min, max;
        uint8_t bits;
    };
    const row rows[] = {
        {32767, 32767, 0, 65535, 0},
        {16383, 16383, 0, 65535, hostjoy_left | hostjoy_up},  // exactly a quarter
        {16384, 16384, 0, 65535, 0},
        {49149, 49149, 0, 65535, hostjoy_right | hostjoy_down},  // three quarters
        {49148, 0, 0, 65535, hostjoy_up},
        {-1000, 1000, -1000, 1000, hostjoy_left | hostjoy_down},
        {0, 0, -1000, 1000, 0},
    };
    for (const row &r : rows) {
        EXPECT_EQ(hostjoy_axis_bits(r.x, r.min, r.max, r.y, r.min, r.max), r.bits)
            << r.x << "," << r.y << " in " << r.min << ".." << r.max;
    }
}

// The clock is divided by 4096, and the fire state flips each time the quotient passes a multiple
// of 16: 65536 gives 16 and fires, 131072 gives 32 and releases, 196608 gives 48 and fires again.
TEST(HostJoystickAutofire, SpeedSixteenTogglesEvery65536Cycles)
{
    const long long divisor = hostjoy_autofire_divisor(false, 0, 0, 0, 16);
    EXPECT_EQ(divisor, 16 * 256);
    struct row {
        uint64_t clock;
        bool fire;
    };
    const row rows[] = {
        {0, false}, {65535, false}, {65536, true}, {131071, true}, {131072, false}, {196608, true},
    };
    for (const row &r : rows) {
        EXPECT_EQ(hostjoy_autofire_fire(r.clock, divisor), r.fire) << r.clock;
    }
}

// A usable axis overrides the speed: position 32768 of 65535 gives 4096 + 1 = 4097, where speed 16
// would give 4096. The added 1 keeps position 0 from producing a zero divisor. Otherwise the
// divisor is the clamped speed times 256.
TEST(HostJoystickAutofire, Divisors)
{
    struct row {
        bool axis_read;
        long position, min, max;
        int speed;
        long long divisor;
    };
    const row rows[] = {
        {true, 32768, 0, 65535, 16, (32768LL * 8192) / 65535 + 1},
        {true, 0, 0, 65535, 16, 1},
        {false, 32768, 0, 65535, 4, 4 * 256},
        {true, 5, 10, 10, 8, 8 * 256},       // empty range: the speed key, no division by zero
        {true, 5, 10, 3, 8, 8 * 256},        // inverted range
        {true, -1000, -1000, 1000, 2, 512},  // no positive step from the axis
        {false, 0, 0, 0, 0, 256},            // speeds clamp to 1..32
        {false, 0, 0, 0, 100, 32 * 256},
    };
    for (const row &r : rows) {
        EXPECT_EQ(hostjoy_autofire_divisor(r.axis_read, r.position, r.min, r.max, r.speed),
                  r.divisor)
            << r.position << " in " << r.min << ".." << r.max << " speed " << r.speed;
    }
}

// Zero and negative speeds become 1, so the divisor made from them cannot be zero.
TEST(HostJoystickAutofire, SpeedClamp)
{
    const int cases[][2] = {{0, 1}, {-5, 1}, {1, 1}, {16, 16}, {32, 32}, {33, 32}, {100, 32}};
    for (const auto &c : cases) {
        EXPECT_EQ(hostjoy_clamp_speed(c[0]), c[1]) << c[0];
    }
}

// With a first argument of 0 both axes read 255, whatever was accumulated. Otherwise X is half the
// travel masked with 0x7E, and Y is 0x7E minus that: 4 gives 2 and 0x7C, while 256 halves to 128
// and wraps to 0.
TEST(HostMouse, PotValues)
{
    EXPECT_EQ(hostmouse_pot_x(0, 1234), 255);
    EXPECT_EQ(hostmouse_pot_y(0, 1234), 255);
    struct row {
        int32_t accumulated;
        uint8_t x, y;
    };
    const row rows[] = {
        {0, 0x00, 0x7E},   {2, 0x00, 0x7E},    // bit 0 of the POT value is never set
        {4, 0x02, 0x7C},                       // right raises X; down lowers Y
        {254, 0x7E, 0x00}, {256, 0x00, 0x7E},  // wraps within 0..126
        {-4, 0x7E, 0x00},
    };
    for (const row &r : rows) {
        EXPECT_EQ(hostmouse_pot_x(1, r.accumulated), r.x) << r.accumulated;
        EXPECT_EQ(hostmouse_pot_y(1, r.accumulated), r.y) << r.accumulated;
    }
}

}  // namespace
