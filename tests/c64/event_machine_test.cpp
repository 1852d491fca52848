// The event history on the whole machine running the raster interrupt test
// KERNAL: a recording that starts with a hard reset and its playback, which
// resets the machine again and replays the input at the recorded clocks,
// also when a first stop could not write its end snapshot.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "c64/memory.h"
#include "core/event.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "services/uicommands.h"
#include "support/screenshot_machine_fixture.h"

namespace {

constexpr CLOCK PAL_FRAME = 312 * 63;

class EventMachineBase : public ScreenshotMachineFixture {
protected:
    explicit EventMachineBase(const char *kernal_image) : ScreenshotMachineFixture(kernal_image) {}

    void SetUp() override
    {
        ScreenshotMachineFixture::SetUp();
        ASSERT_EQ(event_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("Directory", dir_.path().string().c_str()), 0);
        ASSERT_EQ(resource_set_value("SoundDeviceName", "dummy"), 0);
        std::filesystem::create_directories(dir_.file("events"));
        ASSERT_EQ(resource_set_value("EventSnapshotDir", dir_.file("events").c_str()), 0);
        event_init();
        ASSERT_NO_FATAL_FAILURE(boot());
        keyboard_init();
        joystick_init();
        maincpu_run_for(2 * PAL_FRAME);
    }
    void TearDown() override
    {
        joystick_shutdown();
        keyboard_shutdown();
        event_shutdown();
        ScreenshotMachineFixture::TearDown();
    }

    // One instruction at a time until port 2 reads `value`: the clock
    // after that instruction, or 0 when it does not come within `limit`.
    static CLOCK run_until_port2(uint8_t value, CLOCK limit)
    {
        const CLOCK end = maincpu_clk + limit;
        while (maincpu_clk < end) {
            maincpu_run_for(1);
            if (joystick_port_live(2) == value) {
                return maincpu_clk;
            }
        }
        return 0;
    }
};

// The parameter: whether the first stop finds no place for its end snapshot.
class EventMachine : public EventMachineBase, public ::testing::WithParamInterface<bool> {
protected:
    EventMachine() : EventMachineBase("rasterkernal") {}
};

TEST_P(EventMachine, AResetStartReplaysAfterAHardResetAtTheRecordedClocks)
{
    ASSERT_EQ(resource_set_value("EventStartMode", EVENT_START_MODE_RESET), 0);
    ASSERT_EQ(event_record_start(), 0);
    maincpu_run_for(1);
    ASSERT_TRUE(event_is_recording());
    maincpu_run_for(PAL_FRAME);
    const CLOCK after_reset = maincpu_clk;
    ASSERT_LT(after_reset, 2 * PAL_FRAME) << "the start's hard reset restarts the clock";

    joystick_port_assign(2, 0x10);
    const CLOCK fire = run_until_port2(0x10, 0x4000 + 100);
    ASSERT_NE(fire, 0u);
    maincpu_run_for(PAL_FRAME + 777);
    if (GetParam()) {
        // The recording goes on without the failed stop's end event.
        std::filesystem::remove_all(dir_.file("events"));
        ASSERT_EQ(event_record_stop(), 0);
        maincpu_run_for(1);
        ASSERT_NE(log_text().find("Could not create end snapshot file"), std::string::npos);
        ASSERT_TRUE(event_is_recording());
        std::filesystem::create_directories(dir_.file("events"));
        maincpu_run_for(PAL_FRAME);
    }
    joystick_port_assign(2, 0x00);
    const CLOCK release = run_until_port2(0x00, 0x4000 + 100);
    ASSERT_NE(release, 0u);
    maincpu_run_for(PAL_FRAME);

    ASSERT_EQ(event_record_stop(), 0);
    maincpu_run_for(1);
    ASSERT_FALSE(event_is_recording()) << log_text();
    const CLOCK stopped = maincpu_clk;
    const std::vector<uint8_t> ram(mem_ram, mem_ram + 0x10000);
    ASSERT_TRUE(std::filesystem::exists(dir_.file("events/end.tsf")));

    // The machine runs on elsewhere before the playback resets it, and its
    // registers differ from those the recording's reset met (the ROM keeps
    // the carry it starts with in its main loop; its nested interrupt
    // pushes it).
    maincpu_run_for(3 * PAL_FRAME + 123);
    interrupt_queue_trap(
        [](uint16_t, void *) {
            maincpu_registers.a ^= 0xFF;
            maincpu_registers.x ^= 0xFF;
            maincpu_registers.y ^= 0xFF;
            maincpu_registers.p ^= P_CARRY;
        },
        nullptr);
    maincpu_run_for(1);
    ASSERT_EQ(event_playback_start(), 0);
    maincpu_run_for(1);
    ASSERT_TRUE(event_is_playing_back()) << log_text();
    // Host input is ignored while the playback runs.
    joystick_port_assign(2, 0x01);
    EXPECT_EQ(run_until_port2(0x10, 4 * PAL_FRAME), fire);
    EXPECT_EQ(run_until_port2(0x00, 4 * PAL_FRAME), release);
    while (event_is_playing_back() && maincpu_clk < stopped + PAL_FRAME) {
        maincpu_run_for(1);
    }
    EXPECT_FALSE(event_is_playing_back());
    EXPECT_EQ(maincpu_clk, stopped);
    // All RAM, the cells under the processor port with it: the hard resets
    // of recording and playback start from the same power-on state,
    // whatever the VIC-II fetched before them (the reset routine's first
    // writes store what it fetches) and whatever the registers held.
    for (size_t i = 0; i < ram.size(); i++) {
        ASSERT_EQ(mem_ram[i], ram[i]) << "RAM at " << std::hex << i;
    }
    EXPECT_EQ(joystick_port_live(2), 0x00);
}

// The echo KERNAL puts every key it sees on the screen.
class EventEcho : public EventMachineBase {
protected:
    EventEcho() : EventMachineBase("echokernal") {}
};

TEST_F(EventEcho, KeysAndAJoystickOverThreeSecondsReplayToTheSameMemoryAndClock)
{
    constexpr CLOCK SECOND = 985248;
    ASSERT_EQ(resource_set_value("EventStartMode", EVENT_START_MODE_FILE_SAVE), 0);
    ASSERT_EQ(event_record_start(), 0);
    maincpu_run_for(1);
    ASSERT_TRUE(event_is_recording()) << log_text();
    const CLOCK start = maincpu_clk;
    static const struct {
        int row, column;
    } keys[] = {{1, 2}, {3, 4}, {6, 1}, {7, 7}, {2, 5}};
    for (const auto &k : keys) {
        ASSERT_EQ(keyboard_set_key_delayed(k.row, k.column, 1), 0);
        maincpu_run_for(5 * PAL_FRAME + 311);
        ASSERT_EQ(keyboard_set_key_delayed(k.row, k.column, 0), 0);
        maincpu_run_for(7 * PAL_FRAME + 97);
    }
    joystick_port_assign(2, 0x04);
    maincpu_run_for(start + 3 * SECOND - maincpu_clk);
    ASSERT_NE(mem_ram[0x0404], 0xFF) << "the echo saw all five keys";

    ASSERT_EQ(event_record_stop(), 0);
    maincpu_run_for(1);
    ASSERT_FALSE(event_is_recording()) << log_text();
    const CLOCK stopped = maincpu_clk;
    const std::vector<uint8_t> ram(mem_ram, mem_ram + 0x10000);

    // The machine moves on, with other keys, before the playback.
    keyboard_set_key_delayed(0, 0, 1);
    maincpu_run_for(SECOND / 2);
    ASSERT_EQ(event_playback_start(), 0);
    maincpu_run_for(1);
    ASSERT_TRUE(event_is_playing_back()) << log_text();
    joystick_port_assign(2, 0x01);
    while (event_is_playing_back() && maincpu_clk < stopped + PAL_FRAME) {
        maincpu_run_for(1);
    }
    EXPECT_FALSE(event_is_playing_back());
    EXPECT_EQ(maincpu_clk, stopped);
    EXPECT_EQ(joystick_port_live(2), 0x04) << "host input is ignored during the playback";
    for (size_t i = 0; i < ram.size(); i++) {
        ASSERT_EQ(mem_ram[i], ram[i]) << "RAM at " << std::hex << i;
    }
}

TEST_F(EventEcho, TheMenuCommandsStartAndStopByTheHistorysState)
{
    ASSERT_EQ(resource_set_value("EventStartMode", EVENT_START_MODE_FILE_SAVE), 0);
    ui_event_command_run(ui_event_command::return_to_milestone);
    ui_event_command_run(ui_event_command::set_milestone);
    maincpu_run_for(1);
    EXPECT_FALSE(event_is_recording()) << "nothing to mark or return to";

    ui_event_command_run(ui_event_command::record);
    maincpu_run_for(1);
    ASSERT_TRUE(event_is_recording()) << log_text();
    const CLOCK start = maincpu_clk;
    maincpu_run_for(PAL_FRAME);
    ui_event_command_run(ui_event_command::set_milestone);
    maincpu_run_for(1);
    const CLOCK milestone = maincpu_clk;
    maincpu_run_for(3 * PAL_FRAME);
    ui_event_command_run(ui_event_command::return_to_milestone);
    maincpu_run_for(1);
    EXPECT_TRUE(event_is_recording());
    EXPECT_LE(maincpu_clk, milestone + 8) << "the milestone's snapshot is restored";
    ui_event_command_run(ui_event_command::playback);
    maincpu_run_for(1);
    EXPECT_FALSE(event_is_playing_back()) << "no playback while recording";

    ui_event_command_run(ui_event_command::record);
    maincpu_run_for(1);
    ASSERT_FALSE(event_is_recording());
    const CLOCK stopped = maincpu_clk;

    ui_event_command_run(ui_event_command::playback);
    maincpu_run_for(1);
    ASSERT_TRUE(event_is_playing_back()) << log_text();
    EXPECT_LT(maincpu_clk, start + 8) << "the start snapshot is restored";
    ui_event_command_run(ui_event_command::playback);
    EXPECT_FALSE(event_is_playing_back()) << "a second choice stops it";
    EXPECT_LT(maincpu_clk, stopped);
}

INSTANTIATE_TEST_SUITE_P(FirstStop, EventMachine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Fails" : "Succeeds";
                         });

}  // namespace
