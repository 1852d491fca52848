// Whole-machine speed: the C64 (CPU, CIAs, SID, VIC-II drawing every frame
// into the draw buffer with the line cache on) in console mode and warp mode,
// booted from a small KERNAL whose busy loop rewrites the text screen and
// colour RAM and reads a CIA timer; prints emulated PAL frames per host
// second with the factory keys (sound on through the cycle-exact SID into
// the first device, "dummy" here), then with sound at 44100 Hz.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_setup.h"
#include "c64/c64.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "c64/raminit.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/sysfile.h"
#include "services/machine_control.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii.h"

namespace {

const std::vector<uint8_t> kernal_code = {
    0x78,              // E000 SEI
    0xA2, 0xFF,        // E001 LDX #$FF
    0x9A,              // E003 TXS
    0xA9, 0x2F,        // E004 LDA #$2F
    0x85, 0x00,        // E006 STA $00
    0xA9, 0x37,        // E008 LDA #$37
    0x85, 0x01,        // E00A STA $01
    0xA9, 0x1B,        // E00C LDA #$1B   text mode, display on
    0x8D, 0x11, 0xD0,  // E00E STA $D011
    0xA9, 0x14,        // E011 LDA #$14   screen $0400, characters $1000
    0x8D, 0x18, 0xD0,  // E013 STA $D018
    0xA9, 0x0E,        // E016 LDA #$0E
    0x8D, 0x20, 0xD0,  // E018 STA $D020
    0xA9, 0x06,        // E01B LDA #$06
    0x8D, 0x21, 0xD0,  // E01D STA $D021
    0xA2, 0x00,        // E020 loop: LDX #0
    0xBD, 0x00, 0x04,  // E022 inner: LDA $0400,X
    0x18,              // E025 CLC
    0x69, 0x01,        // E026 ADC #1
    0x9D, 0x00, 0x04,  // E028 STA $0400,X
    0x8A,              // E02B TXA
    0x9D, 0x00, 0xD8,  // E02C STA $D800,X
    0xE6, 0xFB,        // E02F INC $FB
    0xAD, 0x04, 0xDC,  // E031 LDA $DC04
    0xCA,              // E034 DEX
    0xD0, 0xEB,        // E035 BNE inner
    0x4C, 0x20, 0xE0,  // E037 JMP loop
    0x40,              // E03A RTI
};

}  // namespace

int main(int argc, char **argv)
{
    bench_run run("vicii_machine", argc, argv);
    std::vector<uint8_t> kernal(8192, 0xEA);
    std::copy(kernal_code.begin(), kernal_code.end(), kernal.begin());
    const auto vector = [&](size_t at, uint16_t target) {
        kernal[at] = static_cast<uint8_t>(target);
        kernal[at + 1] = static_cast<uint8_t>(target >> 8);
    };
    vector(0x1FFA, 0xE03A);
    vector(0x1FFC, 0xE000);
    vector(0x1FFE, 0xE03A);
    std::vector<uint8_t> chargen(4096);
    for (size_t i = 0; i < chargen.size(); i++) {
        chargen[i] = static_cast<uint8_t>(i * 13 + (i >> 5));
    }
    bench_machine machine;
    if (!machine.setup(kernal, std::vector<uint8_t>(8192, 0), chargen)) {
        return run.fail("set-up failed");
    }
    interrupt_raise_reset(maincpu_int_status);

    constexpr CLOCK pal_frame = 312 * 63;
    maincpu_run_for(50 * pal_frame);
    const int frames = static_cast<int>(run.count(3000));
    const auto measure = [&](const char *what) {
        run.timed_begin();
        const auto start = std::chrono::steady_clock::now();
        maincpu_run_for(frames * pal_frame);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.timed_end();
        run.report("%s: %d PAL frames in %.3f s: %.0f frames per second (%.1f times real time)",
                   what, frames, seconds, frames / seconds, frames / seconds / 50.125);
    };
    measure("factory keys");
    // The next frame's flush reopens the device at the new rate.
    resource_set_value("SoundSampleRate", 44100);
    maincpu_run_for(50 * pal_frame);
    measure("sound at 44100 Hz");
    // The program ran and the chip drew its screen.
    raster_draw_buffer_info info{};
    vicii_describe_draw_buffer(&info);
    run.report("$FB = $%02X, border pixel %d, background pixel %d", mem_ram[0xFB],
               info.draw_buffer[20 * info.line_length + 104],
               info.draw_buffer[51 * info.line_length + 104 + 39]);
    return run.exit_status();
}
