// The cost of the monitor's checks: the main CPU benchmark's program run
// plain, with one breakpoint it never reaches (the CPU serves the monitor
// before each instruction) and with one store watchpoint on an address it
// never stores to (every access also goes through the watch handlers);
// prints emulated cycles per host second of each.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench/bench_setup.h"
#include "bench/busy_program.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "monitor/mon_breakpoint.h"
#include "services/machine_control.h"
#include "services/monitor.h"

namespace {

double cycles_per_second(CLOCK cycles)
{
    const auto start = std::chrono::steady_clock::now();
    const CLOCK done = maincpu_run_for(cycles);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return done / seconds;
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("monitor", argc, argv);
    bench_setup_cpu(true);

    if (!bench_start_busy_program(0x2000, 0x00FC)) {
        return run.fail("the program did not start in the RAM configuration");
    }

    mon_interface computer = {};
    maincpu_monitor_interface_get(&computer);
    mon_cpu_type cpu;
    mon_define_cpu_6502(&cpu);
    mon_cpu_type *const types[] = {&cpu, nullptr};
    mon_interface *const drives[4] = {};
    mon_init(&computer, drives, types);

    // The three runs take turns, and each keeps its best round, so that a
    // busy host slows them alike.
    const CLOCK cycles = static_cast<CLOCK>(run.count(100'000'000));
    const mon_address never = mon_new_addr(MON_SPACE_COMPUTER, 0xFF00);
    double plain = 0;
    double with_breakpoint = 0;
    double with_watchpoint = 0;
    run.timed_begin();
    for (int round = 0; round < 3; ++round) {
        plain = std::max(plain, cycles_per_second(cycles));
        const int breakpoint =
            mon_breakpoint_add_checkpoint(never, never, false, false, false, false, false);
        with_breakpoint = std::max(with_breakpoint, cycles_per_second(cycles));
        mon_delete_checkpoint(breakpoint);
        const int watchpoint =
            mon_breakpoint_add_checkpoint(never, never, false, false, true, false, false);
        with_watchpoint = std::max(with_watchpoint, cycles_per_second(cycles));
        mon_delete_checkpoint(watchpoint);
    }
    run.timed_end();

    run.report("plain %.1f, with a breakpoint %.1f (%.0f%%), with a store watchpoint %.1f "
               "(%.0f%%) million emulated cycles per second",
               plain / 1e6, with_breakpoint / 1e6, 100 * with_breakpoint / plain,
               with_watchpoint / 1e6, 100 * with_watchpoint / plain);
    mon_shutdown();
    bench_shutdown_cpu();
    return run.exit_status();
}
