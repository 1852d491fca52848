// Machine timing of the video standards, the change of standard and the
// machine's keys.
#include "c64/c64machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "support/machine_fixture.h"

namespace {

// Names of the steps the machine code reports, in call order; shared by all tests here and emptied
// in SetUp.
std::vector<std::string> steps;
void record_step(const char *name) { steps.emplace_back(name); }

class C64Machine : public MachineFixture {
protected:
    bool whole_machine() const override { return false; }
    void SetUp() override
    {
        MachineFixture::SetUp();
        steps.clear();
        // Installed after the base SetUp, so the steps of applying the factory values are not
        // recorded.
        machine_set_step_observer(record_step);
    }
    static int count(const char *name)
    {
        int n = 0;
        for (const std::string &s : steps) {
            n += s == name;
        }
        return n;
    }
};

// The columns depend on each other: 63 cycles by 312 lines is 19656 per frame, and 985248 / 19656
// gives the refresh rate of about 50.12. Standard -1 is in force at the start, so its row comes
// last, where setting it is a real change.
TEST_F(C64Machine, TimingRowsOfTheThreeStandards)
{
    struct timing_case {
        int standard;
        machine_timing expected;
    };
    const timing_case cases[] = {
        {-2, {65, 17095, 1022730, 59.82626498976309, 263}},
        {-3, {64, 16768, 1022730, 60.99296278625955, 262}},
        {-1, {63, 19656, 985248, 50.124542124542124, 312}},
    };
    for (const timing_case &c : cases) {
        SCOPED_TRACE(c.standard);
        ASSERT_EQ(resource_set_value("MachineVideoStandard", c.standard), 0);
        const machine_timing &t = machine_get_timing();
        EXPECT_EQ(t.cycles_per_line, c.expected.cycles_per_line);
        EXPECT_EQ(t.cycles_per_frame, c.expected.cycles_per_frame);
        EXPECT_EQ(t.cycles_per_second, c.expected.cycles_per_second);
        EXPECT_DOUBLE_EQ(t.refresh_rate, c.expected.refresh_rate);
        EXPECT_EQ(t.lines_per_frame, c.expected.lines_per_frame);
        EXPECT_EQ(c64_get_cycles_per_second(), c.expected.cycles_per_second);
        // The clock guard takes one whole frame as its base, so this must follow each change of
        // standard.
        EXPECT_EQ(clock_guard_get_base(maincpu_clock_guard), CLOCK(c.expected.cycles_per_frame));
    }
}

TEST_F(C64Machine, ChangingTheStandardNotifiesInOrderThenHardResetsOnce)
{
    // Drops what the set-up left pending, so the reset bit checked below can come only from this
    // change.
    maincpu_int_status->global_pending_int = 0;
    ASSERT_EQ(resource_set_value("MachineVideoStandard", -2), 0);
    const std::vector<std::string> expected = {
        "vsync_set_timing",
        "sound_set_clock_parameters",
        "debug_set_machine_parameter",
        "drive_set_machine_clock_rate",
        "iec_device_set_clock_rate",
        "sid_set_machine_clock",
        "clock_guard_set_base",
        "vicii_apply_video_standard",
        "machine_request_reset",
        "vicii_powerup_registers",
    };
    // Compares the whole list, so a missing, repeated or reordered step fails.
    EXPECT_EQ(steps, expected);
    EXPECT_NE(maincpu_int_status->global_pending_int & IK_RESET, 0u);

    steps.clear();
    ASSERT_EQ(resource_set_value("MachineVideoStandard", -2), 0);
    EXPECT_TRUE(steps.empty()) << "the same standard again changes nothing";
}

TEST_F(C64Machine, InvalidStandardIsRefused)
{
    // 0 and -4 lie just outside the accepted range of -3 to -1. A refused value must leave the
    // stored one at -1 and run no step.
    for (int value : {0, -4, 1, 312}) {
        EXPECT_EQ(resource_set_value("MachineVideoStandard", value), -1) << value;
        int stored = 0;
        ASSERT_EQ(resource_get_value("MachineVideoStandard", &stored), 0);
        EXPECT_EQ(stored, -1);
    }
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(machine_get_timing().cycles_per_frame, 19656);
}

TEST_F(C64Machine, UnknownTimingKeepsTheRecord)
{
    // Calls the timing change directly, past the range check of the resource. An unknown number is
    // logged and the 63-cycle record stays.
    machine_change_timing(-7);
    EXPECT_NE(log_text().find("Unknown machine timing."), std::string::npos);
    EXPECT_EQ(machine_get_timing().cycles_per_line, 63);
}

TEST_F(C64Machine, FactoryStandardAppliedAtTheFirstSetting)
{
    // The fixture set the factory values: PAL was applied with its reset.
    resource_free_registry();
    // Freeing and registering again forgets which standard was applied. Setting -1 then counts as
    // a change and requests one reset, although it equals the factory value.
    c64_machine_free_resources();
    ASSERT_EQ(resource_init_registry("C64"), 0);
    ASSERT_EQ(c64_machine_register_resources(), 0);
    steps.clear();
    ASSERT_EQ(resource_set_value("MachineVideoStandard", -1), 0);
    EXPECT_EQ(count("machine_request_reset"), 1);
}

TEST_F(C64Machine, LineAndCycleOfTheMainClock)
{
    struct position_case {
        CLOCK clk;
        unsigned line;
        int cycle;
    };
    for (const position_case c : {position_case{0, 0, 0},
                                  {62, 0, 62},
                                  {63, 1, 0},
                                  {19655, 311, 62},
                                  {19656, 0, 0},
                                  {19656 * 3 + 63 * 5 + 7, 5, 7}}) {
        maincpu_clk = c.clk;
        // No case expects 99, so an output that is not written shows up as a failure.
        unsigned line = 99;
        int cycle = 99;
        c64_get_line_cycle(&line, &cycle);
        EXPECT_EQ(line, c.line) << c.clk;
        EXPECT_EQ(cycle, c.cycle) << c.clk;
    }
    maincpu_clk = 0;
}

TEST_F(C64Machine, SecondSidAddresses)
{
    struct address_case {
        int address, result;
    };
    // The second chip has 32 registers, and its window must end inside its area: 0xD7E0 + 0x1F is
    // 0xD7FF and 0xDFE0 + 0x1F is 0xDFFF, so one address higher is refused. 0xD400 to 0xD41F
    // belongs to the first chip.
    for (const address_case c : {address_case{0xD420, 0},
                                 {0xD7E0, 0},
                                 {0xD41F, -1},
                                 {0xD7E1, -1},
                                 {0xDE00, 0},
                                 {0xDFE0, 0},
                                 {0xDFE1, -1},
                                 {0xDDFF, -1},
                                 {0xD400, -1}}) {
        EXPECT_EQ(c64_check_sid_stereo_address(c.address), c.result) << std::hex << c.address;
    }
    // The resource applies the same limits as the direct check.
    EXPECT_EQ(resource_set_value("SidStereoAddressStart", 0xDFE1), -1);
    EXPECT_EQ(resource_set_value("SidStereoAddressStart", 0xD500), 0);
}

TEST_F(C64Machine, EmuIdWithoutCartridgeAndStoredKeys)
{
    EXPECT_EQ(resource_set_value("EmuID", 1), 0);
    // The resource setters write these globals at once, so no reset is needed to see the change.
    EXPECT_EQ(c64_emuid_enabled, 1);
    EXPECT_EQ(resource_set_value("EmuID", 0), 0);
    EXPECT_EQ(resource_set_value("AciaDE", 1), 0);
    EXPECT_EQ(c64_acia_de_enabled, 1);
    EXPECT_EQ(resource_set_value("KernalRev", "sx"), 0);
    const char *rev = nullptr;
    ASSERT_EQ(resource_get_value("KernalRev", &rev), 0);
    EXPECT_STREQ(rev, "sx");
    int keymap = -1;
    EXPECT_EQ(resource_get_value("KeymapIndex", &keymap), 0)
        << "keymap keys come with the machine's";
    EXPECT_EQ(keymap, 1);
}

}  // namespace
