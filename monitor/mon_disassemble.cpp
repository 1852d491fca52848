/*
 * Turns 6502 machine code into text, one instruction at a time. read_bytes fetches four bytes, the
 * opcode picks mnemonic and addressing mode from the grid, mon_mode_size turns the mode into a
 * length, and operand_text writes the operand, in several modes with a label in place of the
 * number. mon_disassemble_instr prints the result, mon_disassemble_to_string_ex returns it as a
 * line of text, and mon_disassemble_lines covers a range by moving the dot address.
 */
#include "monitor/mon_disassemble.h"

#include "core/lib.h"
#include "monitor/mon_labels.h"

namespace {

// The opcode grid, row by row: mnemonic and addressing mode.
const mon_opcode_info opcodes[256] = {
    {"BRK", 0},  {"ORA", 10}, {"JAM", 0},  {"SLO", 10}, {"NOOP", 3}, {"ORA", 3},  {"ASL", 3},
    {"SLO", 3},  {"PHP", 0},  {"ORA", 2},  {"ASL", 1},  {"ANC", 2},  {"NOOP", 6}, {"ORA", 6},
    {"ASL", 6},  {"SLO", 6},  {"BPL", 12}, {"ORA", 11}, {"JAM", 0},  {"SLO", 11}, {"NOOP", 4},
    {"ORA", 4},  {"ASL", 4},  {"SLO", 4},  {"CLC", 0},  {"ORA", 8},  {"NOOP", 0}, {"SLO", 8},
    {"NOOP", 7}, {"ORA", 7},  {"ASL", 7},  {"SLO", 7},  {"JSR", 6},  {"AND", 10}, {"JAM", 0},
    {"RLA", 10}, {"BIT", 3},  {"AND", 3},  {"ROL", 3},  {"RLA", 3},  {"PLP", 0},  {"AND", 2},
    {"ROL", 1},  {"ANC", 2},  {"BIT", 6},  {"AND", 6},  {"ROL", 6},  {"RLA", 6},  {"BMI", 12},
    {"AND", 11}, {"JAM", 0},  {"RLA", 11}, {"NOOP", 4}, {"AND", 4},  {"ROL", 4},  {"RLA", 4},
    {"SEC", 0},  {"AND", 8},  {"NOOP", 0}, {"RLA", 8},  {"NOOP", 7}, {"AND", 7},  {"ROL", 7},
    {"RLA", 7},  {"RTI", 0},  {"EOR", 10}, {"JAM", 0},  {"SRE", 10}, {"NOOP", 3}, {"EOR", 3},
    {"LSR", 3},  {"SRE", 3},  {"PHA", 0},  {"EOR", 2},  {"LSR", 1},  {"ASR", 2},  {"JMP", 6},
    {"EOR", 6},  {"LSR", 6},  {"SRE", 6},  {"BVC", 12}, {"EOR", 11}, {"JAM", 0},  {"SRE", 11},
    {"NOOP", 4}, {"EOR", 4},  {"LSR", 4},  {"SRE", 4},  {"CLI", 0},  {"EOR", 8},  {"NOOP", 0},
    {"SRE", 8},  {"NOOP", 7}, {"EOR", 7},  {"LSR", 7},  {"SRE", 7},  {"RTS", 0},  {"ADC", 10},
    {"JAM", 0},  {"RRA", 10}, {"NOOP", 3}, {"ADC", 3},  {"ROR", 3},  {"RRA", 3},  {"PLA", 0},
    {"ADC", 2},  {"ROR", 1},  {"ARR", 2},  {"JMP", 9},  {"ADC", 6},  {"ROR", 6},  {"RRA", 6},
    {"BVS", 12}, {"ADC", 11}, {"JAM", 0},  {"RRA", 11}, {"NOOP", 4}, {"ADC", 4},  {"ROR", 4},
    {"RRA", 4},  {"SEI", 0},  {"ADC", 8},  {"NOOP", 0}, {"RRA", 8},  {"NOOP", 7}, {"ADC", 7},
    {"ROR", 7},  {"RRA", 7},  {"NOOP", 2}, {"STA", 10}, {"NOOP", 2}, {"SAX", 10}, {"STY", 3},
    {"STA", 3},  {"STX", 3},  {"SAX", 3},  {"DEY", 0},  {"NOOP", 2}, {"TXA", 0},  {"ANE", 2},
    {"STY", 6},  {"STA", 6},  {"STX", 6},  {"SAX", 6},  {"BCC", 12}, {"STA", 11}, {"JAM", 0},
    {"SHA", 11}, {"STY", 4},  {"STA", 4},  {"STX", 5},  {"SAX", 5},  {"TYA", 0},  {"STA", 8},
    {"TXS", 0},  {"SHS", 8},  {"SHY", 7},  {"STA", 7},  {"SHX", 8},  {"SHA", 8},  {"LDY", 2},
    {"LDA", 10}, {"LDX", 2},  {"LAX", 10}, {"LDY", 3},  {"LDA", 3},  {"LDX", 3},  {"LAX", 3},
    {"TAY", 0},  {"LDA", 2},  {"TAX", 0},  {"LXA", 2},  {"LDY", 6},  {"LDA", 6},  {"LDX", 6},
    {"LAX", 6},  {"BCS", 12}, {"LDA", 11}, {"JAM", 0},  {"LAX", 11}, {"LDY", 4},  {"LDA", 4},
    {"LDX", 5},  {"LAX", 5},  {"CLV", 0},  {"LDA", 8},  {"TSX", 0},  {"LAS", 8},  {"LDY", 7},
    {"LDA", 7},  {"LDX", 8},  {"LAX", 8},  {"CPY", 2},  {"CMP", 10}, {"NOOP", 2}, {"DCP", 10},
    {"CPY", 3},  {"CMP", 3},  {"DEC", 3},  {"DCP", 3},  {"INY", 0},  {"CMP", 2},  {"DEX", 0},
    {"SBX", 2},  {"CPY", 6},  {"CMP", 6},  {"DEC", 6},  {"DCP", 6},  {"BNE", 12}, {"CMP", 11},
    {"JAM", 0},  {"DCP", 11}, {"NOOP", 4}, {"CMP", 4},  {"DEC", 4},  {"DCP", 4},  {"CLD", 0},
    {"CMP", 8},  {"NOOP", 0}, {"DCP", 8},  {"NOOP", 7}, {"CMP", 7},  {"DEC", 7},  {"DCP", 7},
    {"CPX", 2},  {"SBC", 10}, {"NOOP", 2}, {"ISB", 10}, {"CPX", 3},  {"SBC", 3},  {"INC", 3},
    {"ISB", 3},  {"INX", 0},  {"SBC", 2},  {"NOP", 0},  {"USBC", 2}, {"CPX", 6},  {"SBC", 6},
    {"INC", 6},  {"ISB", 6},  {"BEQ", 12}, {"SBC", 11}, {"JAM", 0},  {"ISB", 11}, {"NOOP", 4},
    {"SBC", 4},  {"INC", 4},  {"ISB", 4},  {"SED", 0},  {"SBC", 8},  {"NOOP", 0}, {"ISB", 8},
    {"NOOP", 7}, {"SBC", 7},  {"INC", 7},  {"ISB", 7},
};

// Owns the text that mon_disassemble_to_string_internal returns a pointer to. The next call
// overwrites it, so a caller that needs the text longer must copy it, and two threads must not
// format at the same time.
std::string instruction_text;

// The computer's label at the address, or NULL.
const char *label_at(unsigned int address)
{
    return mon_symbol_table_lookup_name(MON_SPACE_COMPUTER, static_cast<uint16_t>(address));
}

std::string operand_text(int mode, uint16_t address, const uint8_t bytes[4], bool hex)
{
    const unsigned int byte = bytes[1];
    // The operand is stored low byte first: bytes 4C 00 C0 give $C000. In a two-byte instruction
    // bytes[2] already belongs to what follows, so only the three-byte modes may use this value.
    const unsigned int word = bytes[1] | bytes[2] << 8;
    const char *label = nullptr;
    switch (mode) {
    case MON_MODE_ACCUMULATOR:
        return " A";
    case MON_MODE_IMMEDIATE:
        return str_format(hex ? " #$%02X" : " %3d", byte);
    case MON_MODE_ZERO_PAGE:
        return str_format(hex ? " $%02X" : " %3d", byte);
    case MON_MODE_ZERO_PAGE_X:
    case MON_MODE_ZERO_PAGE_Y: {
        const char index = mode == MON_MODE_ZERO_PAGE_X ? 'X' : 'Y';
        if ((label = label_at(byte)) != nullptr) {
            return str_format(" %s,%c", label, index);
        }
        return str_format(hex ? " $%02X,%c" : " %3d,%c", byte, index);
    }
    case MON_MODE_ABSOLUTE:
        if ((label = label_at(word)) != nullptr) {
            return str_format(" %s", label);
        }
        // An operand one past a label is shown as label+1, which suits the high byte of a two-byte
        // pointer: with a label at $0314 only, $0315 becomes that label+1. An exact label has
        // priority. The mask turns the address before 0 into $FFFF.
        if ((label = label_at((word - 1) & 0xFFFF)) != nullptr) {
            return str_format(" %s+1", label);
        }
        return str_format(hex ? " $%04X" : " %5d", word);
    case MON_MODE_ABSOLUTE_X:
    case MON_MODE_ABSOLUTE_Y: {
        const char index = mode == MON_MODE_ABSOLUTE_X ? 'X' : 'Y';
        if ((label = label_at(word)) != nullptr) {
            return str_format(" %s,%c", label, index);
        }
        return str_format(hex ? " $%04X,%c" : " %5d,%c", word, index);
    }
    case MON_MODE_INDIRECT:
        if ((label = label_at(word)) != nullptr) {
            return str_format(" (%s)", label);
        }
        return str_format(hex ? " ($%04X)" : " (%5d)", word);
    case MON_MODE_INDIRECT_X:
        if ((label = label_at(byte)) != nullptr) {
            return str_format(" (%s,X)", label);
        }
        return str_format(hex ? " ($%02X,X)" : " (%3d,X)", byte);
    case MON_MODE_INDIRECT_Y:
        if ((label = label_at(byte)) != nullptr) {
            return str_format(" (%s),Y", label);
        }
        return str_format(hex ? " ($%02X),Y" : " (%3d),Y", byte);
    case MON_MODE_RELATIVE: {
        // A branch counts from the instruction after it, two bytes on, and its offset is signed.
        // At $C000 the offset $10 leads to $C012, and $FE, which is -2, back to $C000. The mask
        // keeps the target within 16 bits when it wraps.
        const unsigned int target =
            (address + 2u + static_cast<unsigned int>(static_cast<int8_t>(byte))) & 0xFFFF;
        if ((label = label_at(target)) != nullptr) {
            return str_format(" %s", label);
        }
        return str_format(hex ? " $%04X" : " %5d", target);
    }
    default:
        return "";
    }
}

void read_bytes(int memspace, uint16_t address, uint8_t bytes[4])
{
    // Four bytes are fetched because the length is not known before the opcode is. The cast wraps
    // the address, so a read at $FFFE goes on from $FFFF to $0000.
    for (unsigned int i = 0; i < 4; ++i) {
        bytes[i] = mon_get_mem_val(memspace, static_cast<uint16_t>(address + i));
    }
}

}  // namespace

int mon_mode_size(int mode)
{
    // Indexed by addressing mode, so the order has to follow the mode numbers in the grid: JSR has
    // mode 6 and takes 3 bytes, BNE has mode 12 and takes 2. A mode outside the table gives 0,
    // which the callers handle as an invalid length.
    static const int sizes[] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 2, 2, 2};
    return mode >= 0 && mode <= MON_MODE_RELATIVE ? sizes[mode] : 0;
}

mon_opcode_info mon_opcode_info_get(uint8_t opcode) { return opcodes[opcode]; }

const char *mon_disassemble_to_string_internal(uint16_t address, const uint8_t bytes[4], bool hex,
                                               unsigned int *length)
{
    const mon_opcode_info info = opcodes[bytes[0]];
    const int size = mon_mode_size(info.mode);
    // The gaps make up for the bytes not shown: 2 + 9, 5 + 6 and 8 + 3 characters bring the
    // mnemonic of one, two and three bytes to the same column.
    switch (size) {
    case 1:
        instruction_text = str_format("%02X         %s", bytes[0], info.mnemonic);
        break;
    case 2:
        instruction_text = str_format("%02X %02X      %s", bytes[0], bytes[1], info.mnemonic);
        break;
    case 3:
        instruction_text =
            str_format("%02X %02X %02X   %s", bytes[0], bytes[1], bytes[2], info.mnemonic);
        break;
    case 4:
        instruction_text = str_format("%02X %02X %02X %02X %s", bytes[0], bytes[1], bytes[2],
                                      bytes[3], info.mnemonic);
        break;
    default:
        mon_out("Invalid opcode length: %d\n", size);
        instruction_text = str_format("            %s", info.mnemonic);
        break;
    }
    instruction_text += operand_text(info.mode, address, bytes, hex);
    if (length != nullptr) {
        *length = static_cast<unsigned int>(size);
    }
    return instruction_text.c_str();
}

unsigned int mon_disassemble_instr(mon_address address)
{
    const int memspace = mon_concrete_space(mon_addr_memspace(address));
    const uint16_t location = mon_addr_location(address);
    uint8_t bytes[4];
    read_bytes(memspace, location, bytes);
    const char *label = mon_symbol_table_lookup_name(memspace, location);
    if (label != nullptr) {
        mon_out(".%s:%04x   %s:\n", mon_memspace_prompt(memspace), location, label);
    }
    unsigned int length = 0;
    const char *text = mon_disassemble_to_string_internal(location, bytes, true, &length);
    mon_out(".%s:%04x   %s\n", mon_memspace_prompt(memspace), location, text);
    return length;
}

// Yields one line per call, so a labelled address takes two. With *label_shown at 0 the first call
// returns the label, sets the flag to 1 and gives length 0, so a caller adding the length stays at
// the address; the second returns the instruction with its real length and resets the flag. The
// caller must start the flag at 0 and keep it between calls, and length may not be null.
std::string mon_disassemble_to_string_ex(int memspace, uint16_t address, bool hex,
                                         unsigned int *length, int *label_shown)
{
    memspace = mon_concrete_space(memspace);
    const char *label = mon_symbol_table_lookup_name(memspace, address);
    if (*label_shown == 0 && label != nullptr) {
        *label_shown = 1;
        *length = 0;
        return str_format("%s:", label);
    }
    *label_shown = 0;
    uint8_t bytes[4];
    read_bytes(memspace, address, bytes);
    const char *text = mon_disassemble_to_string_internal(address, bytes, hex, length);
    return str_format("%04X: %s%10s", address, text, "");
}

void mon_disassemble_lines(mon_address start, mon_address end)
{
    // The range is evaluated before the memory space is taken from start, as the call can change
    // both addresses. The result is used as a number of bytes, since the loop compares it with the
    // sum of instruction sizes.
    const int length = mon_evaluate_address_range(&start, &end, false, 40);
    const int memspace = mon_addr_memspace(start);
    if (!mon_memspace_usable(memspace)) {
        return;
    }
    mon_set_dot_address(memspace, start);
    // Every instruction that starts inside the range is shown, so a range
    // shorter than its first instruction still shows that one.
    for (int shown = 0; shown < length && !mon_output_stopped();) {
        // The dot address is the loop's position: it is moved past each instruction once that is
        // printed, so at the end, or after a stop, it points to the next one not shown.
        const unsigned int size = mon_disassemble_instr(mon_dot_address(memspace));
        // A size of 0 counts as 1, here and in the step of the dot address, or an invalid length
        // would keep the loop at the same address for ever.
        shown += static_cast<int>(size > 0 ? size : 1);
        mon_address dot = mon_dot_address(memspace);
        mon_inc_addr_location(&dot, size > 0 ? size : 1);
        mon_set_dot_address(memspace, dot);
    }
}

// Connects this decoder to a CPU type through two function pointers; other fields of the type are
// left as they are.
void mon_disassemble6502_init(mon_cpu_type *type)
{
    type->mode_size = mon_mode_size;
    type->opcode_info = mon_opcode_info_get;
}
