/*
 * Sends keypad keys, direct port calls, mouse buttons and replayed events to the two control ports
 * and checks the resulting bits: 1 up, 2 down, 4 left, 8 right, 0x10 fire. joystick_port_get shows
 * a change as soon as it is made, while joystick_port_live follows after a delay, so settle runs
 * the clock in between; replayed events and a port clear go live without that wait. The fixture
 * fills the resource registry before joystick_init and then gives keyset 1 its keys.
 */
#include "c64/joystick.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/resources.h"
#include "core/snapshot.h"
#include "support/input_fixture.h"
#include "support/scratch_files.h"

namespace {

// Keyset 1 on the numeric-keypad scan codes, key number n as on the keypad.
constexpr int KEY[10] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};

class Joystick : public MainTimingFixture {
protected:
    void SetUp() override
    {
        MainTimingFixture::SetUp();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        // Has to come before the factory defaults, which give Mouseport the value 1 that
        // MouseButtonsAndKeys expects.
        ASSERT_EQ(mouse_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        std::srand(3);
        joystick_init();
        for (int n = 0; n < 10; n++) {
            joystick_keyset_assign_key(1, n, KEY[n]);
        }
    }

    void TearDown() override
    {
        joystick_shutdown();
        resource_free_registry();
        MainTimingFixture::TearDown();
    }

    // Both helpers also check that keyset 1 took the key, so a test of a refused key calls the
    // joystick function directly.
    static void down(int n) { EXPECT_EQ(joystick_keyset_key_down(KEY[n], 1), 1); }
    static void up(int n) { EXPECT_EQ(joystick_keyset_key_up(KEY[n], 1), 1); }
    static void settle() { run_cycles(0x4000); }
};

TEST_F(Joystick, KeysetDirections)
{
    struct Step {
        bool press;
        int key;
        uint8_t expect;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    // A direction pushed out by its opposite does not come back: 4 gives 0x04, 6 replaces it with
    // 0x08, and releasing 6 leaves 0x00 although 4 is still down. A straight key sharing a
    // direction with a diagonal does survive: 2 gives 0x02, 1 makes it 0x06, and releasing 1
    // returns to 0x02.
    const Case cases[] = {
        {"up while down is held leaves only up", {{true, 2, 0x02}, {true, 8, 0x01}}},
        {"left then right", {{true, 4, 0x04}, {true, 6, 0x08}, {false, 6, 0x00}}},
        {"diagonal release keeps a held straight key",
         {{true, 2, 0x02}, {true, 1, 0x06}, {false, 1, 0x02}}},
        {"up-right release keeps held right", {{true, 6, 0x08}, {true, 9, 0x09}, {false, 9, 0x08}}},
        {"diagonal alone clears both", {{true, 3, 0x0A}, {false, 3, 0x00}}},
        {"centre clears directions and fire", {{true, 0, 0x10}, {true, 7, 0x15}, {true, 5, 0x00}}},
        {"centre forgets held keys",
         {{true, 2, 0x02}, {true, 5, 0x00}, {true, 1, 0x06}, {false, 1, 0x00}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Port bits and held keys are separate state, and a case may end with keys down, as the
        // first does with 2 and 8, so both are reset before the next one.
        joystick_clear_all();
        joystick_keyset_release_all();
        for (const Step &s : c.steps) {
            s.press ? down(s.key) : up(s.key);
            EXPECT_EQ(joystick_port_get(1), s.expect);
        }
        settle();
        EXPECT_EQ(joystick_port_live(1), c.steps.back().expect);
        EXPECT_EQ(joystick_port_live(2), 0);
    }
}

TEST_F(Joystick, KeysetsTakeOnlyTheirKeysOnceAssignedToAPort)
{
    // A return of 0 means the keyset did not take the key: code 30 is not in KEY, and keyset 2 was
    // given no keys here.
    EXPECT_EQ(joystick_keyset_key_down(30, 1), 0);
    EXPECT_EQ(joystick_keyset_key_down(KEY[8], 2), 0);
    joystick_keyset_set_port(1, 0);
    EXPECT_EQ(joystick_keyset_key_down(KEY[8], 1), 0) << "no port: the key is not taken";
    joystick_keyset_set_port(1, 2);
    EXPECT_EQ(joystick_keyset_key_down(KEY[8], 1), 1);
    EXPECT_EQ(joystick_port_get(2), 0x01);
    EXPECT_EQ(joystick_port_get(1), 0x00);
}

TEST_F(Joystick, ChangesBecomeLiveAfterTheDelay)
{
    joystick_port_set_bits(2, 0x05);
    joystick_port_set_bits(2, 0x08);  // right replaces left
    EXPECT_EQ(joystick_port_live(2), 0);
    settle();
    EXPECT_EQ(joystick_port_live(2), 0x09);
    // The argument is the mask of bits to keep, not of those to clear: 0x09 & 0xFE leaves 0x08.
    joystick_port_clear_bits(2, 0xFE);
    joystick_port_assign(1, 0x12);
    settle();
    EXPECT_EQ(joystick_port_live(2), 0x08);
    EXPECT_EQ(joystick_port_live(1), 0x12);
    joystick_port_clear(1);
    EXPECT_EQ(joystick_port_live(1), 0) << "clearing a port acts at once";
    EXPECT_EQ(joystick_port_live(2), 0x08);
}

TEST_F(Joystick, SnapshotKeepsTheLivePorts)
{
    ScratchDir dir;
    // Indexed by port number, so entry 1 is for port 1 and entry 2 for port 2.
    const uint8_t bytes[3] = {0, 0x11, 0x06};
    joystick_event_playback(0, bytes);
    const std::string with = dir.file("with.snap"), without = dir.file("without.snap");
    snapshot *s = snapshot_create(with.c_str(), 1, 0, "C64");
    ASSERT_EQ(joystick_snapshot_write(s), 0);
    snapshot_close(s);
    snapshot_close(snapshot_create(without.c_str(), 1, 0, "C64"));

    joystick_clear_all();
    joystick_port_clear(2);
    uint8_t major, minor;
    const uint8_t other[3] = {0, 0x02, 0x00};
    joystick_event_playback(0, other);
    // A snapshot without joystick data reads successfully and leaves the ports as they were, so
    // port 1 keeps 0x02.
    s = snapshot_open(without.c_str(), &major, &minor, "C64");
    EXPECT_EQ(joystick_snapshot_read(s), 0);
    snapshot_close(s);
    EXPECT_EQ(joystick_port_live(1), 0x02);
    s = snapshot_open(with.c_str(), &major, &minor, "C64");
    EXPECT_EQ(joystick_snapshot_read(s), 0);
    snapshot_close(s);
    EXPECT_EQ(joystick_port_live(1), 0x11);
    EXPECT_EQ(joystick_port_live(2), 0x06);
}

TEST_F(Joystick, MouseButtonsAndKeys)
{
    EXPECT_EQ(mouse_get_x(), 0xFF);
    EXPECT_EQ(mouse_get_y(), 0xFF);
    // A refused port number returns -1 and must leave the old value in place.
    EXPECT_EQ(resource_set_value("Mouseport", 3), -1);
    int port = 0;
    ASSERT_EQ(resource_get_value("Mouseport", &port), 0);
    EXPECT_EQ(port, 1);
    ASSERT_EQ(resource_set_value("Mouseport", 2), 0);
    // The left button acts as fire and the right one as up, so both together give 0x11.
    mouse_button_left(1);
    mouse_button_right(1);
    EXPECT_EQ(joystick_port_get(2), 0x11);
    mouse_button_left(0);
    EXPECT_EQ(joystick_port_get(2), 0x01);
    mouse_button_right(0);
    EXPECT_EQ(joystick_port_get(2), 0x00);
    EXPECT_EQ(joystick_port_get(1), 0x00);
}

}  // namespace
