// Host joysticks on fed device states: the keys, the device numbering and
// its refusals, controller and multimedia joystick states reaching the
// control ports, autofire on the main clock, the keypad and the key sets.
#include "win32/hostjoy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_inputsource.h"
#include "win32/hostkbd.h"

namespace {

class HostJoy : public HostInputFixture {
protected:
    // Key message data of a key with its set-1 scan code.
    static LPARAM key_data(int scan, bool extended = false)
    {
        return LPARAM((uint32_t(scan) << 16) | (extended ? 1u << 24 : 0u));
    }
    static void press(int scan, bool extended = false)
    {
        hostkbd_key_down(0, key_data(scan, extended));
    }
    static void release(int scan, bool extended = false)
    {
        hostkbd_key_up(0, key_data(scan, extended));
    }
};

TEST_F(HostJoy, KeysAndTheirLimits)
{
    start();
    const char *zero_keys[] = {
        "JoyDevice1",         "JoyDevice2",         "JoyAutofire1Axis", "JoyAutofire2Axis",
        "JoyAutofire1Button", "JoyAutofire2Button", "KeySet1NorthWest", "KeySet1North",
        "KeySet1NorthEast",   "KeySet1East",        "KeySet1SouthEast", "KeySet1South",
        "KeySet1SouthWest",   "KeySet1West",        "KeySet1Fire",      "KeySet2NorthWest",
        "KeySet2North",       "KeySet2NorthEast",   "KeySet2East",      "KeySet2SouthEast",
        "KeySet2South",       "KeySet2SouthWest",   "KeySet2West",      "KeySet2Fire",
    };
    for (const char *name : zero_keys) {
        EXPECT_EQ(get(name), 0) << name;
    }
    EXPECT_EQ(get("JoyAutofire1Speed"), 16);
    EXPECT_EQ(get("JoyAutofire2Speed"), 16);

    struct row {
        const char *name;
        int value;
        int stored;
    };
    const row rows[] = {
        {"JoyAutofire1Speed", 0, 1},   {"JoyAutofire2Speed", 100, 32}, {"JoyAutofire1Speed", 7, 7},
        {"JoyAutofire1Speed", -5, 1},  {"JoyAutofire1Axis", -3, 0},    {"JoyAutofire2Axis", 4, 4},
        {"JoyAutofire1Button", -1, 0}, {"JoyAutofire2Button", 3, 3},   {"KeySet1Fire", 57, 57},
        {"KeySet2West", 300, 300},     {"JoyDevice1", 3, 3},           {"JoyDevice2", 1, 1},
    };
    for (const row &r : rows) {
        set(r.name, r.value);
        EXPECT_EQ(get(r.name), r.stored) << r.name << " set to " << r.value;
    }
}

TEST_F(HostJoy, OptionsSetTheDeviceKeys)
{
    start();
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(hostjoy_register_options(), 0);
    std::string args[] = {"tavo", "-joydev1", "2", "-joydev2", "3"};
    char *argv[] = {args[0].data(), args[1].data(), args[2].data(),
                    args[3].data(), args[4].data(), nullptr};
    int argc = 5;
    EXPECT_EQ(cmdline_parse(&argc, argv), 0);
    EXPECT_EQ(get("JoyDevice1"), 2);
    EXPECT_EQ(get("JoyDevice2"), 3);
    int ambiguous = 0;
    const cmdline_option *option = cmdline_find_option("-joydev2", &ambiguous);
    ASSERT_NE(option, nullptr);
    EXPECT_STREQ(option->description, "Set input device for joystick #2");
    cmdline_free();
}

TEST_F(HostJoy, ControllerNumbersWithoutControllerAreRefused)
{
    source.attached.push_back(make_controller("Pad", 4, 1));
    start();
    set("JoyDevice1", 2);
    // Device 5 would be the second controller: there is none.
    set("JoyDevice1", 5);
    EXPECT_EQ(get("JoyDevice1"), 2);
    set("JoyDevice1", 4);
    EXPECT_EQ(get("JoyDevice1"), 4);
    EXPECT_EQ(source.live_controllers, 1);
    // A refused number keeps the port's controller open and read.
    set("JoyDevice1", 9);
    EXPECT_EQ(get("JoyDevice1"), 4);
    EXPECT_EQ(source.live_controllers, 1);
    source.attached[0].state.lX = 0;
    hostjoy_update();
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_LEFT);
    // Leaving the controller releases it.
    set("JoyDevice1", 0);
    EXPECT_EQ(source.live_controllers, 0);
}

TEST_F(HostJoy, WithoutDirectInputControllersAreRefusedAndCreationIsRetried)
{
    source.answer_version_5 = E_FAIL;
    start();
    const std::size_t attempts = source.created.size();
    ASSERT_GE(attempts, 1u);
    set("JoyDevice1", 1);
    set("JoyDevice1", 4);
    EXPECT_EQ(get("JoyDevice1"), 1);
    EXPECT_GT(source.created.size(), attempts) << "each setter tries DirectInput again";
    EXPECT_FALSE(hostmouse_present());

    // Once it can be created, the next setter brings it up.
    source.answer_version_5 = DI_OK;
    source.attached.push_back(make_controller("Late pad", 2, 2));
    set("JoyDevice2", 4);
    EXPECT_EQ(get("JoyDevice2"), 4);
    EXPECT_TRUE(hostmouse_present());
}

TEST_F(HostJoy, ControllerStateReachesThePort)
{
    source.attached.push_back(make_controller("Pad", 4, 1));
    start();
    set("JoyDevice2", 4);
    // X and Y from 0 to 65535: a quarter is 16383, so 16383 and below is
    // left or up, 49149 and above right or down.
    struct row {
        LONG x, y;
        std::vector<int> buttons;
        uint8_t value;
    };
    const row rows[] = {
        {32767, 32767, {}, 0},
        {16383, 32767, {}, JOYSTICK_LEFT},
        {16384, 32767, {}, 0},
        {49149, 32767, {}, JOYSTICK_RIGHT},
        {49148, 32767, {}, 0},
        {32767, 0, {}, JOYSTICK_UP},
        {65535, 65535, {}, JOYSTICK_RIGHT | JOYSTICK_DOWN},
        {0, 0, {0}, JOYSTICK_UP | JOYSTICK_LEFT | JOYSTICK_FIRE},
        {32767, 32767, {3}, JOYSTICK_FIRE},
    };
    for (const row &r : rows) {
        fake_controller &pad = source.attached[0];
        pad.state = {};
        pad.state.lX = r.x;
        pad.state.lY = r.y;
        for (int b : r.buttons) {
            pad.state.rgbButtons[b] = 0x80;
        }
        hostjoy_update();
        settle();
        EXPECT_EQ(joystick_port_live(2), r.value) << "x " << r.x << " y " << r.y;
        EXPECT_EQ(joystick_port_live(1), 0);
    }

    // A failed read leaves the port as it was.
    source.attached[0].state.lX = 0;
    source.attached[0].read_result = DIERR_INPUTLOST;
    hostjoy_update();
    settle();
    EXPECT_EQ(joystick_port_live(2), JOYSTICK_FIRE);
}

TEST_F(HostJoy, AutofireFollowsTheMainClock)
{
    source.attached.push_back(make_controller("Pad", 2, 1));
    // A Z axis whose range is empty, as a broken driver reports it.
    source.attached[0].id_ranges[source.attached[0].axes[2].type] = {100, 100};
    start();
    set("JoyDevice1", 4);
    set("JoyAutofire1Button", 1);
    source.attached[0].state.rgbButtons[0] = 0x80;
    struct row {
        const char *what;
        int axis;
        CLOCK clock;
        bool fire;
    };
    // Speed 16 divides by 4096: fire toggles every 16 x 4096 = 65536 cycles.
    // An axis number beyond the controller's axes counts as the middle of
    // 0-32: a divisor of 16 x 8192 / 32 + 1 = 4097, toggling at 65552.
    const row rows[] = {
        {"speed, start", 0, 0, false},
        {"speed, last cycle off", 0, 65535, false},
        {"speed, first cycle on", 0, 65536, true},
        {"speed, last cycle on", 0, 131071, true},
        {"speed, off again", 0, 131072, false},
        {"missing axis, still off", 9, 65540, false},
        {"missing axis, on", 9, 65552, true},
        {"empty axis range, speed instead", 3, 65536, true},
        {"empty axis range, speed off", 3, 65535, false},
    };
    for (const row &r : rows) {
        set("JoyAutofire1Axis", r.axis);
        maincpu_clk = r.clock;
        EXPECT_EQ(hostjoy_read_dinput(1), r.fire ? JOYSTICK_FIRE : 0) << r.what;
    }

    // Another button held fires all the time; the autofire button released
    // fires never.
    set("JoyAutofire1Axis", 0);
    maincpu_clk = 0;
    source.attached[0].state.rgbButtons[1] = 0x80;
    EXPECT_EQ(hostjoy_read_dinput(1), JOYSTICK_FIRE);
    source.attached[0].state.rgbButtons[1] = 0;
    source.attached[0].state.rgbButtons[0] = 0;
    maincpu_clk = 65536;
    EXPECT_EQ(hostjoy_read_dinput(1), 0);
}

TEST_F(HostJoy, AutofireAxisSetsTheRate)
{
    source.attached.push_back(make_controller("Pad", 1, 1));
    start();
    set("JoyDevice1", 4);
    set("JoyAutofire1Button", 1);
    set("JoyAutofire1Axis", 3);
    fake_controller &pad = source.attached[0];
    pad.state.rgbButtons[0] = 0x80;
    // Z at 24 in 0-65535: divisor 24 x 8192 / 65535 + 1 = 4, toggling every 64 cycles.
    pad.state.lZ = 24;
    maincpu_clk = 63;
    EXPECT_EQ(hostjoy_read_dinput(1), 0);
    maincpu_clk = 64;
    EXPECT_EQ(hostjoy_read_dinput(1), JOYSTICK_FIRE);
}

TEST_F(HostJoy, MultimediaJoysticksWhereOnlyVersion3Exists)
{
    source.answer_version_5 = DIERR_OLDDIRECTINPUTVERSION;
    source.plug_multimedia(0);
    source.plug_multimedia(1);
    start();
    EXPECT_EQ(hostinput_version(), DWORD(0x0300));
    EXPECT_EQ(source.created, (std::vector<DWORD>{0x0500, 0x0300}));
    EXPECT_EQ(hostjoy_device_names(),
              (std::vector<std::string>{"PC joystick #1", "PC joystick #2"}));
    EXPECT_EQ(hostjoy_axis_names(4),
              (std::vector<std::string>{"Z-axis", "V-axis", "U-axis", "R-axis"}));
    EXPECT_EQ(hostjoy_button_names(5),
              (std::vector<std::string>{"Button 1", "Button 2", "Button 3", "Button 4"}));

    // Every number is stored; "PC joystick #2" drives port 1.
    set("JoyDevice1", 5);
    set("JoyDevice2", 9);
    EXPECT_EQ(get("JoyDevice2"), 9);
    source.mm_info[1].dwXpos = 65535;
    source.mm_info[1].dwButtons = 0x4;
    source.mm_info[0].dwXpos = 0;
    hostjoy_update();
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_RIGHT | JOYSTICK_FIRE);
    EXPECT_EQ(joystick_port_get(2), 0);

    // Both ports on "PC joystick #1": port 1 takes it.
    set("JoyDevice1", 4);
    set("JoyDevice2", 4);
    hostjoy_update();
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_LEFT);
    EXPECT_EQ(joystick_port_get(2), 0);

    // A joystick that cannot be read is skipped.
    source.mm_info[0].dwXpos = 32767;
    source.mm_result[0] = JOYERR_UNPLUGGED;
    hostjoy_update();
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_LEFT);
}

TEST_F(HostJoy, MultimediaAutofire)
{
    source.answer_version_5 = DIERR_OLDDIRECTINPUTVERSION;
    source.plug_multimedia(0);
    start();
    set("JoyDevice1", 4);
    set("JoyAutofire1Button", 2);
    source.mm_info[0].dwButtons = 0x2;
    struct row {
        const char *what;
        int axis;
        WORD z_max;
        DWORD z;
        CLOCK clock;
        bool fire;
    };
    const row rows[] = {
        {"speed, off", 0, 0, 0, 65535, false},
        {"speed, on", 0, 0, 0, 65536, true},
        // Z 24 in 0-65535: divisor 4, fire from cycle 64.
        {"Z axis, off", 1, 65535, 24, 63, false},
        {"Z axis, on", 1, 65535, 24, 64, true},
        // A Z axis with no range falls back to the speed.
        {"empty Z range, off", 1, 0, 32, 65535, false},
        {"empty Z range, on", 1, 0, 32, 65536, true},
    };
    for (const row &r : rows) {
        set("JoyAutofire1Axis", r.axis);
        source.mm_caps[0].wZmax = r.z_max;
        source.mm_info[0].dwZpos = r.z;
        maincpu_clk = r.clock;
        hostjoy_update();
        EXPECT_EQ(joystick_port_get(1), r.fire ? JOYSTICK_FIRE : 0) << r.what;
        EXPECT_EQ((source.mm_flags_asked[0] & JOY_RETURNZ) != 0, r.axis == 1) << r.what;
    }
}

TEST_F(HostJoy, KeypadDrivesItsPorts)
{
    start();
    set("JoyDevice1", 1);
    set("JoyDevice2", 1);
    struct step {
        int scan;
        bool down;
        uint8_t value;
    };
    // Numpad 3 (down-right), then Numpad 7 (up-left) drops the opposites.
    const step steps[] = {
        {81, true, JOYSTICK_DOWN | JOYSTICK_RIGHT},
        {71, true, JOYSTICK_UP | JOYSTICK_LEFT},
        {71, false, 0},
        {76, true, JOYSTICK_DOWN},
        {82, true, JOYSTICK_DOWN | JOYSTICK_FIRE},
        {76, false, JOYSTICK_FIRE},
        {29, true, JOYSTICK_FIRE},  // Left Ctrl is no fire key
    };
    press(29, true);  // Right Ctrl
    release(29, true);
    for (const step &s : steps) {
        if (s.down) {
            press(s.scan);
        } else {
            release(s.scan);
        }
        for (int port = 1; port <= 2; port++) {
            EXPECT_EQ(joystick_port_get(port), s.value) << "scan " << s.scan << " port " << port;
        }
    }
    EXPECT_EQ(hostjoy_handle_key(29, 1), 0);
    EXPECT_EQ(hostjoy_handle_key(100, 1), JOYSTICK_FIRE);
    // Without a keypad port the keypad keys are keyboard keys.
    set("JoyDevice1", 0);
    set("JoyDevice2", 0);
    EXPECT_EQ(hostjoy_handle_key(72, 1), 0);
}

TEST_F(HostJoy, KeySetKeysMoveTheirPorts)
{
    start();
    // Key set A on W A S D and Space, key set B on the cursor block's codes.
    set("KeySet1North", 17);
    set("KeySet1West", 30);
    set("KeySet1South", 31);
    set("KeySet1East", 32);
    set("KeySet1Fire", 57);
    set("KeySet2North", 90);
    set("KeySet2Fire", 100);
    set("JoyDevice1", 2);
    set("JoyDevice2", 3);
    press(17);
    press(32);
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_UP | JOYSTICK_RIGHT);
    EXPECT_EQ(joystick_port_get(2), 0);
    release(17);
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_RIGHT);
    press(72, true);  // extended Up: code 90
    EXPECT_EQ(joystick_port_get(2), JOYSTICK_UP);
    settle();
    EXPECT_EQ(joystick_port_live(2), JOYSTICK_UP);

    EXPECT_EQ(hostjoy_handle_key(57, 1), 1);
    EXPECT_EQ(hostjoy_handle_key(16, 1), 0) << "Q is no key-set key";
    // Code 0 (an extended key without a code of its own, such as Right Alt)
    // must not match the unassigned directions.
    EXPECT_EQ(hostjoy_handle_key(0, 1), 0);
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_RIGHT | JOYSTICK_FIRE);

    // Both ports on key set A: one key moves both.
    set("JoyDevice2", 2);
    press(31);
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_DOWN | JOYSTICK_RIGHT | JOYSTICK_FIRE);
    EXPECT_EQ(joystick_port_get(2) & JOYSTICK_DOWN, JOYSTICK_DOWN);
}

TEST_F(HostJoy, OnlyKeysThatDriveNoJoystickReachTheKeyboard)
{
    start();
    // The keymap's key set 1 feeds port 1 through the emulated keyboard: Q
    // up, W down. Host key set A on port 2 takes W as its fire key.
    joystick_keyset_assign_key(1, 8, 16);
    joystick_keyset_assign_key(1, 2, 17);
    set("KeySet1Fire", 17);
    set("JoyDevice2", 2);
    press(16);
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_UP);
    press(17);
    EXPECT_EQ(joystick_port_get(2), JOYSTICK_FIRE);
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_UP) << "W stopped at key set A";
    // Virtual key 255 carries no key.
    hostkbd_key_up(255, key_data(16));
    hostkbd_key_up(255, key_data(17));
    EXPECT_EQ(joystick_port_get(1), JOYSTICK_UP);
    EXPECT_EQ(joystick_port_get(2), JOYSTICK_FIRE);
    release(16);
    release(17);
    EXPECT_EQ(joystick_port_get(1), 0);
    EXPECT_EQ(joystick_port_get(2), 0);
}

TEST_F(HostJoy, ControllerListings)
{
    source.attached.push_back(make_controller("First pad", 2, 1));
    source.attached.push_back(make_controller("Second pad", 3, 2));
    start();
    EXPECT_EQ(hostjoy_device_names(), (std::vector<std::string>{"First pad", "Second pad"}));
    // Axes and buttons are known once the controller is opened.
    EXPECT_TRUE(hostjoy_button_names(5).empty());
    set("JoyDevice2", 5);
    EXPECT_EQ(hostjoy_axis_names(5), (std::vector<std::string>{"X Axis", "Y Axis", "Z Axis"}));
    EXPECT_EQ(hostjoy_button_names(5),
              (std::vector<std::string>{"Button 0", "Button 1", "Button 2"}));
    EXPECT_TRUE(hostjoy_axis_names(6).empty());
    EXPECT_TRUE(hostjoy_axis_names(3).empty());
    hostjoy_run_control_panel(nullptr);
    EXPECT_EQ(source.control_panels, 1);
}

}  // namespace
