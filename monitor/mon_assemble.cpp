/*
 * Encodes one 6502 instruction from a mnemonic and a packed operand and writes it at the monitor's
 * assembly address. It looks for an opcode with exactly the requested addressing mode, then for
 * one whose mode the operand can be converted to, and stores one to three bytes. Both error paths
 * return before any memory is written or the address moves.
 */
#include "monitor/mon_assemble.h"

#include <cctype>

#include "monitor/mon_disassemble.h"
#include "monitor/monitor.h"

namespace {

bool same_mnemonic(const char *a, const char *b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        // toupper needs a value in the unsigned char range, hence the casts.
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    // The strings match only if both ended together: "lda" equals "LDA", but "LD" does not.
    return *a == *b;
}

}  // namespace

int mon_assemble_instr(const char *mnemonic, int operand)
{
    int mode = operand >> 16;
    unsigned int value = static_cast<unsigned int>(operand) & 0xFFFF;
    mon_address address = mon_assembly_address();
    mon_evaluate_default_space(&address);
    const uint16_t location = mon_addr_location(address);

    int opcode = -1;
    // When several opcodes share mnemonic and mode, the lowest one wins.
    for (int i = 0; i < 256 && opcode < 0; ++i) {
        const mon_opcode_info info = mon_opcode_info_get(static_cast<uint8_t>(i));
        if (info.mode == mode && same_mnemonic(info.mnemonic, mnemonic)) {
            opcode = i;
        }
    }
    for (int i = 0; i < 256 && opcode < 0; ++i) {
        const mon_opcode_info info = mon_opcode_info_get(static_cast<uint8_t>(i));
        if (!same_mnemonic(info.mnemonic, mnemonic)) {
            continue;
        }
        if (mode == MON_MODE_IMPLIED && info.mode == MON_MODE_ACCUMULATOR) {
            opcode = i;
        } else if ((mode == MON_MODE_ZERO_PAGE || mode == MON_MODE_ABSOLUTE) &&
                   info.mode == MON_MODE_RELATIVE) {
            // The branch offset counts within the 64 KB the PC wraps in.
            const int offset = static_cast<int16_t>(static_cast<uint16_t>(value - location - 2));
            // The offset counts from the byte after the two-byte branch: at $1000 a target of
            // $1010 gives $0E. At $FFF0 a target of $0005 gives $13.
            if (offset < -128 || offset > 127) {
                mon_out("Branch offset too large.\n");
                return -1;
            }
            value = static_cast<unsigned int>(offset) & 0xFF;
            opcode = i;
        } else if (mode == MON_MODE_ACCUMULATOR &&
                   (info.mode == MON_MODE_ZERO_PAGE || info.mode == MON_MODE_ABSOLUTE)) {
            // "A" read as the hex number $0A.
            value = 0x0A;
            opcode = i;
        } else if (mode == MON_MODE_ZERO_PAGE && info.mode == MON_MODE_ABSOLUTE) {
            // A small address still fits an instruction that has no zero-page form: JMP $10
            // becomes 4C 10 00.
            opcode = i;
        }
    }
    if (opcode < 0) {
        mon_out("Instruction not valid.\n");
        return -1;
    }
    // The mode is read back from the opcode, because the second search may have picked another one
    // than the operand named, and the length depends on it.
    mode = mon_opcode_info_get(static_cast<uint8_t>(opcode)).mode;
    const int length = mon_mode_size(mode);
    const int memspace = mon_addr_memspace(address);
    mon_set_mem_val(memspace, location, static_cast<uint8_t>(opcode));
    if (length > 1) {
        mon_set_mem_val(memspace, static_cast<uint16_t>(location + 1), static_cast<uint8_t>(value));
    }
    if (length > 2) {
        mon_set_mem_val(memspace, static_cast<uint16_t>(location + 2),
                        static_cast<uint8_t>(value >> 8));
    }
    mon_inc_addr_location(&address, static_cast<unsigned int>(length));
    // The current mode is passed back unchanged; only the address moves on.
    mon_set_assembly_mode(mon_assembly_mode(), address);
    mon_set_dot_address(memspace, address);
    return length;
}

void mon_assemble6502_init(mon_cpu_type *type) { type->assemble = mon_assemble_instr; }
