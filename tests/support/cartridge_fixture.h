// The cartridge port on the memory map, without the rest of the machine:
// its keys and options registered at their factory values, the CPU's
// interrupt status and alarms, the memory tables built as at a reset, and
// the log in a file the test reads. With `start` the port runs as in a
// machine (cartridge_init), so attaches may request resets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "c64/cart/cartridge.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/alarm.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "services/machine_control.h"
#include "support/crt_file.h"
#include "support/scratch_files.h"

class CartridgeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
        main_set_console_mode(1);
        maincpu_interrupt_status_create();
        maincpu_interrupt_status_bind();
        maincpu_init_timing();
        maincpu_clk = 1000;
        maincpu_rmw_flag = 0;
        ASSERT_EQ(resource_init_registry("C64"), 0);
        ASSERT_EQ(cmdline_init(), 0);
        cartridge_export_clear_all();
        ASSERT_EQ(cartridge_resources_init(), 0);
        ASSERT_EQ(cartridge_cmdline_options_init(), 0);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        mem_powerup();
        mem_build_config_tables();
    }

    void TearDown() override
    {
        cartridge_shutdown();
        cartridge_resources_shutdown();
        cmdline_free();
        resource_free_registry();
        maincpu_shutdown_timing();
        maincpu_shutdown();
        main_set_console_mode(0);
        log_.reset();
    }

    // The machine init's step: from now on attaches may reset the machine.
    static void start() { cartridge_init(); }

    // The reset the CPU makes: the port's reset hook, then the memory
    // tables with the type's power-on configuration.
    static void machine_reset()
    {
        cartridge_reset();
        mem_build_config_tables();
    }

    static bool reset_requested()
    {
        return (interrupt_pending(maincpu_int_status) & IK_RESET) != 0;
    }
    // Without the reset callback a cartridge may have set.
    static void clear_reset_request() { maincpu_int_status->global_pending_int &= ~IK_RESET; }

    // Runs the alarms due within the next cycles, as the CPU loop would.
    static void run_cycles(CLOCK cycles)
    {
        const CLOCK end = maincpu_clk + cycles;
        while (maincpu_clk < end) {
            maincpu_clk++;
            alarm_context_dispatch(maincpu_alarm_context, maincpu_clk);
        }
    }

    // The configuration byte's mode that GAME and EXROM give: 0 8 KB, 1 16 KB,
    // 2 off, 3 Ultimax.
    static int mode() { return mem_game_asserted | (mem_exrom_asserted ? 0 : 2); }

    std::string file(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const std::string path = dir_.file(name);
        write_bytes(path, bytes);
        return path;
    }

    // Runs an option as the command line would: 0 or -1.
    static int option(const char *name, const char *argument = nullptr)
    {
        int ambiguous = 0;
        const cmdline_option *o = cmdline_find_option(name, &ambiguous);
        if (o == nullptr) {
            ADD_FAILURE() << "no option " << name;
            return -1;
        }
        if (o->kind == cmdline_kind::set_resource) {
            return resource_set_value(o->resource_name, o->resource_value);
        }
        return o->func(argument, o->param);
    }

    std::string log_text() { return log_->text(); }
    void restart_log()
    {
        log_.reset();
        log_ = std::make_unique<LogCapture>(dir_.file("log.txt"));
    }

    ScratchDir dir_;
    std::unique_ptr<LogCapture> log_;
};
