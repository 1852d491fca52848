// The virtual drive behind the KERNAL serial traps: the byte sequences of
// SAVE, LOAD and the command channel as the KERNAL sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/resources.h"
#include "core/traps.h"
#include "core/zfile.h"
#include "storage/attach.h"
#include "storage/diskimage/diskimage.h"
#include "storage/serial/realdevice.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialtraps.h"
#include "storage/vdrive/vdrive.h"
#include "storage/vdrive/vdriveinternal.h"
#include "support/kernal_trap_bytes.h"
#include "support/scratch_files.h"

namespace {

// Gives each test its own C64 memory, registry and freshly created D64 on unit 8. The static
// helpers share no state of their own: bytes and status pass through memory at 0x95 and 0x90, so
// they work only after SetUp.
class VDriveSerial : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_build_config_tables();
        mem_pla_config_changed();
        maincpu_registers = cpu_registers{};
        set_kernal_trap_bytes();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(trap_register_resources(), 0);
        ASSERT_EQ(attach_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // This comes after the factory defaults, which would otherwise overwrite the setting.
        ASSERT_EQ(resource_set_value("VirtualDevices", 1), 0);
        trap_table_init();
        serial_devices_init();
        ASSERT_EQ(serial_init(c64_serial_traps), 0);
        serial_iec_devices_init(0xA4);
        disk_image_init();
        vdrive_init();
        attach_init();
        const std::string path = (dir.path() / "disk.d64").string();
        ASSERT_EQ(vdrive_create_image_file(path.c_str(), "WORK", DISK_IMAGE_TYPE_D64), 0);
        ASSERT_EQ(attach_disk(8, path.c_str()), 0);
        mem_store(0x90, 0);
    }
    void TearDown() override
    {
        // Images are detached while the attach and serial layers still exist; the layers
        // themselves go down after that.
        attach_detach_all_at_exit();
        attach_shutdown();
        serial_shutdown();
        realdevice_shutdown();
        trap_table_shutdown();
        resource_free_registry();
        zfile_shutdown();
    }

    static void atn(uint8_t byte)
    {
        // The trap finds its byte at 0x95, so the store has to come first.
        mem_store(0x95, byte);
        // ASSERT leaves only this helper. After a failure the calling test runs on.
        ASSERT_EQ(serial_trap_on_atn(), 1);
    }
    static void send(uint8_t byte)
    {
        mem_store(0x95, byte);
        ASSERT_EQ(serial_trap_on_send_byte(), 1);
    }
    static uint8_t receive()
    {
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_EQ(serial_trap_on_receive_byte(), 1);
        return maincpu_registers.a;
    }
    static uint8_t status() { return mem_read(0x90); }

    // OPEN on secondary sa with a name, as the KERNAL sends it.
    static void open(const std::string &name, uint8_t sa)
    {
        // 0x28 is LISTEN for device 8, 0xF0 plus sa is OPEN, and 0x3F is UNLISTEN, which ends the
        // name. The secondary address must stay below 16 or it would change the command bits.
        atn(0x28);
        atn(static_cast<uint8_t>(0xF0 | sa));
        for (char c : name) {
            send(static_cast<uint8_t>(c));
        }
        atn(0x3F);
    }
    static void close(uint8_t sa)
    {
        atn(0x28);
        atn(static_cast<uint8_t>(0xE0 | sa));
        atn(0x3F);
    }
    static void save(const std::string &name, const std::vector<uint8_t> &data)
    {
        open(name, 1);
        // The name ended with UNLISTEN in open(), so the data needs a new LISTEN, with 0x61
        // selecting channel 1.
        atn(0x28);
        atn(0x61);
        for (uint8_t b : data) {
            send(b);
        }
        atn(0x3F);
        close(1);
    }
    // LOAD: every byte up to the one with status 64.
    static std::vector<uint8_t> load(const std::string &name, uint8_t *last_status)
    {
        // The channel stays open and the drive stays talker on return. The caller must finish with
        // untalk_and_close(0), and may read further before that.
        open(name, 0);
        atn(0x48);
        atn(0x60);
        std::vector<uint8_t> out;
        // The bound keeps a drive that never reports an end from hanging the test.
        for (int i = 0; i < 100000; ++i) {
            // Cleared for each byte, so the status tested below belongs to this byte alone.
            mem_store(0x90, 0);
            out.push_back(receive());
            if (status() != 0) {
                break;
            }
        }
        *last_status = status();
        return out;
    }
    static void untalk_and_close(uint8_t sa)
    {
        atn(0x5F);
        close(sa);
    }
    static std::string command_reply()
    {
        atn(0x48);
        atn(0x6F);
        std::string text;
        for (int i = 0; i < 100; ++i) {
            mem_store(0x90, 0);
            text += static_cast<char>(receive());
            if (status() & 0x40) {
                break;
            }
        }
        atn(0x5F);
        return text;
    }

    // Declared in the fixture, so it is destroyed after TearDown has detached the image that lies
    // in it.
    ScratchDir dir;
};

TEST_F(VDriveSerial, SaveThenLoadGivesTheSameBytes)
{
    // The 702 bytes need three blocks of 254, so the test crosses two block links.
    std::vector<uint8_t> program = {0x01, 0x08};
    for (int i = 0; i < 700; ++i) {
        program.push_back(static_cast<uint8_t>(i * 13));
    }
    save("PROGRAM", program);
    uint8_t st = 0;
    EXPECT_EQ(load("PROGRAM", &st), program);
    EXPECT_EQ(st, 0x40);
    untalk_and_close(0);
}

TEST_F(VDriveSerial, TheListingEndsWithEndOfFileAndThen199)
{
    uint8_t st = 0;
    const auto listing = load("$", &st);
    EXPECT_EQ(st, 0x40);
    EXPECT_EQ(listing.size(), 64u);
    // load() has not sent UNTALK, so the next receive reads past the end of the same listing.
    mem_store(0x90, 0);
    EXPECT_EQ(receive(), 199);
    EXPECT_EQ(status() & 0x40, 0x40);
    untalk_and_close(0);
}

TEST_F(VDriveSerial, SavingAnExistingNameWithoutReplaceReportsFileExists)
{
    // Reads the power-on reply out of the way, so the next reply is the one left by the second
    // SAVE.
    EXPECT_EQ(command_reply(), "73,VIRTUAL DRIVE EMULATION V2.2,00,00\r");
    save("PROGRAM", {1, 2, 3});
    save("PROGRAM", {4, 5, 6});
    EXPECT_EQ(command_reply(), "63,FILE EXISTS,00,00\r");
    // Two new bytes tell the replacement apart from both earlier saves.
    save("@:PROGRAM", {7, 8});
    uint8_t st = 0;
    EXPECT_EQ(load("PROGRAM", &st), (std::vector<uint8_t>{7, 8}));
    untalk_and_close(0);
}

}  // namespace
