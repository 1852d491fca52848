// The busy program the CPU-bound benchmarks run from $1000: a loop of
// indexed loads from `data`, stores to $2100, a read-modify-write counter in
// zero page $FB with a carry into `carry` (zero page or absolute), taken and
// untaken branches, and a subroutine at $1100 with an inner delay loop.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "c64/memory.h"

inline void bench_put_busy_program(uint16_t data, uint16_t carry)
{
    auto lo = [](unsigned v) { return static_cast<uint8_t>(v); };
    auto hi = [](unsigned v) { return static_cast<uint8_t>(v >> 8); };
    std::vector<uint8_t> p;
    auto emit = [&p](std::initializer_list<uint8_t> bytes) { p.insert(p.end(), bytes); };
    const bool carry_in_zero_page = carry < 0x100;

    emit({0xA2, 0x00});  // LDX #0
    const size_t loop = p.size();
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
    emit({0x20, 0x00, 0x11});                                      // skip: JSR $1100
    emit({0xCA});                                                  // DEX
    emit({0xD0, lo(static_cast<unsigned>(loop - p.size() - 2))});  // BNE loop
    emit({0x4C, 0x00, 0x10});                                      // JMP $1000
    std::copy(p.begin(), p.end(), mem_ram + 0x1000);

    const uint8_t subroutine[] = {
        0xA0, 0x04,  // $1100 LDY #4
        0x88,        // $1102 DEY
        0xD0, 0xFD,  // $1103 BNE $1102
        0xB1, 0xFB,  // $1105 LDA ($FB),Y
        0x60,        // $1107 RTS
    };
    std::copy(subroutine, subroutine + sizeof subroutine, mem_ram + 0x1100);
}
