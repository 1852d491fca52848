// The 6502 instruction table shared by the disassembler and the assembler,
// and the disassembly line formats.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/monitor.h"
#include "services/monitor.h"

// Addressing modes of the 6502 CPU type.
enum mon_addr_mode : int {
    MON_MODE_IMPLIED = 0,
    MON_MODE_ACCUMULATOR = 1,
    MON_MODE_IMMEDIATE = 2,
    MON_MODE_ZERO_PAGE = 3,
    MON_MODE_ZERO_PAGE_X = 4,
    MON_MODE_ZERO_PAGE_Y = 5,
    MON_MODE_ABSOLUTE = 6,
    MON_MODE_ABSOLUTE_X = 7,
    MON_MODE_ABSOLUTE_Y = 8,
    MON_MODE_INDIRECT = 9,
    MON_MODE_INDIRECT_X = 10,
    MON_MODE_INDIRECT_Y = 11,
    MON_MODE_RELATIVE = 12,
    MON_MODE_IMMEDIATE_WORD = 18,
};

// The instruction length of a mode; 0 for modes no 6502 opcode has.
int mon_mode_size(int mode);
// Every opcode has an entry, the undocumented ones included.
mon_opcode_info mon_opcode_info_get(uint8_t opcode);

// The text of the instruction at the address with its bytes (labels from
// the computer's memory space); the length in *length. The text stays valid
// until the next call.
const char *mon_disassemble_to_string_internal(uint16_t address, const uint8_t bytes[4], bool hex,
                                               unsigned int *length);
// Prints the instruction (after its label line, when it has one); its length.
unsigned int mon_disassemble_instr(mon_address address);
// One line of a disassembly view: the label line of an address that has one
// while *label_shown is clear (length 0), else the instruction.
std::string mon_disassemble_to_string_ex(int memspace, uint16_t address, bool hex,
                                         unsigned int *length, int *label_shown);
// `d`: from start to end (default 40 bytes); the dot address follows.
void mon_disassemble_lines(mon_address start, mon_address end);

// Fills the instruction-table slots of a CPU-type record.
void mon_disassemble6502_init(mon_cpu_type *type);
