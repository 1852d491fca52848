// The busy program the CPU-bound benchmarks run (from $1000 in RAM, or from
// a cartridge's ROM): a loop of indexed loads from `data`, stores to $2100,
// a read-modify-write counter in zero page $FB with a carry into `carry`
// (zero page or absolute), taken and untaken branches, and a subroutine a
// page above the loop with an inner delay loop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/memory.h"
#include "core/interrupt.h"

// The program for `origin` (page aligned): its loop from `origin`, the
// subroutine at `origin` + $100; the bytes between are NOPs.
inline std::vector<uint8_t> bench_busy_program(uint16_t origin, uint16_t data, uint16_t carry)
{
    auto lo = [](unsigned v) { return static_cast<uint8_t>(v); };
    auto hi = [](unsigned v) { return static_cast<uint8_t>(v >> 8); };
    const unsigned subroutine = origin + 0x100u;
    std::vector<uint8_t> p(0x108, 0xEA);
    size_t at = 0;
    auto emit = [&p, &at](std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) {
            p[at++] = b;
        }
    };
    const bool carry_in_zero_page = carry < 0x100;

    emit({0xA2, 0x00});  // LDX #0
    const size_t loop = at;
    emit({0xBD, lo(data), hi(data)});  // loop: LDA data,X
    emit({0x18});                      // CLC
    emit({0x69, 0x01});                // ADC #1
    emit({0x9D, 0x00, 0x21});          // STA $2100,X
    emit({0xE6, 0xFB});                // INC $FB
    if (carry_in_zero_page) {
        emit({0xD0, 0x02});       // BNE skip
        emit({0xE6, lo(carry)});  // INC carry
    } else {
        emit({0xD0, 0x03});                  // BNE skip
        emit({0xEE, lo(carry), hi(carry)});  // INC carry
    }
    emit({0x20, lo(subroutine), hi(subroutine)});            // skip: JSR subroutine
    emit({0xCA});                                            // DEX
    emit({0xD0, lo(static_cast<unsigned>(loop - at - 2))});  // BNE loop
    emit({0x4C, lo(origin), hi(origin)});                    // JMP origin
    at = 0x100;

    emit({0xA0, 0x04});  // LDY #4
    emit({0x88});        // DEY
    emit({0xD0, 0xFD});  // BNE DEY
    emit({0xB1, 0xFB});  // LDA ($FB),Y
    emit({0x60});        // RTS
    return p;
}

inline void bench_put_busy_program(uint16_t data, uint16_t carry)
{
    const std::vector<uint8_t> p = bench_busy_program(0x1000, data, carry);
    std::copy(p.begin(), p.end(), mem_ram + 0x1000);
}

// Puts the program at $1000, resets the CPU into it through the KERNAL's
// RESET vector and switches the whole address space to RAM; false when the
// program does not run there afterwards.
inline bool bench_start_busy_program(uint16_t data, uint16_t carry)
{
    bench_put_busy_program(data, carry);
    mem_kernal_rom[0x1FFC] = mem_kernal_trap_rom[0x1FFC] = 0x00;
    mem_kernal_rom[0x1FFD] = mem_kernal_trap_rom[0x1FFD] = 0x10;
    interrupt_raise_reset(maincpu_int_status);
    maincpu_run_for(1);
    // After the RESET, port lines 0-2 as outputs, all low: RAM from $0000 to
    // $FFFF.
    mem_store(0x0000, 0x2F);
    mem_store(0x0001, 0x34);
    maincpu_run_for(100);
    return mem_config == 4 && maincpu_registers.pc >= 0x1000 && maincpu_registers.pc < 0x1200;
}
