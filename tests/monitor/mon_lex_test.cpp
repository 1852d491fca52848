// The command scanner: lines of every scanner state, token by token, with
// each token's value and the column it starts at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lib.h"
#include "monitor/mon_lex.h"
#include "monitor/mon_parse.h"
#include "monitor/monitor.h"
#include "support/monitor_doubles.h"

namespace {

// A token as the parser gets it; text tokens carry their text, the others
// their value (0 for tokens without one).
struct token {
    // A token number from mon_parse.h or, for a character no rule takes, the character code
    // itself.
    int kind;
    std::string text;
    int value;
    // Counted from the start of the command: a ; between commands sets it back to 0, the : between
    // assembler instructions does not.
    int column;

    // EXPECT_EQ compares the token vectors through this, so a wrong column fails a case just as a
    // wrong kind does.
    bool operator==(const token &o) const
    {
        return kind == o.kind && text == o.text && value == o.value && column == o.column;
    }
};

// GoogleTest prints the tokens of a failed comparison with this; without it they would come out as
// raw bytes.
std::ostream &operator<<(std::ostream &out, const token &t)
{
    return out << "{" << t.kind << " '" << t.text << "' " << t.value << " @" << t.column << "}";
}

// These tokens bring a string in yylval.str, which scan() must free. Guessed numbers are among
// them because their radix is still open: the digits are handed on as typed.
bool carries_text(int kind)
{
    switch (kind) {
    case D_NUMBER_GUESS:
    case O_NUMBER_GUESS:
    case B_NUMBER_GUESS:
    case STRING:
    case FILENAME:
    case R_O_L:
    case OPCODE:
    case LABEL:
    case BANKNAME:
    case CPUTYPE:
        return true;
    default:
        return false;
    }
}

// These tokens leave an integer in yylval.i. For a kind in neither list scan() records 0 and does
// not read yylval, which may still hold the value of an earlier token.
bool carries_value(int kind)
{
    switch (kind) {
    case H_NUMBER:
    case D_NUMBER:
    case O_NUMBER:
    case B_NUMBER:
    case MEM_OP:
    case REGISTER:
    case COMPARE_OP:
    case RADIX_TYPE:
    case INPUT_SPEC:
    case TOGGLE:
        return true;
    default:
        return false;
    }
}

// Calls mon_scan() until it returns 0 and gathers the tokens. TRAIL, the token for the end of the
// line, comes before that 0 and is part of the list.
std::vector<token> scan(const std::string &line)
{
    // The line gets a newline and two NUL bytes, and the size passed on counts all three. The
    // scanner is given a pointer to this buffer, so the string is not changed here until
    // mon_lex_release_line().
    std::string text = line + "\n";
    text.push_back('\0');
    text.push_back('\0');
    mon_lex_set_line(text.data(), text.size());
    std::vector<token> tokens;
    for (int kind; (kind = mon_scan()) != 0;) {
        // The column belongs to the token just scanned, so it is taken before the next mon_scan().
        token t{kind, "", 0, mon_lex_token_column()};
        if (carries_text(kind)) {
            // Copied first, then freed: the string is the caller's once the token is returned.
            t.text = yylval.str;
            mem_free(yylval.str);
        } else if (carries_value(kind)) {
            t.value = yylval.i;
        }
        tokens.push_back(t);
    }
    mon_lex_release_line();
    return tokens;
}

// Shorthand for the tables, with the column second although it is the last field. A literal 0 as
// third argument picks this overload, since int is an exact match and a null pointer needs a
// conversion.
token t(int kind, int column, int value = 0) { return {kind, "", value, column}; }
token t(int kind, int column, const char *text) { return {kind, text, 0, column}; }

struct scanner_case {
    const char *what;
    const char *line;
    // In assembly mode the first word of a line is a mnemonic instead of a command.
    bool assembling;
    std::vector<token> tokens;
};

class MonitorScanner : public ::testing::Test {
protected:
    // The tests never name it; it keeps the monitor set up while they call the scanner functions
    // directly.
    monitor_setup monitor;
};

TEST_F(MonitorScanner, LinesScanIntoTheirTokens)
{
    // Guessed numbers take the smallest base their digits allow: 01 is binary, 17 octal and 19
    // decimal, while 0f can be nothing but hex. A command run together with what follows counts in
    // full before the rest is scanned: d1000 is five characters, so its 1000 stands at 5 and the
    // end at 9, and in x;p the separator stands at 3. A STRING has the column behind its opening
    // quote, a FILENAME that of the quote itself.
    const std::vector<scanner_case> cases = {
        {"arguments: a is hex, a lone B a radix, Dead a hex word",
         "m a B Dead",
         false,
         {t(CMD_MEM_DISPLAY, 0), t(H_NUMBER, 2, 10), t(RADIX_TYPE, 4, MON_RADIX_BINARY),
          t(H_NUMBER, 6, 0xDEAD), t(TRAIL, 10)}},
        {"keywords need no word boundary",
         "sfx onx",
         false,
         {t(CMD_SIDEFX, 0), t(TOGGLE, 4, 1), t('x', 6), t(TRAIL, 7)}},
        {"10: is a number and a colon, not a memory space",
         "dev 10:",
         false,
         {t(CMD_DEVICE, 0), t(B_NUMBER_GUESS, 4, "10"), t(':', 6), t(TRAIL, 7)}},
        {"memory space prefixes",
         "dev c: C: 8: 9:",
         false,
         {t(CMD_DEVICE, 0), t(MEM_COMP, 4), t(MEM_COMP, 7), t(MEM_DISK8, 10), t(MEM_DISK9, 13),
          t(TRAIL, 15)}},
        {"numbers with a prefix and guessed numbers",
         "p $1f %101 &17 +19 01 17 19 0f",
         false,
         {t(CMD_PRINT, 0), t(H_NUMBER, 2, 0x1F), t(B_NUMBER, 6, 5), t(O_NUMBER, 11, 15),
          t(D_NUMBER, 15, 19), t(B_NUMBER_GUESS, 19, "01"), t(O_NUMBER_GUESS, 22, "17"),
          t(D_NUMBER_GUESS, 25, "19"), t(H_NUMBER, 28, 15), t(TRAIL, 30)}},
        {"keywords, labels, input specifiers and the radix letters",
         "p off toggle load store .PC .a:b .: .$ .+ .% .& D H O",
         false,
         {t(CMD_PRINT, 0), t(TOGGLE, 2, 0), t(TOGGLE, 6, 2), t(MEM_OP, 13, 0), t(MEM_OP, 18, 1),
          t(LABEL, 24, ".PC"), t(LABEL, 28, ".a:b"), t(LABEL, 33, ".:"), t(INPUT_SPEC, 36, 1),
          t(INPUT_SPEC, 39, 2), t(INPUT_SPEC, 42, 4), t(INPUT_SPEC, 45, 3), t(RADIX_TYPE, 48, 2),
          t(RADIX_TYPE, 50, 1), t(RADIX_TYPE, 52, 3), t(TRAIL, 53)}},
        {"an abbreviation prefix: the whole word counts in the columns",
         "d1000",
         false,
         {t(CMD_DISASSEMBLE, 0), t(B_NUMBER_GUESS, 5, "1000"), t(TRAIL, 9)}},
        {"a separator starts a new command, columns from 0",
         "x;p 1",
         false,
         {t(CMD_EXIT, 0), t(CMD_SEP, 3), t(CMD_PRINT, 0), t(B_NUMBER_GUESS, 2, "1"), t(TRAIL, 3)}},
        {"an unknown command word",
         "jump 1000",
         false,
         {t(BAD_CMD, 0), t(B_NUMBER_GUESS, 5, "1000"), t(TRAIL, 9)}},
        {"characters no rule takes",
         "p @(\xe9",
         false,
         {t(CMD_PRINT, 0), t('@', 2), t('(', 3), t(0xE9, 4), t(TRAIL, 5)}},
        {"a condition: ; is a character there",
         "break 1000 if .A == 1;",
         false,
         {t(CMD_BREAK, 0), t(B_NUMBER_GUESS, 6, "1000"), t(IF, 11), t(REGISTER, 14, 0),
          t(COMPARE_OP, 17, 1), t(B_NUMBER_GUESS, 20, "1"), t(';', 21), t(TRAIL, 22)}},
        {"the operators of a condition",
         "cond 1 if (.X != 2) || .SP >= 3 && .PC <= 4 > .Y < 5",
         false,
         {t(CMD_CONDITION, 0),
          t(B_NUMBER_GUESS, 5, "1"),
          t(IF, 7),
          t(L_PAREN, 10),
          t(REGISTER, 11, 1),
          t(COMPARE_OP, 14, 2),
          t(O_NUMBER_GUESS, 17, "2"),
          t(R_PAREN, 18),
          t(COMPARE_OP, 20, 8),
          t(REGISTER, 23, 4),
          t(COMPARE_OP, 27, 5),
          t(O_NUMBER_GUESS, 30, "3"),
          t(COMPARE_OP, 32, 7),
          t(REGISTER, 35, 3),
          t(COMPARE_OP, 39, 6),
          t(O_NUMBER_GUESS, 42, "4"),
          t(COMPARE_OP, 44, 3),
          t(REGISTER, 46, 2),
          t(COMPARE_OP, 49, 4),
          t(O_NUMBER_GUESS, 51, "5"),
          t(TRAIL, 52)}},
        {"register list: names, = and values, a comma back to the names",
         "r A=$10, PC=C000",
         false,
         {t(CMD_REGISTERS, 0), t(REGISTER, 2, 0), t(EQUALS, 3), t(H_NUMBER, 4, 0x10),
          t(REG_ASGN_SEP, 7), t(REGISTER, 9, 3), t(EQUALS, 11), t(H_NUMBER, 12, 0xC000),
          t(TRAIL, 16)}},
        {"register list without memory space tokens",
         "r c: X Y SP",
         false,
         {t(CMD_REGISTERS, 0), t('c', 2), t(':', 3), t(REGISTER, 5, 1), t(REGISTER, 7, 2),
          t(REGISTER, 9, 4), t(TRAIL, 11)}},
        {"a file name, then arguments again",
         "pb \"my file\" x",
         false,
         {t(CMD_PLAYBACK, 0), t(FILENAME, 3, "my file"), t('x', 13), t(TRAIL, 14)}},
        {"no quote where a file name belongs",
         "pb foo",
         false,
         {t(CMD_PLAYBACK, 0), t('f', 3), t('o', 4), t('o', 5), t(TRAIL, 6)}},
        {"quoted strings, the quotes counted in the columns",
         "command 1 \"m 1000\" \"x\"",
         false,
         {t(CMD_COMMAND, 0), t(B_NUMBER_GUESS, 8, "1"), t(STRING, 11, "m 1000"), t(STRING, 20, "x"),
          t(TRAIL, 22)}},
        {"the rest of the line, trailing blanks included",
         "keybuf  HI\\0d  ",
         false,
         {t(CMD_KEYBUF, 0), t(R_O_L, 8, "HI\\0d  "), t(TRAIL, 15)}},
        {"help alone", "help", false, {t(CMD_HELP, 0), t(TRAIL, 4)}},
        {"bank names and memory spaces",
         "bank c: ram 8: c:x",
         false,
         {t(CMD_BANK, 0), t(MEM_COMP, 5), t(BANKNAME, 8, "ram"), t(MEM_DISK8, 12),
          t(BANKNAME, 15, "c:x"), t(TRAIL, 18)}},
        {"a CPU type",
         "cpu Z80 6502",
         false,
         {t(CMD_CPU, 0), t(CPUTYPE, 4, "Z80"), t(CPUTYPE, 8, "6502"), t(TRAIL, 12)}},
        {"assembler: b is a register, ff a mnemonic",
         "ff b",
         true,
         {t(OPCODE, 0, "ff"), t(REG_B, 3), t(TRAIL, 4)}},
        {"assembler: a before a colon is the accumulator",
         "asl a: ror A  ",
         true,
         {t(OPCODE, 0, "asl"), t(REG_A, 4), t(INST_SEP, 5), t(OPCODE, 7, "ror"), t(REG_A, 11),
          t(TRAIL, 14)}},
        {"assembler: inside an operand a is the hex digit",
         "lda #a",
         true,
         {t(OPCODE, 0, "lda"), t(ARG_IMMEDIATE, 4), t(H_NUMBER, 5, 10), t(TRAIL, 6)}},
        {"assembler: operands, registers and long words",
         "jmp ($fffc),y:sta abcde,x:ld hl,ixh c d e h l af bc de ix iy ixl iyh iyl 0ff",
         true,
         {t(OPCODE, 0, "jmp"), t(L_PAREN, 4),        t(H_NUMBER, 5, 0xFFFC),
          t(R_PAREN, 10),      t(COMMA, 11),         t(REG_Y, 12),
          t(INST_SEP, 13),     t(OPCODE, 14, "sta"), t(H_NUMBER, 18, 0xABCDE),
          t(COMMA, 23),        t(REG_X, 24),         t(INST_SEP, 25),
          t(OPCODE, 26, "ld"), t(REG_HL, 29),        t(COMMA, 31),
          t(REG_IXH, 32),      t(REG_C, 36),         t(REG_D, 38),
          t(REG_E, 40),        t(REG_H, 42),         t(REG_L, 44),
          t(REG_AF, 46),       t(REG_BC, 49),        t(REG_DE, 52),
          t(REG_IX, 55),       t(REG_IY, 58),        t(REG_IXL, 61),
          t(REG_IYH, 65),      t(REG_IYL, 69),       t(H_NUMBER, 73, 0xFF),
          t(TRAIL, 76)}},
    };
    for (const scanner_case &c : cases) {
        // Set for each case and switched off after it, because the mode decides how the first word
        // is read and would carry over into the next scan.
        mon_set_assembly_mode(c.assembling, 0x1000);
        EXPECT_EQ(scan(c.line), c.tokens) << c.what;
        mon_set_assembly_mode(false);
    }
}

TEST_F(MonitorScanner, HexWordsWrapAtThirtyTwoBits)
{
    // Nine digits are 36 bits; the leading 1 falls off and $23456789 remains. The column still
    // counts the whole word with its $ sign: 2 + 10 is 12.
    EXPECT_EQ(scan("p $123456789"),
              (std::vector<token>{t(CMD_PRINT, 0), t(H_NUMBER, 2, 0x23456789), t(TRAIL, 12)}));
}

TEST_F(MonitorScanner, EveryStateEndsAtTheEndOfTheLine)
{
    // A line cut short in each state: the end-of-input token follows.
    for (const char *line : {"pb", "keybuf", "r A", "bank", "cpu", "p \"ab", "m 1000 if"}) {
        // The lines stop where a file name, text, a value, a bank, a CPU type, a closing quote or
        // a condition would follow.
        const std::vector<token> tokens = scan(line);
        // This has to stop the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(tokens.empty()) << line;
        EXPECT_EQ(tokens.back().kind, TRAIL) << line;
    }
}

}  // namespace
