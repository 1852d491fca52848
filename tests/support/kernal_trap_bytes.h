// A KERNAL of NOPs holding the check bytes of the serial traps where they
// belong, so that the traps install without a real KERNAL.
#pragma once

#include "c64/memory.h"
#include "core/traps.h"
#include "storage/serial/serialtraps.h"

inline void set_kernal_trap_bytes()
{
    for (int i = 0; i < 0x2000; i++) {
        mem_kernal_rom[i] = mem_kernal_trap_rom[i] = 0xEA;
    }
    for (const trap_definition *t = c64_serial_traps; t->func != nullptr; t++) {
        for (int i = 0; i < 3; i++) {
            mem_kernal_rom[(t->address + i) & 0x1FFF] =
                mem_kernal_trap_rom[(t->address + i) & 0x1FFF] = t->check[i];
        }
    }
}
