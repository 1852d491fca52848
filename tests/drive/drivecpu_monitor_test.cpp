// The monitor on a true drive's CPU: checkpoints in the unit's memory space
// stop that CPU before the instruction, and steps run on it, through the
// monitor interface the drive core gives the unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/mon_breakpoint.h"
#include "monitor/monitor.h"
#include "support/drive_core_fixture.h"
#include "support/monitor_doubles.h"

namespace {

// The test DOS after reset: $F000 SEI; $F001 CLD; $F002 LDX #$FF; $F004 TXS.
class DriveCpuMonitor : public DriveCore {
protected:
    void SetUp() override
    {
        DriveCore::SetUp();
        ASSERT_EQ(init_result_, 0);
        monitor_doubles::active = &doubles_;
        mon_set_outside(&monitor_doubles::outside);
        mon_cpu_type cpu_6502;
        mon_define_cpu_6502(&cpu_6502);
        mon_cpu_type *const types[] = {&cpu_6502, nullptr};
        mon_interface *const drives[4] = {drivecpu_get_monitor_interface(0), nullptr, nullptr,
                                          nullptr};
        mon_init(&computer_.iface, drives, types);
        computer_.regs.pc = 0x1234;
        stops.clear();
        // Each stay notes the unit's clock and PC as it opens.
        doubles_.on_print = [](const std::string &text) {
            if (text.rfind("\n** Monitor", 0) == 0) {
                stops.push_back({*ctx()->clock, cpu()->registers.pc});
            }
        };
    }
    void TearDown() override
    {
        mon_shutdown();
        mon_set_outside(nullptr);
        monitor_doubles::active = nullptr;
        DriveCore::TearDown();
    }
    std::string command(const std::string &line)
    {
        doubles_.output.clear();
        mon_process_line(line.c_str());
        return doubles_.output;
    }
    bool monitor_bit() const { return (interrupt_pending(cpu()->int_status) & IK_MONITOR) != 0; }

    struct stop {
        CLOCK clock;
        uint32_t pc;
    };
    static inline std::vector<stop> stops;

    monitor_doubles doubles_;
    flat_unit computer_{true};
};

TEST_F(DriveCpuMonitor, ABreakpointStopsTheDriveCpuAtItsInstruction)
{
    EXPECT_EQ(command("break 8:f002"), "BREAK: 1 A:$f002   enabled\n");
    EXPECT_TRUE(monitor_bit());
    EXPECT_FALSE(computer_.monitor_pending()) << "the computer's CPU is not asked";
    doubles_.input = {"x"};
    doubles_.output.clear();
    run(100);
    ASSERT_EQ(stops.size(), 1u) << doubles_.output;
    // The reset is served at clock 6; SEI and CLD take two cycles each.
    EXPECT_EQ(stops[0].clock, 10u);
    EXPECT_EQ(stops[0].pc, 0xF002u);
    const std::string &out = doubles_.output;
    // A drive has no raster position; the prompt is the default readspace's.
    EXPECT_EQ(out, "#1 (Break) .8:f002   A2 FF      LDX #$FF\n\n** Monitor\n(C:$1234) ");
    EXPECT_EQ(mon_find_checkpoint(1)->hit_count, 1);
    EXPECT_EQ(cpu()->registers.x, 0xFF) << "the unit ran on after the stay";

    command("del 1");
    EXPECT_FALSE(monitor_bit()) << "the last checkpoint gone, the unit runs unchecked";
}

TEST_F(DriveCpuMonitor, StepsRunOnTheDriveCpuThatStopped)
{
    command("break 8:f000");
    doubles_.input = {"del", "z", "x"};
    run(100);
    ASSERT_EQ(stops.size(), 2u) << doubles_.output;
    EXPECT_EQ(stops[0].clock, 6u);
    EXPECT_EQ(stops[0].pc, 0xF000u);
    // One instruction later: SEI ran, nothing else.
    EXPECT_EQ(stops[1].clock, 8u);
    EXPECT_EQ(stops[1].pc, 0xF001u);
    EXPECT_NE(doubles_.output.find("\n** Monitor\n.8:f001   D8         CLD\n"), std::string::npos)
        << doubles_.output;
    EXPECT_FALSE(monitor_bit()) << "stepping ended with its stop";
}

TEST_F(DriveCpuMonitor, AStoreWatchStopsAfterTheDrivesStore)
{
    // $0300: LDA #$5A; STA $0400; NOP.
    load_program({0xA9, 0x5A, 0x8D, 0x00, 0x04, 0xEA});
    stops.clear();
    EXPECT_EQ(command("watch store 8:0400"), "WATCH: 1 A:$0400 store   enabled\n");
    doubles_.input = {"x"};
    doubles_.output.clear();
    run(20);
    ASSERT_EQ(stops.size(), 1u) << doubles_.output;
    EXPECT_EQ(stops[0].pc, 0x0305u);
    EXPECT_EQ(ram()[0x0400], 0x5A);
    EXPECT_EQ(doubles_.output.rfind("#1 (Watch-store) .8:0305   EA         NOP\n", 0), 0u)
        << doubles_.output;
    command("del 1");
    EXPECT_FALSE(monitor_bit());
}

}  // namespace
