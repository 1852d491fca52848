// The disassembler and the assembler: every opcode's line in hex and
// decimal, labels in operands, and each line assembled back to its bytes.
#include <gtest/gtest.h>

#include <string>

#include "core/lib.h"
#include "monitor/mon_disassemble.h"
#include "monitor/monitor.h"
#include "services/monwin.h"
#include "support/monitor_doubles.h"

namespace {

// Checks the disassembler and the assembler against a table of 256 mnemonics and addressing modes,
// indexed by the opcode byte. The mode of an entry yields the expected operand text and
// instruction length for the operand bytes $34 $12 at $1000. One test puts these bytes in memory
// and compares the disassembled line, another gives the same text to the assembler and compares
// memory. The remaining tests cover labels, branch limits, ranges and assembly mode. That mode
// outlives a command, so a test that enters it must leave it before typing an ordinary command.
struct cell {
    const char *mnemonic;
    // This number also goes to mon_mode_size() as it stands, so it must agree with the monitor's
    // own mode numbering.
    int mode;
};

// The opcode grid, typed from the data sheet's table.
const cell grid[256] = {
    // 0x
    {"BRK", 0},
    {"ORA", 10},
    {"JAM", 0},
    {"SLO", 10},
    {"NOOP", 3},
    {"ORA", 3},
    {"ASL", 3},
    {"SLO", 3},
    {"PHP", 0},
    {"ORA", 2},
    {"ASL", 1},
    {"ANC", 2},
    {"NOOP", 6},
    {"ORA", 6},
    {"ASL", 6},
    {"SLO", 6},
    // 1x
    {"BPL", 12},
    {"ORA", 11},
    {"JAM", 0},
    {"SLO", 11},
    {"NOOP", 4},
    {"ORA", 4},
    {"ASL", 4},
    {"SLO", 4},
    {"CLC", 0},
    {"ORA", 8},
    {"NOOP", 0},
    {"SLO", 8},
    {"NOOP", 7},
    {"ORA", 7},
    {"ASL", 7},
    {"SLO", 7},
    // 2x
    {"JSR", 6},
    {"AND", 10},
    {"JAM", 0},
    {"RLA", 10},
    {"BIT", 3},
    {"AND", 3},
    {"ROL", 3},
    {"RLA", 3},
    {"PLP", 0},
    {"AND", 2},
    {"ROL", 1},
    {"ANC", 2},
    {"BIT", 6},
    {"AND", 6},
    {"ROL", 6},
    {"RLA", 6},
    // 3x
    {"BMI", 12},
    {"AND", 11},
    {"JAM", 0},
    {"RLA", 11},
    {"NOOP", 4},
    {"AND", 4},
    {"ROL", 4},
    {"RLA", 4},
    {"SEC", 0},
    {"AND", 8},
    {"NOOP", 0},
    {"RLA", 8},
    {"NOOP", 7},
    {"AND", 7},
    {"ROL", 7},
    {"RLA", 7},
    // 4x
    {"RTI", 0},
    {"EOR", 10},
    {"JAM", 0},
    {"SRE", 10},
    {"NOOP", 3},
    {"EOR", 3},
    {"LSR", 3},
    {"SRE", 3},
    {"PHA", 0},
    {"EOR", 2},
    {"LSR", 1},
    {"ASR", 2},
    {"JMP", 6},
    {"EOR", 6},
    {"LSR", 6},
    {"SRE", 6},
    // 5x
    {"BVC", 12},
    {"EOR", 11},
    {"JAM", 0},
    {"SRE", 11},
    {"NOOP", 4},
    {"EOR", 4},
    {"LSR", 4},
    {"SRE", 4},
    {"CLI", 0},
    {"EOR", 8},
    {"NOOP", 0},
    {"SRE", 8},
    {"NOOP", 7},
    {"EOR", 7},
    {"LSR", 7},
    {"SRE", 7},
    // 6x
    {"RTS", 0},
    {"ADC", 10},
    {"JAM", 0},
    {"RRA", 10},
    {"NOOP", 3},
    {"ADC", 3},
    {"ROR", 3},
    {"RRA", 3},
    {"PLA", 0},
    {"ADC", 2},
    {"ROR", 1},
    {"ARR", 2},
    {"JMP", 9},
    {"ADC", 6},
    {"ROR", 6},
    {"RRA", 6},
    // 7x
    {"BVS", 12},
    {"ADC", 11},
    {"JAM", 0},
    {"RRA", 11},
    {"NOOP", 4},
    {"ADC", 4},
    {"ROR", 4},
    {"RRA", 4},
    {"SEI", 0},
    {"ADC", 8},
    {"NOOP", 0},
    {"RRA", 8},
    {"NOOP", 7},
    {"ADC", 7},
    {"ROR", 7},
    {"RRA", 7},
    // 8x
    {"NOOP", 2},
    {"STA", 10},
    {"NOOP", 2},
    {"SAX", 10},
    {"STY", 3},
    {"STA", 3},
    {"STX", 3},
    {"SAX", 3},
    {"DEY", 0},
    {"NOOP", 2},
    {"TXA", 0},
    {"ANE", 2},
    {"STY", 6},
    {"STA", 6},
    {"STX", 6},
    {"SAX", 6},
    // 9x
    {"BCC", 12},
    {"STA", 11},
    {"JAM", 0},
    {"SHA", 11},
    {"STY", 4},
    {"STA", 4},
    {"STX", 5},
    {"SAX", 5},
    {"TYA", 0},
    {"STA", 8},
    {"TXS", 0},
    {"SHS", 8},
    {"SHY", 7},
    {"STA", 7},
    {"SHX", 8},
    {"SHA", 8},
    // Ax
    {"LDY", 2},
    {"LDA", 10},
    {"LDX", 2},
    {"LAX", 10},
    {"LDY", 3},
    {"LDA", 3},
    {"LDX", 3},
    {"LAX", 3},
    {"TAY", 0},
    {"LDA", 2},
    {"TAX", 0},
    {"LXA", 2},
    {"LDY", 6},
    {"LDA", 6},
    {"LDX", 6},
    {"LAX", 6},
    // Bx
    {"BCS", 12},
    {"LDA", 11},
    {"JAM", 0},
    {"LAX", 11},
    {"LDY", 4},
    {"LDA", 4},
    {"LDX", 5},
    {"LAX", 5},
    {"CLV", 0},
    {"LDA", 8},
    {"TSX", 0},
    {"LAS", 8},
    {"LDY", 7},
    {"LDA", 7},
    {"LDX", 8},
    {"LAX", 8},
    // Cx
    {"CPY", 2},
    {"CMP", 10},
    {"NOOP", 2},
    {"DCP", 10},
    {"CPY", 3},
    {"CMP", 3},
    {"DEC", 3},
    {"DCP", 3},
    {"INY", 0},
    {"CMP", 2},
    {"DEX", 0},
    {"SBX", 2},
    {"CPY", 6},
    {"CMP", 6},
    {"DEC", 6},
    {"DCP", 6},
    // Dx
    {"BNE", 12},
    {"CMP", 11},
    {"JAM", 0},
    {"DCP", 11},
    {"NOOP", 4},
    {"CMP", 4},
    {"DEC", 4},
    {"DCP", 4},
    {"CLD", 0},
    {"CMP", 8},
    {"NOOP", 0},
    {"DCP", 8},
    {"NOOP", 7},
    {"CMP", 7},
    {"DEC", 7},
    {"DCP", 7},
    // Ex
    {"CPX", 2},
    {"SBC", 10},
    {"NOOP", 2},
    {"ISB", 10},
    {"CPX", 3},
    {"SBC", 3},
    {"INC", 3},
    {"ISB", 3},
    {"INX", 0},
    {"SBC", 2},
    {"NOP", 0},
    {"USBC", 2},
    {"CPX", 6},
    {"SBC", 6},
    {"INC", 6},
    {"ISB", 6},
    // Fx
    {"BEQ", 12},
    {"SBC", 11},
    {"JAM", 0},
    {"ISB", 11},
    {"NOOP", 4},
    {"SBC", 4},
    {"INC", 4},
    {"ISB", 4},
    {"SED", 0},
    {"SBC", 8},
    {"NOOP", 0},
    {"ISB", 8},
    {"NOOP", 7},
    {"SBC", 7},
    {"INC", 7},
    {"ISB", 7},
};

// The operand as the line shows it for operand bytes $34 $12 at $1000.
std::string operand(int mode, bool hex)
{
    // Decimal output pads a byte to three places and a word to five: $34 is 52 and shows as "
    // 52", $1234 shows as "  4660". The # of an immediate operand appears in hex alone, so modes 2
    // and 3 share one decimal text.
    switch (mode) {
    case 1:
        return " A";
    case 2:
        return hex ? " #$34" : "  52";
    case 3:
        return hex ? " $34" : "  52";
    case 4:
        return hex ? " $34,X" : "  52,X";
    case 5:
        return hex ? " $34,Y" : "  52,Y";
    case 6:
        return hex ? " $1234" : "  4660";
    case 7:
        return hex ? " $1234,X" : "  4660,X";
    case 8:
        return hex ? " $1234,Y" : "  4660,Y";
    case 9:
        return hex ? " ($1234)" : " ( 4660)";
    case 10:
        return hex ? " ($34,X)" : " ( 52,X)";
    case 11:
        return hex ? " ($34),Y" : " ( 52),Y";
    // A branch shows its target, not its offset byte: the instruction ends at $1002, and $1002 +
    // $34 is $1036, or 4150 in decimal.
    case 12:
        return hex ? " $1036" : "  4150";
    default:
        return "";
    }
}

// Modes 0 and 1 have no operand byte, modes 6 to 9 take a 16-bit address, and the others take one
// byte. Modes 10 and 11 are short because their pointer lies in zero page; mode 9, the indirect
// jump, holds a full address.
int length_of(int mode)
{
    if (mode <= 1) {
        return 1;
    }
    return mode >= 6 && mode <= 9 ? 3 : 2;
}

// The three formats all come to 11 characters, so the mnemonic starts in the same column whatever
// the length: two digits and nine blanks for one byte, eight characters and three blanks for
// three.
std::string bytes_text(int opcode, int length)
{
    switch (length) {
    case 1:
        return str_format("%02X         ", opcode);
    case 2:
        return str_format("%02X 34      ", opcode);
    default:
        return str_format("%02X 34 12   ", opcode);
    }
}

class Disassembler : public ::testing::Test {
protected:
    std::string run(const std::string &line) { return monitor.run(line); }
    // Writes to the computer's memory, not a drive's. The address is 16 bits wide, so bytes put
    // past $FFFF go on at $0000.
    void put(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes) {
            monitor.computer.ram[address++] = b;
        }
    }

    monitor_setup monitor;
};

TEST_F(Disassembler, EveryOpcodeShowsItsMnemonicModeAndBytes)
{
    for (int op = 0; op < 256; ++op) {
        const cell &c = grid[op];
        const int length = length_of(c.mode);
        const uint8_t bytes[4] = {static_cast<uint8_t>(op), 0x34, 0x12, 0x00};
        put(0x1000, {bytes[0], bytes[1], bytes[2]});
        const std::string expected = bytes_text(op, length) + c.mnemonic;
        EXPECT_EQ(run("d 1000 1000"), ".C:1000   " + expected + operand(c.mode, true) + "\n")
            << std::hex << op;
        unsigned int size = 0;
        EXPECT_EQ(mon_disassemble_to_string_internal(0x1000, bytes, false, &size),
                  expected + operand(c.mode, false))
            << std::hex << op;
        // The length comes from three places that must agree: the size reported by the
        // disassembly, mon_mode_size() and length_of() above.
        EXPECT_EQ(size, static_cast<unsigned int>(length)) << std::hex << op;
        EXPECT_EQ(mon_mode_size(c.mode), length);
        EXPECT_STREQ(mon_opcode_info_get(static_cast<uint8_t>(op)).mnemonic, c.mnemonic);
    }
}

TEST_F(Disassembler, BranchTargetsWrapAndBackwardBranchesReachTheirOwnAddress)
{
    // $FE is -2, counted from the end of the instruction: $1002 - 2 is $1000, the branch itself.
    put(0x1000, {0xD0, 0xFE});
    EXPECT_EQ(run("d 1000 1000"), ".C:1000   D0 FE      BNE $1000\n");
    // $FFF2 + $20 is $10012; the target keeps the low 16 bits, $0012.
    put(0xFFF0, {0x10, 0x20});
    EXPECT_EQ(run("d fff0 fff0"), ".C:fff0   10 20      BPL $0012\n");
}

TEST_F(Disassembler, LabelsReplaceOperandsAndHeadTheirInstruction)
{
    // Five instructions in twelve bytes. The last, at $100A, branches by $F4, or -12, from $100C
    // back to $1000.
    put(0x1000, {0xAD, 0x01, 0x20, 0x20, 0x00, 0x20, 0xA5, 0x10, 0xB5, 0x10, 0xF0, 0xF4});
    run("al 2000 .data");
    run("al 0010 .zp");
    run("al 1000 .start");
    // .data lies one below the LDA address, so that operand becomes .data+1, while the JSR hits it
    // exactly. The plain zero page operand stays $10 although .zp names it; the indexed one takes
    // the label. The label line repeats the address of its instruction and takes up no bytes.
    EXPECT_EQ(run("d 1000 100b"), ".C:1000   .start:\n"
                                  ".C:1000   AD 01 20   LDA .data+1\n"
                                  ".C:1003   20 00 20   JSR .data\n"
                                  ".C:1006   A5 10      LDA $10\n"
                                  ".C:1008   B5 10      LDA .zp,X\n"
                                  ".C:100a   F0 F4      BEQ .start\n");
}

TEST_F(Disassembler, DisassemblyContinuesWhereTheLastOneEnded)
{
    // 40 bytes of NOP from $1000: the next `d` starts behind them.
    for (int i = 0; i < 100; ++i) {
        monitor.computer.ram[0x1000 + i] = 0xEA;
    }
    const std::string first = run("d 1000");
    EXPECT_NE(first.find(".C:1027   EA"), std::string::npos);
    EXPECT_EQ(first.find(".C:1028"), std::string::npos);
    // A `d` without an address starts from the dot address, which points one past the last byte
    // shown: $1000 + 40 is $1028.
    EXPECT_EQ(mon_dot_address(MON_SPACE_COMPUTER), mon_new_addr(MON_SPACE_COMPUTER, 0x1028));
    EXPECT_EQ(run("d").substr(0, 10), ".C:1028   ");
    // A range shorter than its first instruction shows that instruction.
    put(0x2000, {0x4C, 0x00, 0x30});
    EXPECT_EQ(run("d 2000 2000"), ".C:2000   4C 00 30   JMP $3000\n");
}

TEST_F(Disassembler, ViewLinesShowTheLabelFirst)
{
    put(0x1000, {0xEA});
    run("al 1000 .here");
    // The caller keeps this flag between two calls for the same address: the first gives the label
    // line and a length of 0, the second the instruction, and the flag is 0 again for the next
    // address.
    int label_shown = 0;
    unsigned int length = 9;
    EXPECT_EQ(mon_disassemble_to_string_ex(MON_SPACE_COMPUTER, 0x1000, true, &length, &label_shown),
              ".here:");
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(mon_disassemble_to_string_ex(MON_SPACE_COMPUTER, 0x1000, true, &length, &label_shown),
              "1000: EA         NOP          ");
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(label_shown, 0);
}

// The hex text of each opcode assembled at its address gives its bytes,
// or those of the first cell with the same mnemonic and mode.
TEST_F(Disassembler, EveryLineAssemblesBackToItsBytes)
{
    for (int op = 0; op < 256; ++op) {
        const cell &c = grid[op];
        // Opcodes can share a mnemonic and mode, and the text cannot tell them apart. $2B is ANC
        // immediate like $0B, so its line assembles to $0B; $EB is named USBC, not SBC, and comes
        // back as $EB.
        int expected = op;
        for (int first = 0; first < op; ++first) {
            if (std::string(grid[first].mnemonic) == c.mnemonic && grid[first].mode == c.mode) {
                expected = first;
                break;
            }
        }
        const std::string text = std::string(c.mnemonic) + operand(c.mode, true);
        // The $FF filler makes a missing or surplus byte visible, since neither operand byte
        // equals it.
        put(0x1000, {0xFF, 0xFF, 0xFF});
        const std::string output = run("a 1000 " + text);
        // A single instruction leaves the monitor in assembly mode, where the a of the next
        // command would be read as a mnemonic. The empty line ends the mode, before the ASSERT can
        // return.
        run("");
        ASSERT_EQ(output, "") << text;
        const int length = length_of(c.mode);
        EXPECT_EQ(monitor.computer.ram[0x1000], expected) << text;
        if (length > 1) {
            EXPECT_EQ(monitor.computer.ram[0x1001], 0x34) << text;
        }
        EXPECT_EQ(monitor.computer.ram[0x1002], length > 2 ? 0x12 : 0xFF) << text;
    }
}

TEST_F(Disassembler, AssemblerPicksPromotionsAndRefusesWhatNoOpcodeTakes)
{
    struct row {
        const char *line;
        std::vector<uint8_t> bytes;  // at $1000; empty: memory unchanged
        const char *message;
    };
    // JMP has no zero page form, so $12 grows to a 16-bit address, but LDA $10,Y is refused and
    // not widened. A lone a is the accumulator for ASL and the number $0A for LDA, which has no
    // accumulator mode. $00ff takes zero page in spite of its four digits. Branches count from
    // $1002: $1081 is +127 and $0F82 is -128, the last offsets that fit, and one further either
    // way is refused.
    const row rows[] = {
        {"jmp $12", {0x4C, 0x12, 0x00}, ""},
        {"lda a", {0xA5, 0x0A}, ""},
        {"asl a", {0x0A}, ""},
        {"asl", {0x0A}, ""},
        {"lda #a", {0xA9, 0x0A}, ""},
        {"lda $ff", {0xA5, 0xFF}, ""},
        {"lda 0ff", {0xA5, 0xFF}, ""},
        {"lda $00ff", {0xA5, 0xFF}, ""},
        {"lda $1234,x", {0xBD, 0x34, 0x12}, ""},
        {"bne $1081", {0xD0, 0x7F}, ""},
        {"bne $0f82", {0xD0, 0x80}, ""},
        {"bne $1082", {}, "Branch offset too large.\n"},
        {"bne $0f81", {}, "Branch offset too large.\n"},
        {"lda $10,y", {}, "Instruction not valid.\n"},
        {"lda #$1234", {}, "Instruction not valid.\n"},
        {"xyz", {}, "Instruction not valid.\n"},
    };
    for (const row &r : rows) {
        put(0x1000, {0xEE, 0xEE, 0xEE});
        EXPECT_EQ(run(std::string("a 1000 ") + r.line), r.message) << r.line;
        // A refused line has no bytes, so the assembly address stays at $1000, and the mode stays
        // on for another try.
        const uint16_t next = static_cast<uint16_t>(0x1000 + r.bytes.size());
        EXPECT_TRUE(mon_assembly_mode()) << r.line;
        EXPECT_EQ(mon_addr_location(mon_assembly_address()), next) << r.line;
        for (size_t i = 0; i < 3; ++i) {
            const uint8_t want = i < r.bytes.size() ? r.bytes[i] : 0xEE;
            EXPECT_EQ(monitor.computer.ram[0x1000 + i], want) << r.line << " byte " << i;
        }
        run("");
        EXPECT_FALSE(mon_assembly_mode());
    }
}

TEST_F(Disassembler, AssemblyModeTakesALineAnInstructionUntilAnEmptyLine)
{
    // In assembly mode a letter word is a mnemonic: ff is no number.
    run("a 1000");
    EXPECT_TRUE(mon_assembly_mode());
    // A syntax error ends assembly mode, whereas an instruction that is merely not valid, as in
    // the test above, keeps it.
    EXPECT_NE(run("lda ff").find("ERROR -- Wrong syntax:"), std::string::npos);
    EXPECT_FALSE(mon_assembly_mode());
    EXPECT_EQ(monitor.computer.ram[0x1000], 0x00);

    // With two instructions on one line the mode does not stay on, and the dot address moves
    // behind their five bytes.
    run("a 1000 lda #$01 : sta $d020");
    EXPECT_FALSE(mon_assembly_mode());
    EXPECT_EQ(std::vector<uint8_t>(monitor.computer.ram + 0x1000, monitor.computer.ram + 0x1005),
              (std::vector<uint8_t>{0xA9, 0x01, 0x8D, 0x20, 0xD0}));
    EXPECT_EQ(mon_dot_address(MON_SPACE_COMPUTER), mon_new_addr(MON_SPACE_COMPUTER, 0x1005));

    // A trailing colon has the same effect after a single instruction.
    run("a 2000 inx :");
    EXPECT_FALSE(mon_assembly_mode());
    EXPECT_EQ(monitor.computer.ram[0x2000], 0xE8);

    // The prompt follows the assembly address; an empty line leaves.
    monitor.doubles.input = {"a 1000 nop", "dex", "", "x"};
    mon_enter();
    // Typed lines are not echoed, so the prompts stand side by side: .1001 after the NOP, .1002
    // after the DEX, and the normal prompt with its bracket after the empty line.
    EXPECT_NE(monitor.doubles.output.find(".1001  .1002  ("), std::string::npos)
        << monitor.doubles.output;
    EXPECT_EQ(monitor.computer.ram[0x1000], 0xEA);
    EXPECT_EQ(monitor.computer.ram[0x1001], 0xCA);
    EXPECT_FALSE(mon_assembly_mode());
}

TEST_F(Disassembler, DriveSpacesGoThroughTheirUnit)
{
    // The 8: prefix sends the byte to the drive's memory, and the same address in the computer
    // must stay 0.
    run("a 8:1000 nop");
    run("");
    EXPECT_EQ(monitor.unit8().ram[0x1000], 0xEA);
    EXPECT_EQ(monitor.computer.ram[0x1000], 0x00);
    EXPECT_EQ(run("d 8:1000 1000"), ".8:1000   EA         NOP\n");
}

}  // namespace
