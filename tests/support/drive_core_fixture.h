// The drive core set up around the test model of a drive (support/
// drive_model.h): the core's keys registered at their factory values, PAL
// timing, the contexts created and the core initialised, so unit 8 is an
// enabled 1541 running the test DOS. The log goes to a file the test reads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"
#include "core/log.h"
#include "core/resources.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "drive/drivemem.h"
#include "drive/drivemodels.h"
#include "drive/driverom.h"
#include "drive/drivesettings.h"
#include "services/drive.h"
#include "services/monitor.h"
#include "support/drive_model.h"
#include "support/scratch_files.h"

constexpr int PAL_CYCLES_PER_SECOND = 985248;
constexpr int NTSC_CYCLES_PER_SECOND = 1022730;

class DriveCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        maincpu_clk = 0;
        drive_model::install(have_rom() ? drive_model::read_dos() : std::vector<uint8_t>{});
        ASSERT_TRUE(!have_rom() || drive_model::state().dos.size() == DRIVE_ROM_SIZE)
            << "test ROMs not assembled";
        ASSERT_EQ(resource_init_registry("C64"), 0);
        drive_create_contexts();
        ASSERT_EQ(drive_register_resources(), 0);
        configure();
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        drive_set_machine_clock_rate(PAL_CYCLES_PER_SECOND);
        drive_early_init();
        init_result_ = drive_init();
    }
    void TearDown() override
    {
        drive_shutdown();
        drive_free_resources();
        resource_free_registry();
        drive_model::uninstall();
        maincpu_clk = 0;
        log_.reset();
    }

    // What the model's ROM load finds.
    virtual bool have_rom() const { return true; }
    // Runs between the key registration and the factory values.
    virtual void configure() {}

    static drive_context *ctx(int index = 0) { return drive_contexts[index]; }
    static drive_state *unit(int index = 0) { return drive_contexts[index]->drive; }
    static drivecpu_state *cpu(int index = 0) { return drive_contexts[index]->cpu; }
    static uint8_t *ram(int index = 0) { return drive_contexts[index]->cpu_memory->ram; }

    // Runs unit `index` by n main cycles.
    static void run(CLOCK n, int index = 0)
    {
        maincpu_clk += n;
        drivecpu_catch_up(ctx(index), maincpu_clk);
    }
    // Runs exactly one instruction (or interrupt entry) of unit `index`.
    static void step(int index = 0)
    {
        cpu(index)->cycle_correction = 0;
        cpu(index)->cycle_accum = 0;
        run(1, index);
    }
    // The drive cycle the unit has been run up to, overrun excluded.
    static CLOCK target(int index = 0) { return *ctx(index)->clock - cpu(index)->cycle_correction; }
    // Puts a program into drive RAM at `at` and points PC there (after the
    // reset the init asked for has been served).
    static void load_program(std::initializer_list<uint8_t> bytes, uint16_t at = 0x0300,
                             int index = 0)
    {
        run(1, index);
        uint16_t a = at;
        for (uint8_t b : bytes) {
            ram(index)[a++] = b;
        }
        cpu_registers r = cpu(index)->registers;
        r.pc = at;
        drivecpu_set_registers(ctx(index), r);
    }

    std::string log_text() { return log_->text(); }
    void restart_log()
    {
        log_.reset();
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
    }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
    int init_result_ = 0;
};
