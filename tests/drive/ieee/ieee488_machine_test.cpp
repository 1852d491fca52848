// LOAD over the IEEE-488 bus in the running machine: the interface
// cartridge's test image (tests/roms/ieee488cart.s) plays the controller
// through its TPI and the virtual drive answers through the bridge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "drive/drive.h"
#include "drive/ieee/ieee488.h"
#include "storage/attach.h"
#include "storage/diskimage/diskimage.h"
#include "storage/serial/serial.h"
#include "storage/vdrive/vdriveinternal.h"
#include "support/crt_file.h"
#include "support/machine_fixture.h"
#include "video/vicii/vicii.h"

namespace {

// Where the image keeps its parameters and results.
constexpr size_t EXPECTED_SUM = 0x10;
// One byte, placed between the two bytes of the expected sum and the name's first character.
constexpr size_t NAME_LENGTH = 0x12;
constexpr size_t NAME = 0x13;
// From here on the values are addresses in the computer's RAM, no longer offsets into the image.
// The count is two bytes, low byte first.
constexpr uint16_t COUNT = 0x0300;
constexpr uint16_t STATUS = 0x0302;
constexpr uint16_t LOADED = 0xC000;
constexpr uint8_t GREEN = 0x05;
constexpr uint8_t RED = 0x02;

// Starts with the load address $C000, low byte first. The added i >> 5 keeps the pattern from
// repeating every 256 bytes: byte 0 is 0 and byte 256 is 1800 & $FF = 8, so a block that is lost
// or sent twice changes the result.
std::vector<uint8_t> program_bytes()
{
    std::vector<uint8_t> bytes = {0x00, 0xC0};
    for (int i = 0; i < 600; i++) {
        bytes.push_back(static_cast<uint8_t>(i * 7 + (i >> 5)));
    }
    return bytes;
}

// Wraps at 16 bits, because the image has only two bytes for the sum.
unsigned sum_of(const std::vector<uint8_t> &bytes)
{
    unsigned sum = 0;
    for (uint8_t b : bytes) {
        sum += b;
    }
    return sum & 0xFFFF;
}

class Ieee488Load : public MachineFixture {
protected:
    void SetUp() override
    {
        MachineFixture::SetUp();
        write_roms();
        // The option table has to exist before the machine's options are added to it. TearDown
        // frees it last, after the fixture has taken the machine down.
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(c64_cmdline_options_init(), 0);
    }
    void TearDown() override
    {
        MachineFixture::TearDown();
        cmdline_free();
    }

    // The test image asking for `name`, expecting the sum of `file`.
    std::string cartridge(const std::string &name, const std::vector<uint8_t> &file)
    {
        std::vector<uint8_t> image = test_rom_chip("ieee488cart");
        EXPECT_EQ(image.size(), 0x1000u);
        const unsigned sum = sum_of(file);
        // Low byte first. Sum, length and name are patched into the assembled image, so a single
        // ROM serves every test. The name is copied without a length check and must fit into the
        // space from offset $13 on.
        image[EXPECTED_SUM] = static_cast<uint8_t>(sum);
        image[EXPECTED_SUM + 1] = static_cast<uint8_t>(sum >> 8);
        image[NAME_LENGTH] = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), image.begin() + NAME);
        const std::string path = dir_.file("ieee488.bin");
        write_bytes(path, image);
        return path;
    }

    void start(std::vector<std::string> arguments)
    {
        // Fills the place of the program name, argv[0]. It has to go in before the pointers are
        // collected, because inserting may move the strings they point into.
        arguments.insert(arguments.begin(), "tavo");
        std::vector<char *> argv;
        for (std::string &a : arguments) {
            argv.push_back(a.data());
        }
        int argc = static_cast<int>(argv.size());
        // Parsed before machine_init, so that the machine comes up with the cartridge and the
        // drive setting already chosen.
        ASSERT_EQ(cmdline_parse(&argc, argv.data()), 0) << log_text();
        ASSERT_EQ(machine_init(), 0) << log_text();
        // A first start, with no disk yet, sets the serial routines up.
        run_image(50000);
    }

    // A disk on unit 8 with the file, written through the serial traps.
    void disk_with(const std::string &name, const std::vector<uint8_t> &file,
                   unsigned int type = DISK_IMAGE_TYPE_D64)
    {
        const std::string image = dir_.file(type == DISK_IMAGE_TYPE_D64 ? "work.d64" : "work.d80");
        ASSERT_EQ(vdrive_create_image_file(image.c_str(), "WORK,01", type), 0);
        ASSERT_EQ(attach_disk(8, image.c_str()), 0);
        // Secondary address 1 with ",P,W" opens a program file for writing. open() ends with
        // UNLISTEN, so the drive is addressed again with $28 and channel 1 with $61 before the
        // data. The final $E1 closes the file, which completes its entry on the disk.
        open(name + ",P,W", 1);
        atn(0x28);
        atn(0x61);
        for (uint8_t b : file) {
            send(b);
        }
        atn(0x3F);
        atn(0x28);
        atn(0xE1);
        atn(0x3F);
    }
    // The file as the serial traps read it.
    std::vector<uint8_t> read_by_traps(const std::string &name)
    {
        open(name, 0);
        atn(0x48);
        atn(0x60);
        std::vector<uint8_t> out;
        // The limit ends the loop should the status never report the end of the file.
        for (int i = 0; i < 100000; ++i) {
            // Cleared before each byte, so that anything found there afterwards belongs to this
            // byte. The end of file arrives together with the last byte, which is why the byte is
            // stored before the status is tested.
            mem_store(0x90, 0);
            EXPECT_EQ(serial_trap_on_receive_byte(), 1);
            out.push_back(maincpu_registers.a);
            if (mem_read(0x90) != 0) {
                break;
            }
        }
        atn(0x5F);
        atn(0x28);
        atn(0xE0);
        atn(0x3F);
        return out;
    }

    static void atn(uint8_t byte)
    {
        // The traps take their byte from $95, where the Kernal keeps the serial byte to send, and
        // return 1 when they have handled the call.
        mem_store(0x95, byte);
        ASSERT_EQ(serial_trap_on_atn(), 1);
    }
    static void send(uint8_t byte)
    {
        mem_store(0x95, byte);
        ASSERT_EQ(serial_trap_on_send_byte(), 1);
    }
    static void open(const std::string &name, uint8_t sa)
    {
        atn(0x28);
        // $F0 opens the channel given by the secondary address. What follows as data is the file
        // name, and UNLISTEN marks its end.
        atn(static_cast<uint8_t>(0xF0 | sa));
        for (char c : name) {
            send(static_cast<uint8_t>(c));
        }
        atn(0x3F);
    }

    static void run_image(CLOCK cycles)
    {
        // Only requests the reset; the CPU carries it out once it runs, and the cartridge then
        // starts over from its beginning.
        interrupt_raise_reset(maincpu_int_status);
        maincpu_run_for(cycles);
    }
    static unsigned count() { return mem_ram[COUNT] | (mem_ram[COUNT + 1] << 8); }
    // The routine stores everything it receives, the two load address bytes included, so the
    // result can be compared with the whole file.
    static std::vector<uint8_t> loaded()
    {
        return std::vector<uint8_t>(mem_ram + LOADED, mem_ram + LOADED + count());
    }
    // The colour registers have only four bits, so the upper half is masked off.
    static uint8_t border() { return vicii_inspect_register(0xD020) & 0x0F; }
};

TEST_F(Ieee488Load, TheVirtualDriveAnswersALoadThroughTheBridge)
{
    const std::vector<uint8_t> file = program_bytes();
    // +truedrive turns true drive emulation off, which leaves unit 8 to the virtual drive.
    start({"+truedrive", "-cartieee488", cartridge("TESTPRG", file)});
    ASSERT_EQ(cartridge_get_active_type(), CARTRIDGE_IEEE488);
    disk_with("TESTPRG", file);
    // Reading the file over the serial path first shows that the disk is good, so a later mismatch
    // points to the IEEE-488 side.
    const std::vector<uint8_t> by_traps = read_by_traps("TESTPRG");
    ASSERT_EQ(by_traps, file) << log_text();

    run_image(3000000);
    EXPECT_EQ(mem_ram[STATUS], 0x40) << "end of file, nothing else";
    EXPECT_EQ(loaded(), by_traps);
    EXPECT_EQ(border(), GREEN) << log_text();
    EXPECT_EQ(mem_ram[0x8000], 0x5A) << "the routine found RAM at $8000";
    // The CPU's own view agrees with the RAM underneath, so the cartridge no longer covers $8000.
    EXPECT_EQ(mem_read(0x8000), 0x5A);
    // The second OPEN left channel 0 open and the bus idle.
    EXPECT_EQ(serial_device_get(8)->channel_state[0], SERIAL_CHANNEL_OPEN);
    EXPECT_STREQ(ieee488_state[ieee488_bus.state].name, "WaitATN");
    const ieee488_bus_lines &lines = ieee488_lines();
    // Each line is 0 when released, so the OR is 0 only if nobody still holds one.
    EXPECT_EQ(lines.atn | lines.dav | lines.eoi | lines.ndac | lines.nrfd, 0);
}

TEST_F(Ieee488Load, AMissingNameLeavesTheErrorStatus)
{
    const std::vector<uint8_t> file = program_bytes();
    start({"+truedrive", "-cartieee488", cartridge("NOSUCH", file)});
    disk_with("TESTPRG", file);
    run_image(8000000);
    EXPECT_EQ(mem_ram[STATUS], 0x02) << "no talker came";
    // No byte was stored, so the error came before the transfer and not in the middle of it.
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(border(), RED);
    EXPECT_NE(log_text().find("Cannot open file. Status $02."), std::string::npos) << log_text();
}

TEST_F(Ieee488Load, WithVirtualDevicesOffNobodyAnswers)
{
    const std::vector<uint8_t> file = program_bytes();
    start({"+truedrive", "-cartieee488", cartridge("TESTPRG", file)});
    disk_with("TESTPRG", file);
    // Switched off only once the file is on the disk, so a missing answer cannot be blamed on a
    // missing file.
    ASSERT_EQ(resource_set_value("VirtualDevices", 0), 0);
    run_image(3000000);
    // Only bit 7 is checked; other status bits may be set along with it.
    EXPECT_EQ(mem_ram[STATUS] & 0x80, 0x80) << "device not present";
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(border(), RED);
}

// The same LOAD answered by a true drive's own DOS (tests/roms/dos4040.s),
// the bridge standing aside for the unit.
struct true_drive_case {
    int type;
    const char *rom;
    // The name under which the drive looks for its ROM, which can differ from the test ROM's own
    // name: the 8050 loads its DOS as dos1001.
    const char *rom_file;
    unsigned int image;
};

class Ieee488LoadFromATrueDrive : public Ieee488Load,
                                  public ::testing::WithParamInterface<true_drive_case> {};

TEST_P(Ieee488LoadFromATrueDrive, TheDrivesOwnDosSendsTheFile)
{
    const true_drive_case &c = GetParam();
    // The ROM must be in place before the drive type is chosen below, since that step needs it.
    write_bytes(dir_.file(c.rom_file), rom(c.rom));
    const std::vector<uint8_t> file = program_bytes();
    start({"+truedrive", "-cartieee488", cartridge("TESTPRG", file)});
    // The disk is still written by the virtual drive. Only then does the unit become the real
    // model with its emulation on, so that the reading alone is left to the drive's DOS.
    disk_with("TESTPRG", file, c.image);
    ASSERT_EQ(resource_set_value("Drive8Type", c.type), 0) << log_text();
    ASSERT_EQ(resource_set_value("DriveTrueEmulation", 1), 0) << log_text();
    ASSERT_EQ(drive_contexts[0]->drive->enable, 1) << log_text();

    run_image(20000000);
    EXPECT_EQ(mem_ram[STATUS], 0x40) << log_text();
    EXPECT_EQ(loaded(), file);
    EXPECT_EQ(border(), GREEN);
    EXPECT_NE(drive_contexts[0]->drive->led_status & 1, 0) << "the file is open again";
}

// Each model gets a disk format it can read, a D64 for the 4040 and a D80 for the 8050.
INSTANTIATE_TEST_SUITE_P(
    Drives, Ieee488LoadFromATrueDrive,
    ::testing::Values(true_drive_case{4040, "dos4040", "dos4040", DISK_IMAGE_TYPE_D64},
                      true_drive_case{8050, "dos8050", "dos1001", DISK_IMAGE_TYPE_D80}),
    [](const ::testing::TestParamInfo<true_drive_case> &info) {
        return std::to_string(info.param.type);
    });

}  // namespace
