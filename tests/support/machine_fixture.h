// A C64 machine with its keys registered and set to their factory values,
// the log in a file the test reads, and the test ROM set (tests/roms) in a
// scratch directory that the system-file search looks in. The images can be
// changed before the machine init loads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "c64/c64machine.h"
#include "c64/cpu/maincpu.h"
#include "c64/raminit.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/sysfile.h"
#include "core/traps.h"
#include "services/drive.h"
#include "services/machine_control.h"
#include "services/monitor.h"
#include "support/scratch_files.h"

// The 16-bit sum a ROM check uses.
inline unsigned rom_sum(const std::vector<uint8_t> &image)
{
    unsigned sum = 0;
    for (uint8_t b : image) {
        sum += b;
    }
    return sum & 0xFFFF;
}

// Changes filler bytes in [first, last) until the image sums to `target`.
inline void set_rom_sum(std::vector<uint8_t> &image, unsigned target, size_t first, size_t last)
{
    int diff = static_cast<int>((target - rom_sum(image)) & 0xFFFF);
    if (diff > 0x8000) {
        diff -= 0x10000;
    }
    for (size_t i = first; i < last && diff != 0; ++i) {
        const int b = image[i];
        const int step = diff > 0 ? std::min(diff, 255 - b) : std::max(diff, -b);
        image[i] = static_cast<uint8_t>(b + step);
        diff -= step;
    }
}

class MachineFixture : public ::testing::Test {
protected:
    // Filler of the test KERNAL that no patch and no trap touches.
    static constexpr size_t KERNAL_FREE_FIRST = 0x0100;
    static constexpr size_t KERNAL_FREE_LAST = 0x0400;
    static constexpr size_t BASIC_FREE_FIRST = 0x0100;
    static constexpr size_t BASIC_FREE_LAST = 0x0400;
    static constexpr unsigned BASIC_SUM = 15702;
    static constexpr unsigned KERNAL_03_SUM = 50633;

    void SetUp() override
    {
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        kernal = rom("kernal");
        basic = rom("basic");
        chargen = rom("chargen");
        ASSERT_EQ(kernal.size(), 8192u) << "test ROMs not assembled";
        ASSERT_EQ(basic.size(), 8192u);
        ASSERT_EQ(chargen.size(), 4096u);
        set_rom_sum(kernal, KERNAL_03_SUM, KERNAL_FREE_FIRST, KERNAL_FREE_LAST);
        set_rom_sum(basic, BASIC_SUM, BASIC_FREE_FIRST, BASIC_FREE_LAST);

        main_set_console_mode(1);
        maincpu_interrupt_status_create();
        maincpu_interrupt_status_bind();
        maincpu_init_timing();
        c64_setup_context();
        drive_create_contexts();
        drive_early_init();
        sysfile_init("C64");
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(sysfile_register_resources(), 0);
        if (whole_machine()) {
            ASSERT_EQ(c64_resources_init(), 0);
        } else {
            ASSERT_EQ(trap_register_resources(), 0);
            ASSERT_EQ(c64_machine_register_resources(), 0);
        }
        ASSERT_EQ(raminit_resources_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        ASSERT_EQ(resource_set_value("Directory", dir_.path().string().c_str()), 0);
    }

    // Only the trap and machine keys, for tests that never set the machine
    // up; every module's keys otherwise.
    virtual bool whole_machine() const { return true; }

    void TearDown() override
    {
        machine_set_step_observer(nullptr);
        c64_set_player_mode(0);
        c64_shutdown();
        mon_shutdown();
        c64_resources_shutdown();
        resource_free_registry();
        drive_shutdown();
        sysfile_free_resources();
        sysfile_shutdown();
        trap_table_shutdown();
        maincpu_shutdown_timing();
        maincpu_shutdown();
        main_set_console_mode(0);
        log_.reset();
    }

    static std::vector<uint8_t> rom(const char *name)
    {
        return read_bytes(std::string(TAVO_BINARY_DIR "/tests/roms/") + name + ".bin");
    }

    // The images as they stand, under the factory names.
    void write_roms()
    {
        write_bytes(dir_.file("kernal"), kernal);
        write_bytes(dir_.file("basic"), basic);
        write_bytes(dir_.file("chargen"), chargen);
    }

    std::string log_text() { return log_->text(); }
    void restart_log()
    {
        log_.reset();
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
    }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
    std::vector<uint8_t> kernal;
    std::vector<uint8_t> basic;
    std::vector<uint8_t> chargen;
};
