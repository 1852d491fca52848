// Main CPU speed: a long, branch-heavy program in RAM run through the real
// memory map; prints emulated cycles per host second.
#include <chrono>
#include <cstdio>

#include "bench/busy_program.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "services/machine_control.h"

int main()
{
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    mem_build_config_tables();

    bench_put_busy_program(0x2000, 0x00FC);
    mem_kernal_rom[0x1FFC] = mem_kernal_trap_rom[0x1FFC] = 0x00;
    mem_kernal_rom[0x1FFD] = mem_kernal_trap_rom[0x1FFD] = 0x10;
    interrupt_raise_reset(maincpu_int_status);

    constexpr CLOCK cycles = 1'000'000'000;
    const auto start = std::chrono::steady_clock::now();
    const CLOCK done = maincpu_run_for(cycles);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("maincpu: %u cycles in %.3f s: %.1f million emulated cycles per second\n", done, seconds,
           done / seconds / 1e6);
    maincpu_shutdown_timing();
    maincpu_shutdown();
    return 0;
}
