// A LOAD over the emulated serial lines from the larger drives: the test
// KERNAL talks to the test DOS in a true 1581, which reads the file from a
// D81 through its WD1770 and answers on its CIA, and in a true 1571 at
// 2 MHz, which follows the file onto side 1 of a D71; with true emulation
// off the serial traps and the virtual drive give the same bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "c64/c64iec.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "support/iec_load_dd_disks.h"
#include "support/iec_load_fixture.h"

namespace {

using iec_load::FILE_LENGTH;

constexpr int LOAD_SECONDS = 60;
// Side 1 starts 70 half tracks above side 0.
constexpr int SIDE_1_HALF_TRACKS = 70;

struct dd_case {
    const char *name;
    int type;
    const char *file;
    bool true_drive;
};

void PrintTo(const dd_case &c, std::ostream *os) { *os << c.name; }

// What a true drive did while the computer loaded.
struct seen {
    bool led = false;
    bool fast_on_side_1 = false;  // 2 MHz with the head at half track 72 or above
};

class IecLoadDd : public IecLoadFixture, public ::testing::WithParamInterface<dd_case> {
protected:
    void SetUp() override
    {
        IecLoadFixture::SetUp();
        write_bytes(dir_.file("dos1571"), rom("dos1571"));
        write_bytes(dir_.file("dos1581"), rom("dos1581"));
        write_bytes(dir_.file("disk.d71"), iec_load::d71());
        write_bytes(dir_.file("disk.d81"), iec_load::d81());
    }

    // Runs as run_to_done does, looking at unit 8 after every instruction.
    bool run_watching(int seconds, seen *s)
    {
        struct watch {
            uint16_t pc;
            seen *s;
        } w{static_cast<uint16_t>(kernal[0x1FFA] | kernal[0x1FFB] << 8), s};
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(
            static_cast<CLOCK>(seconds) * 985248,
            [](void *d) {
                auto *w = static_cast<watch *>(d);
                const drive_state *drive = drive_contexts[0]->drive;
                w->s->led = w->s->led || (drive->led_status & 1) != 0;
                w->s->fast_on_side_1 =
                    w->s->fast_on_side_1 || (drive->clock_frequency == 2 &&
                                             drive->current_half_track >= 2 + SIDE_1_HALF_TRACKS);
                return maincpu_registers.pc == w->pc;
            },
            &w);
        return maincpu_registers.pc == w.pc;
    }
};

TEST_P(IecLoadDd, TheFileArrivesWhole)
{
    const dd_case &c = GetParam();
    ASSERT_EQ(resource_set_value("Drive8Type", c.type), 0);
    if (!c.true_drive) {
        ASSERT_EQ(resource_set_value("DriveTrueEmulation", 0), 0);
    }
    ASSERT_EQ(machine_init(), 0) << log_text();
    ASSERT_EQ(attach_disk(8, dir_.file(c.file).c_str()), 0) << log_text();
    set_load(8, 0, "P");
    seen s;
    ASSERT_TRUE(run_watching(LOAD_SECONDS, &s)) << "the LOAD never ended";
    ASSERT_EQ(count(), FILE_LENGTH);
    EXPECT_EQ(loaded(FILE_LENGTH), iec_load::file_bytes());
    EXPECT_EQ(mem_ram[iec_load::STATUS], 0x40) << "end of file, no error";
    EXPECT_EQ(mem_ram[iec_load::KERNAL_STATUS], 0x40);
    if (!c.true_drive) {
        return;
    }
    maincpu_run_for(20000);  // the drive sees the last UNLISTEN end
    drive_catch_up_all(maincpu_clk);
    const drive_state *drive = drive_contexts[0]->drive;
    EXPECT_NE(drive->led_status & 1, 0) << "the file open again";
    if (c.type == DRIVE_TYPE_1581) {
        EXPECT_TRUE(s.led) << "lit during the load";
    } else {
        EXPECT_TRUE(s.fast_on_side_1);
        EXPECT_EQ(drive->clock_frequency, 2);
        EXPECT_EQ(drive->side, 1);
        EXPECT_EQ(drive->current_half_track, 2 * 70) << "the last block's track";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drives, IecLoadDd,
    ::testing::Values(dd_case{"D81On1581", DRIVE_TYPE_1581, "disk.d81", true},
                      dd_case{"D81ThroughTheTraps", DRIVE_TYPE_1581, "disk.d81", false},
                      dd_case{"D71Side1On1571", DRIVE_TYPE_1571, "disk.d71", true},
                      dd_case{"D71ThroughTheTraps", DRIVE_TYPE_1571, "disk.d71", false}),
    [](const ::testing::TestParamInfo<dd_case> &info) { return std::string(info.param.name); });

}  // namespace
