// True drives inside a machine snapshot: the whole machine with unit 8 a
// 1541 running the test DOS (tests/roms/dos1541.s) on a D64, busy with a
// read, and unit 9 a 1571 with a 32 KB copy of it. Restored and run on,
// the drives end where the saved machine's drives end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "core/interrupt.h"
#include "core/snapshot.h"
#include "drive/drive.h"
#include "drive/drive_fixture.h"
#include "drive/drivecpu.h"
#include "services/drive.h"
#include "services/storage.h"
#include "support/machine_fixture.h"
#include "support/snapshot_file.h"

namespace {

// One PAL frame in CPU cycles: 312 raster lines of 63 cycles make 19656.
constexpr CLOCK PAL_FRAME = 312 * 63;

// The helpers work on the running machine: a snapshot is written or read from a trap, between two
// instructions.
class DriveMachineSnapshot : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        const std::vector<uint8_t> dos = rom("dos1541");
        ASSERT_EQ(dos.size(), 0x4000u);
        // The 1571 takes a 32 KB ROM, so the 16 KB DOS goes into it twice.
        std::vector<uint8_t> both = dos;
        both.insert(both.end(), dos.begin(), dos.end());
        write_roms();
        write_bytes(dir_.file("dos1541"), dos);
        write_bytes(dir_.file("dos1571"), both);
        ASSERT_EQ(resource_set_value("SoundDeviceName", "dummy"), 0);
        ASSERT_EQ(resource_set_value("DriveTrueEmulation", 1), 0);
        ASSERT_EQ(machine_init(), 0) << log_text();
        ASSERT_EQ(resource_set_value("Drive9Type", DRIVE_TYPE_1571), 0);
        d64_ = patterned_d64();
        write_bytes(dir_.file("disk.d64"), d64_);
        ASSERT_EQ(attach_disk(8, dir_.file("disk.d64").c_str()), 0) << log_text();
        // This only raises the reset. The four frames after it, 78624 cycles, give the CPUs time
        // to serve it before a test uses the drives.
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(4 * PAL_FRAME);
        ASSERT_EQ(drive_contexts[0]->drive->enable, 1);
        ASSERT_EQ(drive_contexts[1]->drive->enable, 1);
    }

    // Runs `operation` in a trap between two instructions, as the machine's
    // callers do; its result.
    template <typename F>
    static int between_instructions(F operation)
    {
        // A trap takes a plain function and a void pointer, so a capturing lambda cannot be queued
        // itself; this struct carries it. The result stays -2 if the trap never runs, which a
        // check for 0 cannot mistake for success.
        struct call {
            F &operation;
            int result = -2;
        } c{operation};
        EXPECT_EQ(interrupt_queue_trap(
                      [](uint16_t, void *data) {
                          auto *c = static_cast<call *>(data);
                          c->result = c->operation();
                      },
                      &c),
                  0);
        // Enough to reach the next instruction boundary, where the trap is served. That has to
        // happen before the return, because the trap points at `c` in this stack frame.
        maincpu_run_for(1);
        return c.result;
    }
    // The drives' modules as they stand, caught up with the main CPU.
    std::vector<module_bytes> drive_modules(const std::string &name)
    {
        const std::string path = dir_.file(name);
        const int result = between_instructions([&] {
            // The drives may lag behind the main CPU. Caught up first, they are written as they
            // stand at this clock and not at the point they last happened to run to.
            drive_catch_up_all(maincpu_clk);
            snapshot *s = snapshot_create(path.c_str(), 1, 0, "C64");
            const int r = s != nullptr ? drive_write_snapshot(s, 1, 1) : -1;
            snapshot_close(s);
            return r;
        });
        EXPECT_EQ(result, 0);
        return split_modules(read_bytes(path));
    }

    std::vector<uint8_t> d64_;
};

TEST_F(DriveMachineSnapshot, ARestoredMachinesDrivesGoOnExactlyAsTheSavedOnes)
{
    uint8_t *ram8 = drive_contexts[0]->cpu_memory->ram;
    ram8[0x0201] = 25;
    ram8[0x0202] = 7;
    ram8[0x0200] = 1;  // read the block
    // 22656 cycles: long enough for the motor to run and bytes to pass the head, too short for the
    // read to end. The two checks below confirm both.
    maincpu_run_for(PAL_FRAME + 3000);
    ASSERT_EQ(drive_contexts[0]->drive->byte_ready_active, DRIVE_BYTE_READY_ACTIVE);
    ASSERT_NE(ram8[0x0200], 0) << "still reading";

    const std::string file = dir_.file("machine.tsf");
    ASSERT_EQ(between_instructions([&] { return c64_snapshot_write(file.c_str(), 1, 1, 0); }), 0)
        << log_text();
    const CLOCK saved_at = maincpu_clk;
    const std::vector<std::string> names = module_names(read_bytes(file));
    for (const char *name :
         {"DRIVE", "DRIVECPU0", "DRIVECPU1", "GCRIMAGE0", "DRIVEROM0", "DRIVEROM1"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }

    constexpr int FRAMES = 3;
    maincpu_run_for(FRAMES * PAL_FRAME);
    // Measured, not taken as three frames, so that the second run can end at exactly the same
    // clock.
    const CLOCK run_for = maincpu_clk - saved_at;
    const std::vector<module_bytes> expected = drive_modules("expected.tsf");

    // Five more frames take the drives past the expected state, so a restore that changed nothing
    // would not pass.
    maincpu_run_for(5 * PAL_FRAME);
    ASSERT_EQ(between_instructions([&] { return c64_snapshot_read(file.c_str(), 0); }), 0)
        << log_text();
    EXPECT_NE(log_text().find("Drive 8: RESET (For undump)."), std::string::npos);
    // The restore has put maincpu_clk back, so this difference leads to the absolute clock at
    // which the expected modules were taken.
    maincpu_run_for(saved_at + run_for - maincpu_clk);
    const std::vector<module_bytes> actual = drive_modules("actual.tsf");

    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++) {
        EXPECT_EQ(actual[i].name, expected[i].name);
        // Compared inside EXPECT_TRUE so that a failure names the module instead of printing all
        // its bytes.
        EXPECT_TRUE(actual[i].bytes == expected[i].bytes) << actual[i].name << " differs";
    }
}

}  // namespace
