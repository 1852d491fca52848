// The host mouse on a fed device: when it is held exclusive, its warnings,
// lost input, and its motion and buttons as POT values and port bits.
#include "win32/hostmouse.h"

#include <gtest/gtest.h>

#include <string>

#include "services/hostinput.h"
#include "support/fake_inputsource.h"
#include "support/scratch_files.h"
#include "win32/hostkbd.h"

namespace {

// Each test feeds the host mouse by hand: it queues motion or sets button and error values in
// source.mouse, runs hostmouse_update, and reads the outcome back as POT values, port bits or
// device state. start(), set() and source come from the inherited fixture, and activate() has to
// follow them before motion counts. The handle is a made-up number that the tests compare with
// what reached the device.
HWND const fake_window = reinterpret_cast<HWND>(intptr_t(0x1234));

class HostMouse : public HostInputFixture {
protected:
    // hostmouse_window_activated takes no arguments, so the window and the active flag have to be
    // stored before it is called.
    static void activate(int active)
    {
        hostinput_set_input_window(fake_window);
        hostinput_set_window_active(active);
        hostmouse_window_activated();
    }
    // Queues one relative movement with all buttons up and runs one update, so a call stands for
    // one frame.
    void move(LONG x, LONG y)
    {
        inputsource_mouse_state s{};
        s.x = x;
        s.y = y;
        source.mouse.moves.push_back(s);
        hostmouse_update();
    }
};

TEST_F(HostMouse, HeldOnlyWhileOnAndActive)
{
    start();
    ASSERT_TRUE(hostmouse_present());
    struct step {
        const char *what;
        int mouse;
        int active;
        bool acquired;
    };
    // The rows are cumulative: each starts from the state the one before left, so their order
    // matters. The last row keeps the window active, so only the setting can release the mouse.
    const step steps[] = {
        {"off, inactive", 0, 0, false},  {"off, active", 0, 1, false},
        {"on, active", 1, 1, true},      {"on again while held", 1, 1, true},
        {"on, inactive", 1, 0, false},   {"on, active again", 1, 1, true},
        {"off while held", 0, 1, false},
    };
    for (const step &s : steps) {
        set("Mouse", s.mouse);
        activate(s.active);
        EXPECT_EQ(hostmouse_acquired(), s.acquired) << s.what;
        EXPECT_EQ(source.mouse.acquired, s.acquired) << s.what;
        EXPECT_TRUE(hostmouse_present()) << s.what;
    }
    EXPECT_EQ(source.mouse.window, fake_window);
    EXPECT_EQ(source.mouse.flags, DWORD(DISCL_EXCLUSIVE | DISCL_FOREGROUND));
}

TEST_F(HostMouse, RefusedCooperationLevelDropsTheMouse)
{
    ScratchDir dir;
    LogCapture log(dir.file("log.txt"));
    source.mouse.cooperative_result = DIERR_INVALIDPARAM;
    start();
    set("Mouse", 1);
    activate(1);
    EXPECT_FALSE(hostmouse_present());
    // 4660 is the window handle 0x1234 in decimal.
    EXPECT_NE(log.text().find("Warning: couldn't set cooperation level of mice to exclusive! 4660"),
              std::string::npos)
        << log.text();
    // After the refusal neither activation nor an update may ask again, so the count of calls must
    // stand still.
    const int calls = source.mouse.cooperative_calls;
    activate(0);
    activate(1);
    hostmouse_update();
    EXPECT_EQ(source.mouse.cooperative_calls, calls);
    EXPECT_EQ(source.live_devices, 0);
}

TEST_F(HostMouse, MouseSetUpFailures)
{
    struct row {
        const char *what;
        bool creatable;
        HRESULT format;
        const char *logged;
    };
    const row rows[] = {
        {"no mouse device", false, DI_OK, nullptr},
        {"data format refused", true, DIERR_INVALIDPARAM, "Can't set Mouse DataFormat"},
    };
    for (const row &r : rows) {
        ScratchDir dir;
        LogCapture log(dir.file("log.txt"));
        // The failures have to be in place before hostinput_start, which sets the devices up.
        source.mouse_creatable = r.creatable;
        source.mouse.format_result = r.format;
        joystick_keyset_set_port(1, 0);
        hostinput_start();
        EXPECT_FALSE(hostmouse_present()) << r.what;
        EXPECT_EQ(source.live_devices, 0) << r.what;
        if (r.logged != nullptr) {
            EXPECT_NE(log.text().find(r.logged), std::string::npos) << r.what;
        }
        // The keymap's key sets drive the ports all the same.
        joystick_keyset_assign_key(1, 8, 72);
        EXPECT_EQ(joystick_keyset_key_down(72, 1), 1) << r.what;
        EXPECT_EQ(joystick_port_get(1), JOYSTICK_UP) << r.what;
        joystick_keyset_key_up(72, 1);
        hostinput_shutdown();
        joystick_shutdown();
    }
}

TEST_F(HostMouse, MotionGivesPotValues)
{
    start();
    set("Mouse", 1);
    activate(1);
    EXPECT_EQ(hostmouse_get_x(), 0);
    EXPECT_EQ(hostmouse_get_y(), 0x7E);
    struct row {
        LONG dx, dy;
        uint8_t pot_x, pot_y;
    };
    // POT X is (X / 2) & 0x7E: two counts of motion per step, wrapping in 0-126;
    // POT Y runs the other way.
    const row rows[] = {
        {2, 0, 0, 0x7E}, {2, 0, 2, 0x7E},      {250, 4, 0x7E, 0x7C},
        {4, 0, 0, 0x7C}, {-6, -4, 0x7E, 0x7E}, {0, 8, 0x7E, 0x7A},
    };
    // Motion adds up over the rows: X runs 2, 4, 254, 258, 252, 252. So 258 gives 129 & 0x7E = 0,
    // and the -6 after it takes X back to 126.
    for (const row &r : rows) {
        move(r.dx, r.dy);
        EXPECT_EQ(hostmouse_get_x(), r.pot_x) << "after " << r.dx << "," << r.dy;
        EXPECT_EQ(hostmouse_get_y(), r.pot_y) << "after " << r.dx << "," << r.dy;
        EXPECT_EQ(mouse_get_x(), r.pot_x);
    }
    // The counters wrap as 32-bit numbers: X 252 + 2 x 0x7FFFFFFF is 250.
    move(LONG(0x7FFFFFFF), 0);
    move(LONG(0x7FFFFFFF), 0);
    EXPECT_EQ(hostmouse_get_x(), 0x7C);

    set("Mouse", 0);
    // With the mouse off both axes read 255, a value the 0x7E mask can't give.
    EXPECT_EQ(hostmouse_get_x(), 255);
    EXPECT_EQ(hostmouse_get_y(), 255);
    EXPECT_EQ(mouse_get_y(), 255);
}

TEST_F(HostMouse, MotionCountsOnlyWhileHeld)
{
    start();
    set("Mouse", 1);
    activate(0);
    move(8, 0);
    EXPECT_EQ(hostmouse_get_x(), 0);
    activate(1);
    // Drops motion still queued from the inactive time, so the 4 below can come from the new move
    // alone.
    source.mouse.moves.clear();
    move(8, 0);
    EXPECT_EQ(hostmouse_get_x(), 4);
}

TEST_F(HostMouse, LostInputIsTakenBackForTheNextFrame)
{
    start();
    set("Mouse", 1);
    activate(1);
    source.mouse.lost = true;
    move(8, 0);
    EXPECT_EQ(hostmouse_get_x(), 0) << "the lost frame reads nothing";
    EXPECT_TRUE(source.mouse.acquired) << "re-acquired";
    // The move stays queued through the lost frame, which is why an update with no new motion
    // brings 8 / 2 = 4.
    hostmouse_update();
    EXPECT_EQ(hostmouse_get_x(), 4) << "the next frame reads the motion";

    // Another error doesn't cost the device: the motion isn't counted, or X would read 8, and the
    // mouse stays present.
    source.mouse.other_error = DIERR_GENERIC;
    move(8, 0);
    EXPECT_EQ(hostmouse_get_x(), 4);
    EXPECT_TRUE(hostmouse_present());
}

TEST_F(HostMouse, ButtonsDriveTheMousePort)
{
    start();
    set("Mouse", 1);
    set("Mouseport", 2);
    activate(1);
    struct row {
        BYTE left, right;
        uint8_t value;
    };
    // Bit 7 alone marks a button as down, so 0x7F counts as released. Left gives fire and right
    // gives up.
    const row rows[] = {
        {0x80, 0, JOYSTICK_FIRE},
        {0x80, 0x80, JOYSTICK_FIRE | JOYSTICK_UP},
        {0, 0x80, JOYSTICK_UP},
        {0x7F, 0, 0},
    };
    for (const row &r : rows) {
        source.mouse.buttons[0] = r.left;
        source.mouse.buttons[1] = r.right;
        hostmouse_update();
        EXPECT_EQ(joystick_port_get(2), r.value);
        EXPECT_EQ(joystick_port_get(1), 0);
    }
}

TEST_F(HostMouse, ShutdownAndStartAgain)
{
    start();
    set("Mouse", 1);
    activate(1);
    move(8, 0);
    hostinput_shutdown();
    EXPECT_FALSE(hostmouse_present());
    EXPECT_FALSE(source.mouse.acquired);
    EXPECT_EQ(source.live_devices, 0);
    EXPECT_FALSE(source.exists);
    hostmouse_update();

    hostinput_start();
    EXPECT_TRUE(hostmouse_present());
    // X was 4 before the shutdown; reading 0 rather than 255 also shows that the setting is still
    // on.
    EXPECT_EQ(hostmouse_get_x(), 0) << "a new start counts from rest";
    activate(1);
    EXPECT_TRUE(hostmouse_acquired());
}

}  // namespace
