// The one-line 6502 assembler behind `a` and assembly mode.
#pragma once

#include "services/monitor.h"

// An operand: addressing mode << 16 | 16-bit value.
constexpr int mon_asm_operand(int mode, unsigned int value)
{
    return mode << 16 | static_cast<int>(value & 0xFFFF);
}

// Encodes the instruction at the assembly address, which then moves past
// it (the dot address follows); the length, or -1 after an error message.
int mon_assemble_instr(const char *mnemonic, int operand);
// Fills the assembler slot of a CPU-type record.
void mon_assemble6502_init(mon_cpu_type *type);
