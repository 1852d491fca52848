// VIA2, the disk controller of the 1541 family: the stepper phases, motor,
// LED and speed zone on port B with SYNC and write protect read back, the
// GCR byte on port A, and the PCR's read/write and byte-ready lines.
#include "drive/via2d.h"

#include <gtest/gtest.h>

#include <string>

#include "core/snapshot.h"
#include "drive/rotation.h"
#include "support/iec_drive_fixture.h"

namespace {

// Fixture for tests that drive the chip through its registers at 0x1C00 to 0x1C0F and then look at
// the drive state behind unit().
class Via2 : public IecDrive {
protected:
    void SetUp() override
    {
        IecDrive::SetUp();
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs on a drive that failed to start.
        ASSERT_EQ(init_result_, 0) << log_text();
        // 0x6F leaves bits 4 and 7 as inputs, so reads of port B take write protect and SYNC from
        // the drive and the other bits from the last store.
        store(0x1C02, 0x6F);  // phase, motor, LED and zone out
    }
};

// A change of the stepper phase, with the motor on or off.
struct step_case {
    const char *name;
    uint8_t from;
    uint8_t to;
    bool motor;
    // Expected change in half tracks; positive moves to higher numbers.
    int steps;
};

class Via2Stepper : public Via2, public ::testing::WithParamInterface<step_case> {};

TEST_P(Via2Stepper, PhaseChangesStepTheHeadWhileTheMotorTurns)
{
    const step_case &c = GetParam();
    const uint8_t motor = c.motor ? 0x04 : 0x00;
    store(0x1C00, static_cast<uint8_t>(c.from | motor));
    // Placed after the first store, which may itself step the head, so that only the change from
    // one phase to the other counts from 40.
    drive_move_head(40, unit());
    store(0x1C00, static_cast<uint8_t>(c.to | motor));
    EXPECT_EQ(unit()->current_half_track, 40 + c.steps);
}

// What matters is the phase difference modulo 4: 1 steps in, 3 steps out, 2 has no direction.
// Three to zero gives (0 - 3) & 3 = 1, hence one step in.
INSTANTIATE_TEST_SUITE_P(Phases, Via2Stepper,
                         ::testing::Values(step_case{"ZeroToOneIn", 0, 1, true, 1},
                                           step_case{"ZeroToThreeOut", 0, 3, true, -1},
                                           step_case{"ZeroToTwoStays", 0, 2, true, 0},
                                           step_case{"ThreeToZeroIn", 3, 0, true, 1},
                                           step_case{"TwoToOneOut", 2, 1, true, -1},
                                           step_case{"MotorOffStays", 0, 1, false, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Via2, PortBSetsLedMotorAndZoneAndReadsSyncAndWriteProtect)
{
    struct port_case {
        uint8_t port;
        int led;
        int motor;
        int zone;
    };
    // Bit 3 is the LED, bit 2 the motor, bits 5 and 6 the zone: 0x2C = 0x20 + 0x08 + 0x04 is zone
    // 1 with both on.
    const port_case cases[] = {
        {0x08, 1, 0, 0}, {0x04, 0, 1, 0}, {0x60, 0, 0, 3}, {0x2C, 1, 1, 1}, {0x40, 0, 0, 2}};
    for (const port_case &c : cases) {
        SCOPED_TRACE(c.port);
        // Raised before each store, so the 0 checked below must come from the store.
        unit()->byte_ready_level = 1;
        store(0x1C00, c.port);
        EXPECT_EQ(unit()->led_status, c.led);
        EXPECT_EQ((unit()->byte_ready_active >> 2) & 1, c.motor);
        int zones[DRIVE_NUM] = {};
        rotation_save(zones);
        // The saved value is an offset into the rotation tables, not the zone number: zone 3 gives
        // 3 * ROTATION_TABLE_SIZE.
        EXPECT_EQ(zones[0], c.zone * ROTATION_TABLE_SIZE);
        EXPECT_EQ(unit()->byte_ready_level, 0);
    }
    // No disk: no SYNC (bit 7 high) and writable (bit 4 high).
    unit()->byte_ready_level = 1;
    // The 0x40 is the zone output left by the last case, read back as stored.
    EXPECT_EQ(read(0x1C00), 0x90 | 0x40);
    EXPECT_EQ(unit()->byte_ready_level, 0);
}

TEST_F(Via2, PortAHandsTheGcrByteBothWaysAndClearsByteReady)
{
    unit()->gcr_read_byte = 0x5A;
    unit()->byte_ready_level = 1;
    EXPECT_EQ(read(0x1C01), 0x5A);
    EXPECT_EQ(unit()->byte_ready_level, 0);
    // Port A turns to output; the first read, made as input, returned the head's byte instead.
    store(0x1C03, 0xFF);
    unit()->byte_ready_level = 1;
    store(0x1C01, 0xA7);
    EXPECT_EQ(unit()->gcr_write_value, 0xA7);
    EXPECT_EQ(unit()->byte_ready_level, 0);
    EXPECT_EQ(read(0x1C01), 0xA7) << "outputs read as written";
}

// A PCR value: the read/write line and the byte-ready enable it gives.
struct pcr_case {
    uint8_t pcr;
    int read_write_mode;
    int byte_ready_enabled;
};

TEST_F(Via2, ThePcrSetsReadOrWriteAndByteReadyInManualModeOnly)
{
    // Bits 5 to 7 control the read/write line and bits 1 to 3 byte ready; 111 holds a line high,
    // 110 low. 0xCE has 110 and 111: write, enabled. With 000, as in the top of 0x0E, the line is
    // not driven and counts as high.
    const pcr_case cases[] = {
        {0xEE, 0x20, 1}, {0xCE, 0x00, 1}, {0xEC, 0x20, 0},
        {0x0E, 0x20, 1}, {0x0C, 0x20, 0}, {0xC0, 0x00, 1},
    };
    for (const pcr_case &c : cases) {
        SCOPED_TRACE(c.pcr);
        store(0x1C0C, c.pcr);
        EXPECT_EQ(unit()->read_write_mode, c.read_write_mode);
        EXPECT_EQ((unit()->byte_ready_active >> 1) & 1, c.byte_ready_enabled);
        EXPECT_EQ(read(0x1C0C), c.pcr);
    }
}

TEST_F(Via2, ARestoredPcrTakesItsBitsAsTheyStand)
{
    store(0x1C0C, 0x0E);
    ASSERT_EQ(unit()->read_write_mode, 0x20) << "stored, not manual: read";
    const std::string path = dir_.file("via2.vsf");
    snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(via2_write_snapshot(ctx(), s), 0);
    snapshot_close(s);
    // Sets both lines opposite to what the restore must give, so the final checks can't pass on
    // leftover state.
    store(0x1C0C, 0xEC);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(via2_read_snapshot(ctx(), s), 0);
    snapshot_close(s);
    // Bit 5 of 0x0E is 0 and is taken directly, though the same value stored gave 0x20.
    EXPECT_EQ(unit()->read_write_mode, 0) << "restored: write";
    EXPECT_EQ((unit()->byte_ready_active >> 1) & 1, 1);
}

TEST_F(Via2, ResetLightsTheLed)
{
    // Turned off first, so the lit LED must come from the reset.
    store(0x1C00, 0x00);
    ASSERT_EQ(unit()->led_status, 0);
    via2_reset(ctx());
    EXPECT_EQ(unit()->led_status, 1);
}

TEST_F(Via2, OnlyTheModelsWithTheChipSaveIt)
{
    ASSERT_EQ(set_type(DRIVE_TYPE_NONE, 0), 0);
    const std::string path = dir_.file("none.vsf");
    snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    // Having no chip to save counts as success, so the missing module below is what shows that
    // nothing was written.
    EXPECT_EQ(via2_write_snapshot(ctx(), s), 0);
    snapshot_close(s);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(snapshot_module_open(s, "VIA2D0", &major, &minor), nullptr);
    snapshot_close(s);
}

}  // namespace
