// The drive units inside the whole machine: with the test model of a drive
// in place of the families, unit 8 runs beside the computer at the exact
// clock ratio, caught up by the frame hook.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/interrupt.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "support/drive_model.h"
#include "support/machine_fixture.h"

namespace {

using DriveMachine = drive_model::with_test_dos<MachineFixture>;

TEST_F(DriveMachine, OneEmulatedPalSecondAdvancesUnit8By999996Cycles)
{
    write_roms();
    ASSERT_EQ(machine_init(), 0) << log_text();
    drive_context *ctx = drive_contexts[0];
    ASSERT_EQ(ctx->drive->enable, 1);
    ASSERT_EQ(ctx->drive->idle_method, 0);
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(100000);

    drive_catch_up_all(maincpu_clk);
    const CLOCK main_start = maincpu_clk;
    const CLOCK drive_start = *ctx->clock - ctx->cpu->cycle_correction;
    const uint64_t accum = ctx->cpu->cycle_accum;
    // The frame hook runs the drive meanwhile; the last catch-up ends the
    // second exactly where the main CPU stopped.
    maincpu_run_for(985248);
    drive_catch_up_all(maincpu_clk);
    const CLOCK main_cycles = maincpu_clk - main_start;
    ASSERT_LT(main_cycles - 985248, 8u);
    const CLOCK drive_cycles = *ctx->clock - ctx->cpu->cycle_correction - drive_start;
    EXPECT_EQ(drive_cycles, static_cast<CLOCK>((accum + uint64_t{main_cycles} * 66517) >> 16));
    const CLOCK second = static_cast<CLOCK>((accum + uint64_t{985248} * 66517) >> 16);
    EXPECT_EQ(second - static_cast<CLOCK>(accum + 3360 > 0xFFFF ? 1 : 0), 999996u);
    EXPECT_LT(ctx->cpu->cycle_correction, 8u) << "within one instruction";
}

}  // namespace
