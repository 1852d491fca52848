// Every snapshot module of the machine, written from one fixed machine state
// in the machine's module order, equals its committed golden bytes; and a
// machine that reads them back writes the very same bytes again. A module
// whose layout changes by a single byte fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/c64cia.h"
#include "c64/chips/cia.h"
#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "c64/memory.h"
#include "c64/memsnapshot.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/snapshot.h"
#include "sound/sid/sid.h"
#include "sound/sound.h"
#include "support/machine_fixture.h"
#include "support/snapshot_file.h"
#include "video/vicii/vicii.h"
#include "video/vicii/vicii_snapshot.h"

namespace {

constexpr CLOCK PAL_FRAME = 312 * 63;

const char *const golden_dir = TAVO_SOURCE_DIR "/tests/c64/snapshot_golden/";

class SnapshotModules : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        // The raster interrupt chain with its sprites: a VIC-II with most of
        // its state in use.
        kernal = rom("rasterkernal");
        ASSERT_EQ(kernal.size(), 8192u);
        set_rom_sum(kernal, KERNAL_03_SUM, KERNAL_FREE_FIRST, KERNAL_FREE_LAST);
        write_roms();
        ASSERT_EQ(resource_set_value("SoundDeviceName", "dummy"), 0);
        ASSERT_EQ(machine_init(), 0) << log_text();
        interrupt_raise_reset(maincpu_int_status);
    }

    // The fixed state: two frames and a bit of the test KERNAL, then the
    // CIAs' timers, TOD and serial port, the SID's registers, a key and a
    // joystick set by hand, and some more cycles so that they all move.
    static void make_state()
    {
        maincpu_run_for(2 * PAL_FRAME + 1234);
        static const struct {
            uint16_t address;
            uint8_t value;
        } stores[] = {
            {0xDC04, 0x34}, {0xDC05, 0x12}, {0xDC06, 0x78}, {0xDC07, 0x02}, {0xDC0E, 0x11},
            {0xDC0F, 0x01}, {0xDC0B, 0x91}, {0xDC0A, 0x59}, {0xDC09, 0x30}, {0xDC08, 0x07},
            {0xDD02, 0x3F}, {0xDD04, 0x40}, {0xDD05, 0x00}, {0xDD0D, 0x81}, {0xDD0E, 0x51},
            {0xDD0C, 0xA5}, {0xD400, 0x11}, {0xD401, 0x22}, {0xD404, 0x41}, {0xD405, 0x09},
            {0xD406, 0xF3}, {0xD40B, 0x21}, {0xD416, 0x80}, {0xD417, 0xF2}, {0xD418, 0x1F},
        };
        for (const auto &s : stores) {
            mem_bank_write(0, s.address, s.value);
        }
        keyboard_set_key_now(1, 2, 1);
        keyboard_set_key_now(6, 4, 1);
        // Port 1 left, port 2 up and fire, as the joystick alarm makes them live.
        const uint8_t ports[3] = {0, 0x04, 0x11};
        joystick_event_playback(0, ports);
        maincpu_run_for(PAL_FRAME / 3);
    }

    // The machine's modules in the machine snapshot's order, the sound
    // brought up to the clock first so that the SID's describe the same
    // instant as the others'.
    void write_all(const std::string &file)
    {
        ASSERT_EQ(sound_sync_before_snapshot(), 0);
        snapshot *s = snapshot_create(file.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(maincpu_snapshot_write_module(s), 0);
        EXPECT_EQ(mem_snapshot_write_module(s, 1), 0);
        EXPECT_EQ(cia_snapshot_write_module(cia1_get_context(), s), 0);
        EXPECT_EQ(cia_snapshot_write_module(cia2_get_context(), s), 0);
        EXPECT_EQ(sid_save_snapshot_modules(s), 0);
        EXPECT_EQ(vicii_save_snapshot_module(s), 0);
        EXPECT_EQ(keyboard_snapshot_write(s), 0);
        EXPECT_EQ(joystick_snapshot_write(s), 0);
        ASSERT_EQ(snapshot_close(s), 0);
    }

    void read_all(const std::string &file)
    {
        uint8_t major = 0;
        uint8_t minor = 0;
        snapshot *s = snapshot_open(file.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        vicii_cancel_alarms();
        EXPECT_EQ(maincpu_snapshot_read_module(s), 0);
        EXPECT_EQ(mem_snapshot_read_module(s), 0);
        EXPECT_EQ(cia_snapshot_read_module(cia1_get_context(), s), 0);
        EXPECT_EQ(cia_snapshot_read_module(cia2_get_context(), s), 0);
        EXPECT_EQ(sid_load_snapshot_modules(s), 0);
        EXPECT_EQ(vicii_load_snapshot_module(s), 0) << log_text();
        EXPECT_EQ(keyboard_snapshot_read(s), 0);
        EXPECT_EQ(joystick_snapshot_read(s), 0);
        snapshot_close(s);
        sound_sync_after_snapshot();
    }
};

TEST_F(SnapshotModules, EveryModuleEqualsItsGoldenBytes)
{
    make_state();
    const std::string file = dir_.file("machine.tsf");
    ASSERT_NO_FATAL_FAILURE(write_all(file));

    const std::vector<std::string> expected_order = {"MAINCPU",  "C64MEM",  "C64ROM",      "CIA1",
                                                     "CIA2",     "SID",     "SIDEXTENDED", "VIC-II",
                                                     "KEYBOARD", "JOYSTICK"};
    const std::vector<module_bytes> modules = split_modules(read_bytes(file));
    std::vector<std::string> order;
    for (const module_bytes &m : modules) {
        order.push_back(m.name);
        const std::vector<uint8_t> golden = read_bytes(golden_dir + m.name + ".bin");
        if (m.bytes != golden) {
            // The bytes as written now, for a look or, after a deliberate
            // change of the layout, as the new golden.
            const std::string fresh = std::string(TAVO_BINARY_DIR "/") + m.name + ".bin";
            write_bytes(fresh, m.bytes);
            ADD_FAILURE() << m.name << " differs from its golden bytes (" << m.bytes.size()
                          << " bytes written, " << golden.size() << " golden); written to "
                          << fresh;
        }
    }
    EXPECT_EQ(order, expected_order);
}

TEST_F(SnapshotModules, ReadingBackAndWritingAgainGivesTheSameBytes)
{
    make_state();
    const std::string first = dir_.file("first.tsf");
    ASSERT_NO_FATAL_FAILURE(write_all(first));

    // Move every chip on, so that a field the read leaves alone shows.
    keyboard_set_key_now(1, 2, 0);
    const uint8_t released[3] = {};
    joystick_event_playback(0, released);
    mem_bank_write(0, 0xD418, 0x00);
    maincpu_run_for(PAL_FRAME + 777);

    ASSERT_NO_FATAL_FAILURE(read_all(first));
    const std::string second = dir_.file("second.tsf");
    ASSERT_NO_FATAL_FAILURE(write_all(second));

    const std::vector<module_bytes> a = split_modules(read_bytes(first));
    const std::vector<module_bytes> b = split_modules(read_bytes(second));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_TRUE(a[i].bytes == b[i].bytes) << a[i].name << " changed in the round trip";
    }
}

}  // namespace
