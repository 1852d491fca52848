// What every I/O chip core (CIA, VIA, RIOT) does the same way on its CPU's
// bus: the clock a register read takes effect at, and the dummy write of a
// read-modify-write instruction.
#pragma once

#include <cstdint>

#include "core/types.h"

// The clock of a register read. The CPU clock normally; but reads made
// within one CPU clock value (the dummy and the real read of an indexed
// access reach the chip back to back) see successive cycles.
inline CLOCK chip_read_clock(CLOCK cpu_clk, CLOCK &last_read_clk, int &read_offset)
{
    if (cpu_clk > last_read_clk) {
        last_read_clk = cpu_clk;
        read_offset = 0;
        return cpu_clk;
    }
    read_offset++;
    return last_read_clk + static_cast<CLOCK>(read_offset);
}

// A stored clock after a clock-guard pull-back: one older than the amount
// is of no use any more and becomes 0.
inline CLOCK chip_rebase_clock(CLOCK clk, CLOCK amount) { return clk > amount ? clk - amount : 0; }

// A register store. The one store of a read-modify-write instruction (the
// CPU's flag set) is two on the real bus: the old value, the last one read,
// one cycle before the new. store(byte) performs a full store at the CPU
// clock as it stands.
template <class Store>
inline void chip_store(CLOCK *cpu_clk, int *rmw_flag, uint8_t last_read, uint8_t byte, Store store)
{
    if (rmw_flag != nullptr && *rmw_flag) {
        *rmw_flag = 0;
        (*cpu_clk)--;
        store(last_read);
        (*cpu_clk)++;
    }
    store(byte);
}
