// The VIC-II alone for the benchmarks: its keys at their factory values,
// the CPU's interrupt lines and alarms, and the character ROM seen at $7000
// in its bank; console mode, so frames go into the draw buffer and are
// shown nowhere.
#pragma once

#include <cstdio>

#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "services/machine_control.h"
#include "video/color.h"
#include "video/vicii/vicii.h"

// With `memory_map` the memory configuration tables are built as well, for a
// benchmark whose CPU runs through the memory map. Prints the failure under
// `name` and returns false where the chip cannot be set up.
inline bool vicii_bench_setup(const char *name, bool memory_map)
{
    main_set_console_mode(1);
    resource_init_registry("C64");
    cmdline_init();
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    if (video_register_color_resources() < 0 || vicii_register_resources() < 0 ||
        resource_set_factory_defaults() < 0 || vicii_setup(0, c64_vicii_machine()) == nullptr) {
        fprintf(stderr, "%s: set-up failed\n", name);
        return false;
    }
    // After the chip's set-up, so that stores into its bank go through it.
    if (memory_map) {
        mem_build_config_tables();
    }
    vicii_set_char_rom_window(0x7000, 0x1000);
    return true;
}

inline void vicii_bench_shutdown()
{
    vicii_teardown();
    maincpu_shutdown_timing();
    maincpu_shutdown();
    cmdline_free();
    resource_free_registry();
}
