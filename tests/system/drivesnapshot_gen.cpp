// Writes the machine snapshot the drive snapshot system test starts the
// program with: the console machine with the test ROMs (the autostart test
// KERNAL, which waits at READY.) and a true 1541 on unit 8 running the test
// DOS, saved without disks and ROMs to the file named by
// TAVO_DRIVE_SNAPSHOT.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "core/interrupt.h"
#include "drive/drive.h"
#include "services/drive.h"
#include "support/machine_fixture.h"

namespace {

constexpr CLOCK PAL_FRAME = 312 * 63;

class DriveSnapshotFile : public MachineFixture {};

TEST_F(DriveSnapshotFile, Write)
{
    const char *out = std::getenv("TAVO_DRIVE_SNAPSHOT");
    ASSERT_NE(out, nullptr) << "TAVO_DRIVE_SNAPSHOT names the file to write";
    kernal = rom("autostartkernal");
    write_roms();
    write_bytes(dir_.file("dos1541"), rom("dos1541"));
    ASSERT_EQ(resource_set_value("SoundDeviceName", "dummy"), 0);
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 1), 0);
    ASSERT_EQ(resource_set_value("Drive8Type", DRIVE_TYPE_1541), 0);
    ASSERT_EQ(machine_init(), 0) << log_text();
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(50 * PAL_FRAME);
    ASSERT_EQ(drive_contexts[0]->drive->enable, 1) << log_text();

    struct call {
        std::string name;
        int result = -2;
    } c{out};
    ASSERT_EQ(interrupt_queue_trap(
                  [](uint16_t, void *data) {
                      auto *c = static_cast<call *>(data);
                      c->result = c64_snapshot_write(c->name.c_str(), 0, 0, 0);
                  },
                  &c),
              0);
    maincpu_run_for(1);
    ASSERT_EQ(c.result, 0) << log_text();
}

}  // namespace
