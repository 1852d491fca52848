// Main CPU speed: a long, branch-heavy program in RAM run through the real
// memory map, in the configuration with RAM everywhere so that the pointer
// its indirect load sweeps over the whole address space reads RAM too;
// prints emulated cycles per host second.
#include <chrono>
#include <cstdio>

#include "bench/bench_setup.h"
#include "bench/busy_program.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "services/machine_control.h"

int main(int argc, char **argv)
{
    bench_run run("maincpu", argc, argv);
    bench_setup_cpu(true);

    if (!bench_start_busy_program(0x2000, 0x00FC)) {
        return run.fail("the program did not start in the RAM configuration");
    }

    const CLOCK cycles = static_cast<CLOCK>(run.count(1'000'000'000));
    run.timed_begin();
    const auto start = std::chrono::steady_clock::now();
    const CLOCK done = maincpu_run_for(cycles);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.timed_end();
    run.report("%u cycles in %.3f s: %.1f million emulated cycles per second", done, seconds,
               done / seconds / 1e6);
    bench_shutdown_cpu();
    return run.exit_status();
}
