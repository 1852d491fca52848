// A LOAD through the KERNAL serial traps, run by the main CPU: the test
// KERNAL tests/roms/serialkernal.s reads the file "P" from unit 8 with the
// five serial routines, which the traps answer from a device in the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/traps.h"
#include "services/machine_control.h"
#include "storage/serial/serial.h"
#include "storage/serial/serialtraps.h"
#include "support/scratch_files.h"

namespace {

constexpr uint16_t DONE_LOOP_VECTOR = 0xFFFA;  // the ROM's NMI vector points at "done"

std::vector<std::string> calls;
// The ROM program stores the first two bytes like the rest, so the test looks for all five at
// $C000.
const std::vector<uint8_t> file = {0x01, 0x08, 0xA9, 0x00, 0x60};
size_t position = 0;

int file_get(vdrive *, uint8_t *byte, unsigned int)
{
    *byte = position < file.size() ? file[position++] : 0x0D;
    // End of file is reported with the last byte: the fifth read delivers $60, moves position to 5
    // and answers SERIAL_EOF. Reads after that give $0D with the same answer.
    return position >= file.size() ? SERIAL_EOF : SERIAL_OK;
}
int file_put(vdrive *, uint8_t, unsigned int) { return SERIAL_OK; }
int file_open(vdrive *, const uint8_t *name, unsigned int length, unsigned int sa)
{
    calls.push_back("open " + std::to_string(sa) + " " +
                    std::string(reinterpret_cast<const char *>(name), length));
    // An open starts the file over, whatever was read before.
    position = 0;
    return SERIAL_OK;
}
int file_close(vdrive *, unsigned int sa)
{
    calls.push_back("close " + std::to_string(sa));
    return SERIAL_OK;
}

class SerialLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernal = read_bytes(TAVO_BINARY_DIR "/tests/roms/serialkernal.bin");
        if (kernal.size() != 0x2000) {
            // The skip leaves SetUp before anything is created, but TearDown still runs.
            GTEST_SKIP() << "test KERNAL serialkernal.bin not assembled";
        }
        calls.clear();
        maincpu_interrupt_status_create();
        maincpu_interrupt_status_bind();
        maincpu_init_timing();
        maincpu_clk = 0;
        // The test reads its results from RAM, so nothing from an earlier run may remain there.
        memset(mem_ram, 0, sizeof mem_ram);
        // Both copies need the image before serial_init, which checks the bytes of the trap copy
        // and puts its opcodes there; data reads use the plain copy.
        memcpy(mem_kernal_rom, kernal.data(), 0x2000);
        memcpy(mem_kernal_trap_rom, kernal.data(), 0x2000);
        mem_build_config_tables();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(trap_register_resources(), 0);
        ASSERT_EQ(resource_set_value("VirtualDevices", 1), 0);
        trap_table_init();
        serial_devices_init();
        ASSERT_EQ(serial_init(c64_serial_traps), 0);
        serial_iec_devices_init(0xA4);
        ASSERT_EQ(serial_device_register(8, "Test drive", file_get, file_put, file_open, file_close,
                                         nullptr, nullptr),
                  0);
    }
    void TearDown() override
    {
        // No image was found, so there is nothing to take down.
        if (kernal.empty()) {
            return;
        }
        serial_shutdown();
        maincpu_shutdown_timing();
        maincpu_shutdown();
        trap_table_shutdown();
        resource_free_registry();
    }

    // Resets into the ROM and runs until it waits at "done".
    CLOCK run_to_done()
    {
        // The vector is stored low byte first, at offsets $1FFA and $1FFB of the image.
        const uint16_t done = static_cast<uint16_t>(kernal[DONE_LOOP_VECTOR & 0x1FFF] |
                                                    kernal[(DONE_LOOP_VECTOR + 1) & 0x1FFF] << 8);
        struct target {
            uint16_t pc;
        } t{done};
        interrupt_raise_reset(maincpu_int_status);
        // The run ends at the "done" address or at the limit of 200000, so a program that hangs
        // fails the checks and does not block the test. The lambda captures nothing; the address
        // reaches it through the pointer.
        return maincpu_run_for(
            200000, [](void *d) { return maincpu_registers.pc == static_cast<target *>(d)->pc; },
            &t);
    }

    std::vector<uint8_t> kernal;
};

TEST_F(SerialLoad, TheKernalLoadsAFileThroughTheTraps)
{
    run_to_done();
    EXPECT_EQ(std::vector<uint8_t>(mem_ram + 0xC000, mem_ram + 0xC000 + file.size()), file);
    // The count is 5, which shows that the program stopped at the end-of-file answer and stored no
    // $0D.
    EXPECT_EQ(mem_ram[0x0300], file.size()) << "bytes read until end of file";
    EXPECT_EQ(mem_ram[0x0301], SERIAL_EOF);
    EXPECT_EQ(mem_ram[0x0302], 1) << "the ready routine's answer";
    EXPECT_EQ(mem_ram[0xA4], file.back());
    EXPECT_EQ(calls, (std::vector<std::string>{"open 0 P", "close 0"}));
}

}  // namespace
