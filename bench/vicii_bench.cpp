// VIC-II speed: the main CPU runs a busy program in RAM through the real
// memory map while the chip fetches bad lines and draws every frame of a
// text screen into the draw buffer (console mode); prints emulated PAL
// frames per host second with the line cache on and off.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/bench_setup.h"
#include "bench/busy_program.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/resources.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii.h"

namespace {

double run_frames(int frames)
{
    constexpr CLOCK pal_frame = 312 * 63;
    const auto start = std::chrono::steady_clock::now();
    maincpu_run_for(static_cast<CLOCK>(frames) * pal_frame);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("vicii", argc, argv);
    if (!bench_setup_vicii(true)) {
        return run.fail("set-up failed");
    }

    // A text screen that the program keeps rewriting: loads, stores into the
    // video matrix, read-modify-write, branches and a subroutine.
    for (int i = 0; i < 1000; i++) {
        mem_ram[0x0400 + i] = static_cast<uint8_t>(i * 7);
        mem_color_ram[i] = static_cast<uint8_t>(i % 16);
    }
    for (int i = 0; i < 0x1000; i++) {
        mem_chargen_rom[i] = static_cast<uint8_t>(i * 13 + (i >> 5));
    }
    bench_put_busy_program(0x0400, 0x0400);
    // No RESET (the machine reset would reset chips this benchmark does not
    // set up): the CPU starts at $0000, whose BRK leads into the program.
    mem_ram[0xFFFE] = mem_kernal_rom[0x1FFE] = mem_kernal_trap_rom[0x1FFE] = 0x00;
    mem_ram[0xFFFF] = mem_kernal_rom[0x1FFF] = mem_kernal_trap_rom[0x1FFF] = 0x10;
    maincpu_run_for(20);
    vicii_write_register(0xD020, 14);
    vicii_write_register(0xD021, 6);
    vicii_write_register(0xD018, 0x14);
    vicii_write_register(0xD011, 0x1B);

    const int frames = static_cast<int>(run.count(3000));
    for (int cache : {1, 0}) {
        resource_set_value("VICIIVideoCache", cache);
        run_frames(static_cast<int>(run.count(50)));
        run.timed_begin();
        const double seconds = run_frames(frames);
        run.timed_end();
        run.report("%d PAL frames in %.3f s with the line cache %s: %.0f frames per second", frames,
                   seconds, cache ? "on" : "off", frames / seconds);
    }

    // The program ran and the chip drew: the matrix byte it increments and
    // the pixel of its character row.
    raster_draw_buffer_info info{};
    vicii_describe_draw_buffer(&info);
    run.report("program at $%04X, $0400 = $%02X, pixel (51, 32) = %d", maincpu_registers.pc,
               mem_ram[0x0400], info.draw_buffer[51 * info.line_length + 104 + 32]);

    bench_shutdown_vicii();
    return run.exit_status();
}
