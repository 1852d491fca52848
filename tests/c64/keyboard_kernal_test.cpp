// Host keys through the keymap, the delayed matrix and CIA1, as seen by a
// program: the test KERNAL tests/roms/keyscankernal.s scans the matrix on the
// main CPU and leaves each row's pressed columns at $0300-$0307.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c64/c64cia.h"
#include "c64/cpu/maincpu.h"
#include "c64/keyboard.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "services/machine_control.h"
#include "support/scratch_files.h"

namespace {

class KernalScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernal = read_bytes(TAVO_BINARY_DIR "/tests/roms/keyscankernal.bin");
        ASSERT_EQ(kernal.size(), 0x2000u) << "test KERNAL keyscankernal.bin not assembled";
        maincpu_interrupt_status_create();
        maincpu_interrupt_status_bind();
        maincpu_init_timing();
        maincpu_clk = 0;
        std::memset(mem_ram, 0, sizeof mem_ram);
        std::memcpy(mem_kernal_rom, kernal.data(), 0x2000);
        std::memcpy(mem_kernal_trap_rom, kernal.data(), 0x2000);
        mem_build_config_tables();
        cia1_setup_context();
        cia2_setup_context();
        cia1_init();
        cia2_init();
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(keyboard_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("KeymapPosFile", TAVO_SOURCE_DIR "/data/C64/win_pos.tkm"), 0);
        keyboard_init();
        // Into the ROM's reset code without a machine reset, which would
        // need the whole machine: a trap sets the program counter.
        interrupt_queue_trap([](uint16_t, void *) { maincpu_registers.pc = 0xE000; }, nullptr);
        maincpu_run_for(2000);
    }

    void TearDown() override
    {
        if (kernal.size() != 0x2000u) {
            return;
        }
        keyboard_shutdown();
        cia1_free_context();
        cia2_free_context();
        resource_free_registry();
        keyboard_resources_shutdown();
        maincpu_shutdown_timing();
        maincpu_shutdown();
    }

    // Long enough for the keyboard delay and a few full scans.
    static std::vector<uint8_t> rows_seen()
    {
        maincpu_run_for(0x4000 + 4000);
        return std::vector<uint8_t>(mem_ram + 0x0300, mem_ram + 0x0308);
    }

    std::vector<uint8_t> kernal;
};

TEST_F(KernalScan, TheProgramSeesHostKeysInTheMatrix)
{
    EXPECT_NE(mem_ram[0x0310], 0) << "the ROM is scanning";
    EXPECT_EQ(rows_seen(), std::vector<uint8_t>(8, 0));

    keyboard_host_key_down(30);  // A: row 1, column 2
    keyboard_host_key_down(42);  // left shift: row 1, column 7
    keyboard_host_key_down(57);  // space: row 7, column 4
    EXPECT_EQ(rows_seen(), (std::vector<uint8_t>{0, 0x84, 0, 0, 0, 0, 0, 0x10}));

    keyboard_host_key_up(42);
    keyboard_host_key_up(57);
    EXPECT_EQ(rows_seen(), (std::vector<uint8_t>{0, 0x04, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
