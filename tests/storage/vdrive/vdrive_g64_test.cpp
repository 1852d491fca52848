// The virtual drive on a G64 image through the unit's GCR store: the main
// CPU runs the test KERNAL tests/roms/serialkernal.s, which loads "P" from
// unit 8 through the serial traps, once from a D64 and once from a G64
// made of that D64's GCR tracks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "services/machine_control.h"
#include "core/resources.h"
#include "core/traps.h"
#include "drive/drive_fixture.h"
#include "storage/attach.h"
#include "storage/diskimage/fsimage_create.h"
#include "storage/diskimage/fsimage_gcr.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialtraps.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdriveinternal.h"

namespace {

// The vector is stored low byte first and is read from the ROM array at offset 0x1FFA.
constexpr uint16_t DONE_LOOP_VECTOR = 0xFFFA;  // the ROM's NMI vector points at "done"

// Everything one load leaves behind, compared as a whole, so the two image types must agree in
// count and status as well as in data.
struct load_result {
    std::vector<uint8_t> loaded;  // $C000 on
    std::vector<uint8_t> page3;   // count, status, ready answer
    bool operator==(const load_result &) const = default;
};

class VDriveG64 : public DriveUnits {
protected:
    void SetUp() override
    {
        kernal = read_bytes(TAVO_BINARY_DIR "/tests/roms/serialkernal.bin");
        // The skip comes before anything is set up; TearDown still runs and returns early on an
        // empty `kernal`.
        if (kernal.size() != 0x2000) {
            GTEST_SKIP() << "test KERNAL serialkernal.bin not assembled";
        }
        DriveUnits::SetUp();
        maincpu_interrupt_status_create();
        maincpu_interrupt_status_bind();
        maincpu_init_timing();
        // Both ROM copies are filled before serial_init puts its traps in. Copying into the trap
        // ROM later would overwrite them.
        std::memcpy(mem_kernal_rom, kernal.data(), 0x2000);
        std::memcpy(mem_kernal_trap_rom, kernal.data(), 0x2000);
        mem_build_config_tables();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(trap_register_resources(), 0);
        ASSERT_EQ(attach_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // This follows the factory defaults, which would otherwise replace the value. The
        // resources themselves must be registered before either step.
        ASSERT_EQ(resource_set_value("VirtualDevices", 1), 0);
        trap_table_init();
        serial_devices_init();
        ASSERT_EQ(serial_init(c64_serial_traps), 0);
        serial_iec_devices_init(0xA4);
        vdrive_init();
        attach_init();
    }
    void TearDown() override
    {
        if (kernal.empty()) {
            return;
        }
        // The disks are detached while the serial devices, the drives and the resources still
        // exist; the resource registry goes after the modules that use it.
        attach_detach_all_at_exit();
        attach_shutdown();
        serial_shutdown();
        realdevice_shutdown();
        maincpu_shutdown_timing();
        maincpu_shutdown();
        trap_table_shutdown();
        resource_free_registry();
        DriveUnits::TearDown();
    }

    // SAVE "P" on unit 8 through the virtual drive's bus entry.
    static void save_p(const std::vector<uint8_t> &program)
    {
        // The bytes go straight to the device's callbacks without the CPU, on secondary address 1,
        // the one for saving. An ASSERT here only leaves this helper, and the calling test goes
        // on.
        serial_device *s = serial_device_get(8);
        vdrive *drive = attach_get_vdrive(8);
        const uint8_t name[] = {'P'};
        ASSERT_EQ(s->open(drive, name, 1, 1), SERIAL_OK);
        for (uint8_t b : program) {
            ASSERT_EQ(s->put(drive, b, 1), SERIAL_OK);
        }
        ASSERT_EQ(s->close(drive, 1), SERIAL_OK);
    }

    // Resets into the ROM and runs until it waits at "done".
    load_result run_load()
    {
        // RAM is cleared so that nothing from an earlier load can pass for the result of this one.
        std::memset(mem_ram, 0, sizeof mem_ram);
        maincpu_clk = 0;
        const uint16_t done = static_cast<uint16_t>(kernal[DONE_LOOP_VECTOR & 0x1FFF] |
                                                    kernal[(DONE_LOOP_VECTOR + 1) & 0x1FFF] << 8);
        // The lambda has to convert to a plain function pointer and so cannot capture; the address
        // reaches it through the void pointer.
        struct target {
            uint16_t pc;
        } t{done};
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(
            2000000, [](void *p) { return maincpu_registers.pc == static_cast<target *>(p)->pc; },
            &t);
        // The run also ends at its limit, so the pc is checked to tell a finished load from one
        // that got stuck.
        EXPECT_EQ(maincpu_registers.pc, done);
        return {std::vector<uint8_t>(mem_ram + 0xC000, mem_ram + 0xC100),
                std::vector<uint8_t>(mem_ram + 0x0300, mem_ram + 0x0303)};
    }

    std::vector<uint8_t> kernal;
};

TEST_F(VDriveG64, AG64MadeFromAD64LoadsTheSameFile)
{
    const std::string d64 = dir.file("work.d64");
    ASSERT_EQ(vdrive_create_image_file(d64.c_str(), "WORK", DISK_IMAGE_TYPE_D64), 0);
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    // The two address bytes and 180 data bytes make 182, which fits the one-byte count at $0300
    // and the 256 bytes that run_load copies.
    std::vector<uint8_t> program = {0x01, 0x08};
    for (int i = 0; i < 180; i++) {
        program.push_back(static_cast<uint8_t>(i * 7 + 3));
    }
    save_p(program);
    const load_result from_d64 = run_load();
    ASSERT_EQ(from_d64.page3[0], program.size());
    ASSERT_EQ(from_d64.page3[1], SERIAL_EOF);
    // The test KERNAL stores what it receives as it comes, so the two address bytes are expected
    // at $C000 too.
    ASSERT_EQ(std::vector<uint8_t>(from_d64.loaded.begin(), from_d64.loaded.begin() + 182),
              program);

    // Attaching converted the D64 (with the saved file) into unit 8's store.
    attach_detach_disk(8);
    ASSERT_EQ(attach_disk(8, d64.c_str()), 0);
    const gcr_image *gcr = unit(0)->gcr;
    // Without a loaded store there would be no tracks to copy below.
    ASSERT_EQ(unit(0)->gcr_image_loaded, 1);
    const std::string g64 = dir.file("work.g64");
    ASSERT_EQ(disk_image_new_file(g64.c_str(), DISK_IMAGE_TYPE_G64), 0);
    disk_image *copy = open(0, g64);
    ASSERT_NE(copy, nullptr);
    // A D64 has 35 tracks. Track numbers start at 1 and the store's arrays at 0, hence t - 1. The
    // other tracks of the new G64 stay as created, and the log still counts 42.
    for (unsigned int t = 1; t <= 35; t++) {
        ASSERT_EQ(disk_image_write_gcr_track(copy, t, gcr->track_size[t - 1],
                                             &gcr->speed_zone[0][0], gcr->track_data[t - 1]),
                  0);
    }
    // The copy is closed before the same file is attached to the drive.
    close(0);

    // The capture starts here, so the messages checked below come from attaching the G64.
    LogCapture log(dir.file("log.txt"));
    ASSERT_EQ(attach_disk(8, g64.c_str()), 0);
    EXPECT_NE(log.text().find("GCR disk image recognised: " + g64 + ", 42 tracks."),
              std::string::npos);
    EXPECT_NE(log.text().find("DriveImage: Unit 8: G64 disk image attached: " + g64 + "."),
              std::string::npos);
    // The comparison covers all 256 bytes from $C000, so stray bytes after the 182 of the program
    // would also fail it.
    EXPECT_EQ(run_load(), from_d64);
}

}  // namespace
