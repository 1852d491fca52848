// Whole-machine speed: the C64 (CPU, CIAs, SID, VIC-II drawing every frame
// into the draw buffer with the line cache on) in console mode, booted from
// a small KERNAL whose busy loop rewrites the text screen and colour RAM and
// reads a CIA timer; prints emulated PAL frames per host second.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

}  // namespace

int main()
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "tavo_vicii_machine_bench";
    std::filesystem::create_directories(dir);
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
    write_file(dir / "kernal", kernal);
    write_file(dir / "basic", std::vector<uint8_t>(8192, 0));
    write_file(dir / "chargen", chargen);

    main_set_console_mode(1);
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    c64_setup_context();
    sysfile_init("C64");
    if (resource_init_registry("C64") < 0 || sysfile_register_resources() < 0 ||
        c64_resources_init() < 0 || raminit_resources_init() < 0 ||
        resource_set_factory_defaults() < 0 ||
        resource_set_value("Directory", dir.string().c_str()) < 0 ||
        resource_set_value("WarpMode", 1) < 0 || machine_init() < 0) {
        fprintf(stderr, "machine: set-up failed\n");
        return 1;
    }
    interrupt_raise_reset(maincpu_int_status);

    constexpr CLOCK pal_frame = 312 * 63;
    maincpu_run_for(50 * pal_frame);
    constexpr int frames = 3000;
    const auto start = std::chrono::steady_clock::now();
    maincpu_run_for(frames * pal_frame);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("machine: %d PAL frames in %.3f s: %.0f frames per second (%.1f times real time)\n",
           frames, seconds, frames / seconds, frames / seconds / 50.125);
    // The program ran and the chip drew its screen.
    raster_draw_buffer_info info{};
    vicii_describe_draw_buffer(&info);
    printf("machine: $FB = $%02X, border pixel %d, background pixel %d\n", mem_ram[0xFB],
           info.draw_buffer[20 * info.line_length + 104],
           info.draw_buffer[51 * info.line_length + 104 + 39]);

    c64_shutdown();
    c64_resources_shutdown();
    resource_free_registry();
    sysfile_free_resources();
    sysfile_shutdown();
    maincpu_shutdown_timing();
    maincpu_shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
