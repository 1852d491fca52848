// The keyboard scan as a KERNAL does it, through the CIA1 glue: each of the
// eight port-A lines driven low in turn and port B read back, with keys held
// and a joystick on each port. Prints the host time per full scan and per
// register access.
#include <chrono>
#include <cstdio>

#include "bench/bench_setup.h"
#include "c64/c64cia.h"
#include "c64/cpu/maincpu.h"
#include "c64/joystick.h"
#include "c64/keyboard.h"
#include "core/alarm.h"
#include "core/clkguard.h"
#include "core/interrupt.h"

int main(int argc, char **argv)
{
    bench_run run("keyscan", argc, argv);
    bench_setup_cpu(false);
    maincpu_clk = 100;
    cia1_setup_context();
    cia1_init();
    cia1_reset();
    keyboard_set_key_now(1, 7, 1);
    keyboard_set_key_now(7, 4, 1);
    keyboard_set_key_now(3, 3, 1);
    const uint8_t joysticks[3] = {0, 0x01, 0x10};
    joystick_event_playback(0, joysticks);

    cia1_store(0xDC02, 0xFF);
    cia1_store(0xDC03, 0x00);
    const long SCANS = run.count(2000000);
    unsigned sum = 0;
    run.timed_begin();
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < SCANS; n++) {
        for (int line = 0; line < 8; line++) {
            maincpu_clk += 4;
            cia1_store(0xDC00, static_cast<uint8_t>(~(1u << line)));
            maincpu_clk += 4;
            sum += cia1_read(0xDC01);
        }
        // The clock guard's job, without one running.
        if (maincpu_clk > 0x10000000) {
            maincpu_clk = 100;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.timed_end();
    run.report("%.1f ns per 8-line scan, %.1f ns per register access (checksum %u)",
               seconds * 1e9 / SCANS, seconds * 1e9 / (SCANS * 16.0), sum);
    cia1_free_context();
    bench_shutdown_cpu();
    return run.exit_status();
}
