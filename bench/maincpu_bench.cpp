// Main CPU speed: a long, branch-heavy program in RAM run through the real
// memory map; prints emulated cycles per host second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"
#include "services/machine_control.h"

namespace {

void put(uint16_t at, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes) {
        mem_ram[at++] = b;
    }
}

}  // namespace

int main()
{
    maincpu_interrupt_status_create();
    maincpu_interrupt_status_bind();
    maincpu_init_timing();
    mem_build_config_tables();

    // Loads, stores, read-modify-write on zero page, taken and untaken
    // branches, a subroutine with an inner delay loop.
    put(0x1000, {
                    0xA2, 0x00,        // $1000 LDX #0
                    0xBD, 0x00, 0x20,  // $1002 loop: LDA $2000,X
                    0x18,              // $1005 CLC
                    0x69, 0x01,        // $1006 ADC #1
                    0x9D, 0x00, 0x21,  // $1008 STA $2100,X
                    0xE6, 0xFB,        // $100B INC $FB
                    0xD0, 0x02,        // $100D BNE skip
                    0xE6, 0xFC,        // $100F INC $FC
                    0x20, 0x00, 0x11,  // $1011 skip: JSR $1100
                    0xCA,              // $1014 DEX
                    0xD0, 0xEB,        // $1015 BNE loop
                    0x4C, 0x00, 0x10,  // $1017 JMP $1000
                });
    put(0x1100, {
                    0xA0, 0x04,  // $1100 LDY #4
                    0x88,        // $1102 DEY
                    0xD0, 0xFD,  // $1103 BNE $1102
                    0xB1, 0xFB,  // $1105 LDA ($FB),Y
                    0x60,        // $1107 RTS
                });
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
