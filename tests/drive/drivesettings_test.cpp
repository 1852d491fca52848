// The drive type and clock settings: the type setter's bus rule, the dual
// drives' rule and its warning, the extension policy's range, and the true
// emulation switch, with and without the IEEE-488 interface cartridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cart/cartridge.h"
#include "core/cmdline.h"
#include "support/drive_core_fixture.h"

namespace {

class DriveSettings : public DriveCore {
protected:
    void TearDown() override
    {
        // The cartridge goes before the core is torn down, so the bus it brings does not carry
        // over into the next test.
        cartridge_detach();
        DriveCore::TearDown();
    }
    // Plugs the IEEE-488 interface cartridge in (with a blank ROM) or pulls
    // it out: the bus it brings decides which drive types fit.
    void set_ieee488_cartridge(bool attached)
    {
        if (!attached) {
            cartridge_detach();
            return;
        }
        const std::string image = dir_.file("ieee488.bin");
        write_bytes(image, std::vector<uint8_t>(0x1000, 0xFF));
        ASSERT_EQ(cartridge_attach_file(CARTRIDGE_IEEE488, image.c_str()), 0);
    }
    static int type_of(int unit_number)
    {
        // If the resource cannot be read, -1 comes back, which is no drive type, so the comparison
        // fails clearly.
        int v = -1;
        resource_get_by_format("Drive%iType", &v, unit_number);
        return v;
    }
};

// One call of the type setter: the state before it, the call and the state after it. A type that
// does not fit is replaced and not refused, so `result` is 0 in these cases and `after` shows what
// was really set.
struct type_case {
    const char *name;
    bool cartridge;
    std::vector<std::pair<int, int>> before;  // (unit number, type) set first
    int unit_number;
    int value;
    int result;
    std::vector<std::pair<int, int>> after;  // (unit number, type) expected
    const char *warning;                     // on the channel, or NULL
};

class DriveSettingsTypes : public DriveSettings, public ::testing::WithParamInterface<type_case> {};

TEST_P(DriveSettingsTypes, TheTypeSetterFitsTheTypeToTheMachine)
{
    const type_case &c = GetParam();
    // The cartridge comes first because the types in `before` may need its bus, as the 4040 does.
    set_ieee488_cartridge(c.cartridge);
    for (auto [u, t] : c.before) {
        ASSERT_EQ(resource_set_by_format("Drive%iType", t, u), 0);
    }
    // Cuts off the messages of the preparation, so a warning found later belongs to the call under
    // test.
    restart_log();
    EXPECT_EQ(resource_set_by_format("Drive%iType", c.value, c.unit_number), c.result);
    for (auto [u, t] : c.after) {
        EXPECT_EQ(type_of(u), t) << "unit " << u;
        // A unit is enabled exactly when it ends up with a type; type 0 means no drive.
        EXPECT_EQ(unit(u - 8)->enable, t != 0 ? 1 : 0) << "unit " << u;
    }
    const std::string warning = "Dual disk drive disables second emulated drive";
    if (c.warning != nullptr) {
        EXPECT_NE(log_text().find(std::string(c.warning) + ": Warning - " + warning),
                  std::string::npos)
            << log_text();
    } else {
        EXPECT_EQ(log_text().find(warning), std::string::npos) << log_text();
    }
}

// Types that lack their bus, and unknown ones, fall back to 1541. A dual drive on unit 8 empties
// unit 9, and beside a dual unit 8 a type for unit 10 becomes 0; the warning names the unit whose
// type was being set. The tests are named by index, since the readable names contain spaces, which
// googletest does not allow.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveSettingsTypes,
    ::testing::Values(
        type_case{"1581 on unit 9", false, {}, 9, 1581, 0, {{9, 1581}}, nullptr},
        type_case{"8050 without the cartridge", false, {}, 9, 8050, 0, {{9, 1541}}, nullptr},
        type_case{"2031 without the cartridge", false, {}, 10, 2031, 0, {{10, 1541}}, nullptr},
        type_case{"2031 with the cartridge", true, {}, 10, 2031, 0, {{10, 2031}}, nullptr},
        type_case{"1551 never", true, {}, 8, 1551, 0, {{8, 1541}}, nullptr},
        type_case{"an unknown type", false, {}, 8, 1234, 0, {{8, 1541}}, nullptr},
        type_case{"a dual drive on unit 8",
                  true,
                  {{9, 1541}},
                  8,
                  8250,
                  0,
                  {{8, 8250}, {9, 0}},
                  "Drive 8"},
        type_case{"a second drive beside a dual unit 8",
                  true,
                  {{8, 4040}},
                  10,
                  1541,
                  0,
                  {{8, 4040}, {10, 0}},
                  "Drive 10"},
        type_case{"no drive", false, {}, 8, 0, 0, {{8, 0}}, nullptr}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(DriveSettings, ADualDriveGoesToHalfTrack76)
{
    set_ieee488_cartridge(true);
    ASSERT_EQ(resource_set_value("Drive8Type", 8250), 0);
    // Positions are half tracks, so 76 is track 38; going back to a 1541 returns the head to track
    // 18, position 36.
    EXPECT_EQ(unit(0)->current_half_track, 76);
    ASSERT_EQ(resource_set_value("Drive8Type", 1541), 0);
    EXPECT_EQ(unit(0)->current_half_track, 36);
}

TEST_F(DriveSettings, ExtendPolicyTakesZeroToTwo)
{
    for (int v : {0, 1, 2}) {
        EXPECT_EQ(resource_set_value("Drive9ExtendImagePolicy", v), 0);
        EXPECT_EQ(unit(1)->extend_image_policy, v);
    }
    // Values just outside the range are refused with a negative result and leave the last good
    // value, 2, in place.
    EXPECT_LT(resource_set_value("Drive9ExtendImagePolicy", 3), 0);
    EXPECT_LT(resource_set_value("Drive9ExtendImagePolicy", -1), 0);
    EXPECT_EQ(unit(1)->extend_image_policy, 2);
}

TEST_F(DriveSettings, TypeUsabilityFollowsBussesDualsAndRoms)
{
    // The second argument is the unit index, so 1 asks about unit 9.
    EXPECT_EQ(drive_type_is_usable(1541, 1), 1);
    EXPECT_EQ(drive_type_is_usable(8050, 0), 0) << "no IEEE-488 bus";
    set_ieee488_cartridge(true);
    EXPECT_EQ(drive_type_is_usable(8050, 0), 1);
    EXPECT_EQ(drive_type_is_usable(8050, 1), 0) << "a dual drive only on unit 8";
    ASSERT_EQ(resource_set_value("Drive9Type", 1541), 0);
    // The query is stricter than the setter: it says no while unit 9 is occupied, whereas setting
    // a dual type on unit 8 succeeds and empties unit 9.
    EXPECT_EQ(drive_type_is_usable(8050, 0), 0) << "unit 9 holds a drive";
}

TEST_F(DriveSettings, TrueEmulationSwitchesEveryUnitWithAType)
{
    // Units 8 and 10 now have a type while 9 has none, so switching back on must enable just those
    // two.
    ASSERT_EQ(resource_set_value("Drive10Type", 1581), 0);
    EXPECT_EQ(unit(2)->enable, 1);
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
    for (int u = 0; u < DRIVE_NUM; u++) {
        EXPECT_EQ(unit(u)->enable, 0) << u;
    }
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 1), 0);
    EXPECT_EQ(unit(0)->enable, 1);
    EXPECT_EQ(unit(1)->enable, 0);
    EXPECT_EQ(unit(2)->enable, 1);
    // Enabling sets the drive's reference to the present main clock, so it does not try to make up
    // cycles from the time it was off.
    EXPECT_EQ(cpu(2)->last_main_clock, maincpu_clk);
}

TEST_F(DriveSettings, TheClockFrequencyFollowsTheTypeAndThePort)
{
    ASSERT_EQ(resource_set_value("Drive9Type", 1581), 0);
    EXPECT_EQ(unit(1)->clock_frequency, 2);
    // The table turns main cycles into whole drive cycles: 4096 x 66517 / 65536 is 4157 at 1 MHz,
    // and twice that for the 2 MHz of a 1581.
    EXPECT_EQ(ctx(1)->cpu_memory->cycles_whole[4096], 2 * 4157u);
    // The first argument is a switch, not a frequency: 0 selects 1 MHz. The table has to be
    // recalculated along with the field.
    drive_set_clock_frequency(0, ctx(1));
    EXPECT_EQ(unit(1)->clock_frequency, 1);
    EXPECT_EQ(ctx(1)->cpu_memory->cycles_whole[4096], 4157u);
}

TEST_F(DriveSettings, OptionsAreRegisteredPerUnitThenTheTrueDriveOptions)
{
    ASSERT_EQ(cmdline_init(), 0);
    ASSERT_EQ(drive_register_options(), 0);
    std::vector<std::string> names;
    for (int i = 0; i < cmdline_num_options(); i++) {
        names.push_back(cmdline_option_at(i)->name);
    }
    const std::vector<std::string> expected = {
        "-drive8type",    "-drive8extend", "-drive9type",    "-drive9extend", "-drive10type",
        "-drive10extend", "-drive11type",  "-drive11extend", "-truedrive",    "+truedrive"};
    // Comparing the whole list catches a missing, an extra or a reordered option: two for each of
    // the four units, then the pair for true emulation.
    EXPECT_EQ(names, expected);
    cmdline_free();
}

}  // namespace
