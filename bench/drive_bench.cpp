// True drive emulation's speed: the whole machine in console mode and warp
// with unit 8 on (the tests' drive model, idle method 0, a DOS that turns
// the motor on and polls byte-ready on V for every byte that passes), in
// emulated PAL frames per host second; then the drive's catch-up alone, in
// drive cycles per host second.
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/bench_setup.h"
#include "c64/cpu/maincpu.h"
#include "core/interrupt.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"
#include "tests/support/drive_model.h"

namespace {

// A KERNAL that shows the text screen and keeps changing it.
std::vector<uint8_t> busy_kernal()
{
    const std::vector<uint8_t> code = {
        0x78,              // E000 SEI
        0xA2, 0xFF,        // E001 LDX #$FF
        0x9A,              // E003 TXS
        0xA9, 0x2F,        // E004 LDA #$2F
        0x85, 0x00,        // E006 STA $00
        0xA9, 0x37,        // E008 LDA #$37
        0x85, 0x01,        // E00A STA $01
        0xA9, 0x1B,        // E00C LDA #$1B   text mode, display on
        0x8D, 0x11, 0xD0,  // E00E STA $D011
        0xFE, 0x00, 0x04,  // E011 loop: INC $0400,X
        0xE8,              // E014 INX
        0xAD, 0x04, 0xDC,  // E015 LDA $DC04
        0x4C, 0x11, 0xE0,  // E018 JMP loop
        0x40,              // E01B RTI
    };
    std::vector<uint8_t> kernal(8192, 0xEA);
    std::copy(code.begin(), code.end(), kernal.begin());
    for (size_t at : {0x1FFA, 0x1FFE}) {
        kernal[at] = 0x1B;
        kernal[at + 1] = 0xE0;
    }
    kernal[0x1FFC] = 0x00;
    kernal[0x1FFD] = 0xE0;
    return kernal;
}

// The polling DOS at $F000 of a 32 KB ROM image for $8000-$FFFF.
std::vector<uint8_t> polling_dos()
{
    const std::vector<uint8_t> code = {
        0x78,              // F000 SEI
        0xA2, 0xFF,        // F001 LDX #$FF
        0x9A,              // F003 TXS
        0xA9, 0x06,        // F004 LDA #$06
        0x8D, 0x03, 0x1C,  // F006 STA $1C03   read mode
        0x8D, 0x02, 0x1C,  // F009 STA $1C02   motor on, byte-ready enabled
        0x50, 0xFE,        // F00C poll: BVC poll
        0xB8,              // F00E CLV
        0xAD, 0x00, 0x1C,  // F00F LDA $1C00
        0xE6, 0x10,        // F012 INC $10
        0xD0, 0xF6,        // F014 BNE poll
        0xE6, 0x11,        // F016 INC $11
        0x4C, 0x0C, 0xF0,  // F018 JMP poll
        0x40,              // F01B RTI
    };
    std::vector<uint8_t> rom(DRIVE_ROM_SIZE, 0xEA);
    std::copy(code.begin(), code.end(), rom.begin() + 0x7000);
    const auto vector = [&](size_t at, uint16_t target) {
        rom[at] = static_cast<uint8_t>(target);
        rom[at + 1] = static_cast<uint8_t>(target >> 8);
    };
    vector(0x7FFA, 0xF01B);
    vector(0x7FFC, 0xF000);
    vector(0x7FFE, 0xF01B);
    return rom;
}

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("drive", argc, argv);
    drive_model::install(polling_dos());
    bench_machine machine;
    if (!machine.setup(busy_kernal(), std::vector<uint8_t>(8192, 0),
                       std::vector<uint8_t>(4096, 0x55))) {
        return run.fail("set-up failed");
    }
    drive_context *ctx = drive_contexts[0];
    if (!ctx->drive->enable || ctx->drive->idle_method != 0) {
        return run.fail("unit 8 is not on");
    }
    interrupt_raise_reset(maincpu_int_status);

    constexpr CLOCK pal_frame = 312 * 63;
    maincpu_run_for(50 * pal_frame);
    const auto bytes_seen = [&] {
        return ctx->cpu_memory->ram[0x10] | ctx->cpu_memory->ram[0x11] << 8;
    };
    const int before = bytes_seen();
    const int frames = static_cast<int>(run.count(3000));
    run.timed_begin();
    auto start = std::chrono::steady_clock::now();
    maincpu_run_for(frames * pal_frame);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.timed_end();
    run.report("machine with unit 8 on: %d PAL frames in %.3f s: %.0f frames per second (%.1f "
               "times real time)",
               frames, seconds, frames / seconds, frames / seconds / 50.125);

    // The catch-up alone, a frame's worth of main cycles at a time.
    const long chunks = run.count(5000);
    const CLOCK drive_start = *ctx->clock;
    run.timed_begin();
    start = std::chrono::steady_clock::now();
    for (long i = 0; i < chunks; i++) {
        maincpu_clk += pal_frame;
        drivecpu_catch_up(ctx, maincpu_clk);
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.timed_end();
    const double cycles = static_cast<double>(*ctx->clock - drive_start);
    run.report("catch-up alone: %.0f drive cycles in %.3f s: %.1f million drive cycles per second",
               cycles, seconds, cycles / seconds / 1e6);
    // The DOS counted the bytes (16 bits): it ran and byte-ready came.
    run.report("byte counter of the DOS moved from $%04X to $%04X", before, bytes_seen());
    drive_model::uninstall();
    return run.exit_status();
}
