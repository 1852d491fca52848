/*
 * Holds the table of monitor commands, finds typed words in it, prints help from it and carries
 * out the small commands that need little more than one call. A word goes to mon_command_lookup,
 * and the index that comes back is the key to the rest: mon_command_token and
 * mon_command_scanner_mode read the same table entry, and mon_print_help takes its texts from
 * there. The only state kept here is the parse error counter; radix, side effects and default
 * memory space are reached through the monitor's own functions.
 */
#include "monitor/mon_command.h"

#include <cctype>
#include <cstring>
#include <string>

#include "monitor/mon_parse.h"
#include "monitor/monitor.h"
#include "services/monwin.h"

namespace {

// Counts the calls of mon_parse_error. Nothing sets it back, so two readings of
// mon_parse_error_count differ by the number of errors reported in between.
int parse_errors = 0;

// The cast to unsigned char comes first because std::tolower is undefined for negative values
// other than EOF, and a char above 127 is negative where char is signed.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The first `length` characters of both, or all of them when length is -1.
bool same_text(const char *a, const char *b, long length = -1)
{
    // A negative length sets no limit, so the loop then ends at a difference or at the shared
    // terminator. With length 0 the loop does not run and the answer is true, which is why
    // mon_command_lookup tests for an empty abbreviation first.
    for (long i = 0; length < 0 || i < length; ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
        // Reached only when the two characters agree, so both texts end here. If just one ends,
        // the test above has already returned false: "exit" against "exi" fails at index 3.
        // Neither text is read past its end.
        if (a[i] == '\0') {
            return true;
        }
    }
    return true;
}

}  // namespace

// Order matters: lookups take the last fitting prefix, so moving an entry can change what a word
// such as "tr5" finds, and help lists the commands in this order. Name and abbreviation are
// dereferenced without a test, so a missing one must be "" and not nullptr; only the last two
// fields may be nullptr. A command's token must not be -1, since each walk over the table would
// end there.
const mon_command_entry mon_command_table[] = {
    {"", "", BAD_CMD, MON_MODE_ARGUMENTS, nullptr, nullptr},
    {"~", "~", CONVERT_OP, MON_MODE_ARGUMENTS, "<number>",
     "Display the specified number in decimal, hex, octal and binary."},
    {">", ">", CMD_ENTER_DATA, MON_MODE_ARGUMENTS, "[<address>] <data_list>",
     "Write the specified data at `address'."},
    {"@", "@", CMD_DISK, MON_MODE_REST_OF_LINE, "<disk command>",
     "Perform a disk command on the currently attached disk image on drive 8.\n"
     "The specified disk command is sent to the drive's channel #15."},
    {"]", "]", CMD_ENTER_BIN_DATA, MON_MODE_ARGUMENTS, nullptr, nullptr},
    {"a", "a", CMD_ASSEMBLE, MON_MODE_ARGUMENTS, "<address> [ <instruction> [: <instruction>]* ]",
     "Assemble instructions to the specified address.  If only one\n"
     "instruction is specified, enter assembly mode (enter an empty line to\n"
     "exit assembly mode)."},
    {"add_label", "al", CMD_ADD_LABEL, MON_MODE_ARGUMENTS, "<address> <label>",
     "Map a given address to a label.  This label can be used when entering\n"
     "assembly code and is shown during disassembly."},
    {"bank", "", CMD_BANK, MON_MODE_BANK_NAME, "[<memspace>] [bankname]",
     "If bankname is not given, print the possible banks for the memspace.\n"
     "If bankname is given set the current bank in the memspace to the given\n"
     "bank."},
    {"bload", "bl", CMD_BLOAD, MON_MODE_FILE_NAME, "\"<filename>\" <device> <address>",
     "Load the specified file into memory at the specified address.\n"
     "If device is 0, the file is read from the file system."},
    {"br", "", CMD_BLOCK_READ, MON_MODE_ARGUMENTS, "<track> <sector> [<address>]",
     "Read the block at the specified track and sector.  If an address is\n"
     "specified, the data is loaded into memory.  If no address is given, the\n"
     "data is displayed using the default datatype."},
    {"break", "", CMD_BREAK, MON_MODE_ARGUMENTS, "[<address> [if <cond_expr>] ]",
     "If no address is given, the currently valid watchpoints are printed.\n"
     "If an address is given, a breakpoint is set for that address and the\n"
     "breakpoint number is printed.  A conditional expression can also be\n"
     "specified for the breakpoint.  For more information on conditions, see\n"
     "the CONDITION command."},
    {"brmon", "", CMD_BRMON, MON_MODE_ARGUMENTS, nullptr, nullptr},
    {"bsave", "bs", CMD_BSAVE, MON_MODE_FILE_NAME, "\"<filename>\" <device> <address1> <address2>",
     "Save the memory from address1 to address2 to the specified file.\n"
     "If device is 0, the file is written to the file system."},
    {"bw", "", CMD_BLOCK_WRITE, MON_MODE_ARGUMENTS, "<track> <sector> <address>",
     "Write a block of data at `address' on the specified track and sector\n"
     "of disk in drive 8."},
    {"cd", "", CMD_CHDIR, MON_MODE_REST_OF_LINE, "<directory>", "Change the working directory."},
    {"command", "", CMD_COMMAND, MON_MODE_ARGUMENTS, "<checknum> \"<command>\"",
     "Specify `command' as the command to execute when checkpoint `checknum'\n"
     "is hit.  Note that the `x' command is not yet supported as a\n"
     "command argument."},
    {"compare", "c", CMD_COMPARE, MON_MODE_ARGUMENTS, "<address_range> <address>",
     "Compare memory from the source specified by the address range to the\n"
     "destination specified by the address.  The regions may overlap.  Any\n"
     "values that miscompare are displayed using the default displaytype.\n"},
    {"condition", "cond", CMD_CONDITION, MON_MODE_ARGUMENTS, "<checknum> if <cond_expr>",
     "Each time the specified checkpoint is examined, the condition is\n"
     "evaluated.  If it evalutes to true, the checkpoint is activated.\n"
     "Otherwise, it is ignores.  If registers are specified in the expression,\n"
     "the values used are those at the time the checkpoint is examined, not\n"
     "when the condition is set.\n"},
    {"cpu", "", CMD_CPU, MON_MODE_CPU_TYPE, "<type>",
     "Specify the type of CPU currently used (6502/z80)."},
    {"d", "d", CMD_DISASSEMBLE, MON_MODE_ARGUMENTS, "[<address> [<address>]]",
     "Disassemble instructions.  If two addresses are specified, they are\n"
     "used as a start and end address.  If only one is specified, it is\n"
     "treated as the start address and a default number of instructions are\n"
     "disassembled.  If no addresses are specified, a default number of\n"
     "instructions are disassembled from the dot address."},
    {"delete", "del", CMD_DELETE, MON_MODE_ARGUMENTS, "<checknum>",
     "Delete checkpoint `checknum'."},
    {"delete_label", "dl", CMD_DEL_LABEL, MON_MODE_ARGUMENTS, nullptr, nullptr},
    {"device", "dev", CMD_DEVICE, MON_MODE_ARGUMENTS, "[c:|8:|9:]",
     "Set the default memory device to either the computer `c:' or the\n"
     "specified disk drive (`8:', `9:')."},
    {"disable", "", CMD_CHECKPT_OFF, MON_MODE_ARGUMENTS, "<checknum>",
     "Disable checkpoint `checknum'."},
    {"down", "", CMD_DOWN, MON_MODE_ARGUMENTS, nullptr, nullptr},
    {"dump", "", CMD_DUMP, MON_MODE_FILE_NAME, nullptr, nullptr},
    {"enable", "", CMD_CHECKPT_ON, MON_MODE_ARGUMENTS, "<checknum>",
     "Enable checkpoint `checknum'."},
    {"exit", "x", CMD_EXIT, MON_MODE_ARGUMENTS, nullptr,
     "Leave the monitor and return to execution."},
    {"fill", "f", CMD_FILL, MON_MODE_ARGUMENTS, "<address_range> <data_list>",
     "Fill memory in the specified address range with the data in\n"
     "<data_list>.  If the size of the address range is greater than the size\n"
     "of the data_list, the data_list is repeated."},
    {"goto", "g", CMD_GOTO, MON_MODE_ARGUMENTS, "<address>",
     "Change the PC to ADDRESS and continue execution"},
    {"help", "?", CMD_HELP, MON_MODE_REST_OF_LINE, nullptr, nullptr},
    {"hunt", "h", CMD_HUNT, MON_MODE_ARGUMENTS, "<address_range> <data_list>",
     "Hunt memory in the specified address range for the data in\n"
     "<data_list>.  If the data is found, the starting address of the match\n"
     "is displayed.  The entire range is searched for all possible matches."},
    {"i", "i", CMD_TEXT_DISPLAY, MON_MODE_ARGUMENTS, "<address_opt_range>",
     "Display memory contents as PETSCII text."},
    {"ignore", "", CMD_IGNORE, MON_MODE_ARGUMENTS, "<checknum> [<count>]",
     "Ignore a checkpoint a given number of crossings.  If no count is given,\n"
     "the default value is 1.\n"},
    {"io", "", CMD_IO, MON_MODE_ARGUMENTS, nullptr, nullptr},
    {"keybuf", "", CMD_KEYBUF, MON_MODE_REST_OF_LINE, "\"<string>\"",
     "Put the specified string into the keyboard buffer.\n"},
    {"load", "l", CMD_LOAD, MON_MODE_FILE_NAME, "\"<filename>\" <device> <address>",
     "Load the specified file into memory at the specified address. Set BASIC\n"
     "pointers appropriately (not all emulators). Use (otherwise ignored)\n"
     "two-byte load address from file if no address specified.\n"
     "If device is 0, the file is read from the file system."},
    {"load_labels", "ll", CMD_LOAD_LABELS, MON_MODE_FILE_NAME, "[<memspace>] \"<filename>\"",
     "Load a file containing a mapping of labels to addresses.  If no memory\n"
     "space is specified, the default readspace is used."},
    {"m", "m", CMD_MEM_DISPLAY, MON_MODE_ARGUMENTS, "[<data_type>] [<address_opt_range>]",
     "Display the contents of memory.  If no datatype is given, the default\n"
     "is used.  If only one address is specified, the length of data\n"
     "displayed is based on the datatype.  If no addresses are given, the\n"
     "'dot' address is used."},
    {"mc", "", CMD_CHAR_DISPLAY, MON_MODE_ARGUMENTS, "[<data_type>] [<address_opt_range>]",
     "Display the contents of memory as character data.  If only one address\n"
     "is specified, only one character is displayed.  If no addresses are\n"
     "given, the ``dot'' address is used."},
    {"move", "t", CMD_MOVE, MON_MODE_ARGUMENTS, "<address_range> <address>",
     "Move memory from the source specified by the address range to\n"
     "the destination specified by the address.  The regions may overlap."},
    {"ms", "", CMD_SPRITE_DISPLAY, MON_MODE_ARGUMENTS, "[<data_type>] [<address_opt_range>]",
     "Display the contents of memory as sprite data.  If only one address is\n"
     "specified, only one sprite is displayed.  If no addresses are given,\n"
     "the ``dot'' address is used."},
    {"next", "n", CMD_NEXT, MON_MODE_ARGUMENTS, nullptr,
     "Advance to the next instruction.  Subroutines are treated as\n"
     "a single instruction."},
    {"playback", "pb", CMD_PLAYBACK, MON_MODE_FILE_NAME, "\"<filename>\"",
     "Monitor commands from the specified file are read and executed.  This\n"
     "command stops at the end of file or when a STOP command is read."},
    {"print", "p", CMD_PRINT, MON_MODE_ARGUMENTS, "<expression>",
     "Evaluate the specified expression and output the result."},
    {"quit", "", CMD_QUIT, MON_MODE_ARGUMENTS, nullptr, "Exit the emulator immediately."},
    {"radix", "rad", CMD_RADIX, MON_MODE_ARGUMENTS, "[H|D|O|B]",
     "Set the default radix to hex, decimal, octal, or binary.  With no\n"
     "argument, the current radix is printed."},
    {"record", "rec", CMD_RECORD, MON_MODE_FILE_NAME, "\"<filename>\"",
     "After this command, all commands entered are written to the specified\n"
     "file until the STOP command is entered."},
    {"registers", "r", CMD_REGISTERS, MON_MODE_REGISTER_LIST,
     "[<reg_name> = <number> [, <reg_name> = <number>]*]",
     "Assign respective registers.  With no parameters, display register\n"
     "values."},
    {"return", "ret", CMD_RETURN, MON_MODE_ARGUMENTS, nullptr,
     "Continues execution and returns to the monitor just before the next\n"
     "RTS or RTI is executed."},
    {"save", "s", CMD_SAVE, MON_MODE_FILE_NAME, "\"<filename>\" <device> <address1> <address2>",
     "Save the memory from address1 to address2 to the specified file.\n"
     "Write two-byte load address.\n"
     "If device is 0, the file is written to the file system."},
    {"save_labels", "sl", CMD_SAVE_LABELS, MON_MODE_FILE_NAME, "[<memspace>] \"<filename>\"",
     "Save labels to a file.  If no memory space is specified, all of the\n"
     "labels are saved."},
    {"screen", "sc", CMD_SCREEN, MON_MODE_ARGUMENTS, nullptr,
     "Displays the contents of the screen."},
    {"show_labels", "shl", CMD_SHOW_LABELS, MON_MODE_ARGUMENTS, "[<memspace>]",
     "Display current label mappings.  If no memory space is specified, show\n"
     "all labels."},
    {"sidefx", "sfx", CMD_SIDEFX, MON_MODE_ARGUMENTS, "[on|off|toggle]",
     "Control how monitor generated reads affect memory locations that have\n"
     "read side-effects.  If the argument is 'on' then reads may cause\n"
     "side-effects.  If the argument is 'off' then reads don't cause\n"
     "side-effects.  If the argument is 'toggle' then the current mode is\n"
     "switched.  No argument displays the current state."},
    {"step", "z", CMD_STEP, MON_MODE_ARGUMENTS, "[<count>]",
     "Single-step through instructions.  COUNT allows stepping\n"
     "more than a single instruction at a time."},
    {"stop", "", CMD_STOP, MON_MODE_ARGUMENTS, nullptr, "Stop recording commands.  See `record'."},
    {"system", "sys", CMD_SYSTEM, MON_MODE_REST_OF_LINE, nullptr, nullptr},
    {"trace", "tr", CMD_TRACE, MON_MODE_ARGUMENTS, "[address [address]]",
     "Set a tracepoint.  If a single address is specified, set a tracepoint\n"
     "for that address.  If two addresses are specified, set a tracepoint\n"
     "for the memory locations between the two addresses."},
    {"until", "un", CMD_UNTIL, MON_MODE_ARGUMENTS, "[<address>]",
     "If no address is given, the currently valid breakpoints are printed.\n"
     "If an address is given, a temporary breakpoint is set for that address\n"
     "and the breakpoint number is printed.  Control is returned to the\n"
     "emulator by this command.  The breakpoint is deleted once it is hit.\n"},
    {"undump", "", CMD_UNDUMP, MON_MODE_FILE_NAME, nullptr, nullptr},
    {"up", "", CMD_UP, MON_MODE_ARGUMENTS, nullptr, nullptr},
    {"verify", "v", CMD_VERIFY, MON_MODE_FILE_NAME, nullptr, nullptr},
    {"watch", "w", CMD_WATCH, MON_MODE_ARGUMENTS, "[loadstore] [address [address]]",
     "Set a watchpoint.  If a single address is specified, set a watchpoint\n"
     "for that address.  If two addresses are specified, set a watchpoint\n"
     "for the memory locations between the two addresses.\n"
     "`loadstore' is either `load' or `store' to specify on which operation\n"
     "the monitor breaks. If not specified, the monitor breaks on both\n"
     "operations."},
    {"", "", -1, MON_MODE_ARGUMENTS, nullptr, nullptr},
};

// Counts the commands without the first entry and the terminator. The result is also the index of
// the last command, so command indexes run from 1 to this number.
int mon_command_count()
{
    int n = 0;
    while (mon_command_table[n + 1].token != -1) {
        ++n;
    }
    return n;
}

// Walks the whole table unless it meets an exact match, remembering the latest prefix match on the
// way. The prefix length lets a caller split a word whose argument is attached: "m1000" gives the
// entry of m with length 1, so the argument begins at word + 1.
int mon_command_lookup(const char *word, int *prefix_length)
{
    *prefix_length = 0;
    int prefix_match = -1;
    for (int i = 1; mon_command_table[i].token != -1; ++i) {
        const mon_command_entry &e = mon_command_table[i];
        // An empty abbreviation is skipped, or an empty word would equal it and find the first
        // command that has none. An exact match also has to clear the length an earlier prefix
        // match may have left: for "del", the entry d sets 1 before delete matches in full.
        if (same_text(word, e.name) ||
            (*e.abbreviation != '\0' && same_text(word, e.abbreviation))) {
            *prefix_length = 0;
            return i;
        }
        const size_t length = std::strlen(e.abbreviation);
        // There is no break, so a later entry overwrites an earlier one and the position in the
        // table decides, not the length. "tr5" first fits move through t with length 1, then trace
        // through tr with length 2, and trace is returned.
        if (length > 0 && same_text(word, e.abbreviation, static_cast<long>(length))) {
            prefix_match = i;
            *prefix_length = static_cast<int>(length);
        }
    }
    if (prefix_match < 0) {
        *prefix_length = 0;
    }
    return prefix_match;
}

// The index is used as it is, so the -1 of a failed lookup has to be caught before this call;
// index 0 gives BAD_CMD. The same holds for mon_command_scanner_mode.
int mon_command_token(int index) { return mon_command_table[index].token; }

mon_scanner_mode mon_command_scanner_mode(int index) { return mon_command_table[index].mode; }

// Without text it prints the command list in two columns, otherwise the syntax, abbreviation and
// description of one command. An empty text does not give the list: it goes through the lookup,
// matches nothing and is reported as unknown.
void mon_print_help(const char *text)
{
    if (text == nullptr) {
        mon_out("\nAvailable commands are:\n\n");
        bool first_of_pair = true;
        for (int i = 1; mon_command_table[i].token != -1 && !mon_output_stopped(); ++i) {
            const mon_command_entry &e = mon_command_table[i];
            if (*e.name == '\0') {
                continue;
            }
            std::string entry = e.name;
            if (*e.abbreviation != '\0') {
                entry += str_format(" (%s)", e.abbreviation);
            }
            // A left entry is padded to 40 characters so that the right one begins in a fixed
            // column and ends the line. A left entry longer than 40 would be cut by resize, so it
            // takes a line to itself and the next entry starts on the left again.
            if (first_of_pair && entry.size() <= 40) {
                entry.resize(40, ' ');
                first_of_pair = false;
            } else {
                entry += "\n";
                first_of_pair = true;
            }
            mon_out("%s", entry.c_str());
        }
        mon_out("\n\n");
        return;
    }
    int prefix = 0;
    const int index = mon_command_lookup(text, &prefix);
    // Help wants a whole name or abbreviation, so a prefix match counts as unknown: "m1000" is
    // refused here although mon_command_lookup finds m for it.
    if (index < 0 || prefix > 0) {
        mon_out("Command `%s' unknown.\n", text);
        return;
    }
    const mon_command_entry &e = mon_command_table[index];
    // A command can be listed and still have no description, such as io. It must be caught here,
    // because the description is later printed with %s, which may not be given a null pointer.
    if (e.description == nullptr) {
        mon_out("No help available for `%s'\n", text);
        return;
    }
    mon_out("\nSyntax: %s %s\n", e.name, e.parameters != nullptr ? e.parameters : "");
    if (*e.abbreviation != '\0') {
        mon_out("Abbreviation: %s\n", e.abbreviation);
    }
    mon_out("\n%s\n\n", e.description);
}

void mon_parse_error(const char *message)
{
    ++parse_errors;
    mon_outside_get().print_stderr(str_format("ERR:%s\n", message).c_str());
}

int mon_parse_error_count() { return parse_errors; }

// Returns string literals, so the caller must not free or change them. The newline is part of each
// text. Codes without a case of their own, such as 1, 3 or 11, get the general syntax message, so
// the result is never null.
const char *mon_parse_error_message(int code)
{
    switch (code) {
    case 2:
        return "Bad first address in range:\n";
    case 4:
        return "Bad command:\n";
    case 5:
        return "Checkpoint number expected:\n";
    case 6:
        return "Unexpected token:\n";
    case 7:
        return "')' expected:\n";
    case 8:
        return "Compare operation missing an operand:\n";
    case 9:
        return "Expecting a filename:\n";
    case 10:
        return "Address too large:\n";
    case 12:
        return "Expecting a string.\n";
    case 13:
        return "Found an undefined label.\n";
    default:
        return "Wrong syntax:\n";
    }
}

// Prints the value in decimal, hex, octal and binary, one per line, with more digits for larger
// values. For 300 the lines are +300, $012c, 0454 and 0001 00101100.
void mon_print_convert(int32_t value)
{
    mon_out("+%d\n", value);
    mon_out(value > 255 ? "$%04x\n" : "$%02x\n", static_cast<unsigned int>(value));
    // Three octal digits reach 511, hence the switch to six above it: 511 gives 0777 and 512 gives
    // 0001000. The leading 0 belongs to the format and is not one of the counted digits.
    mon_out(value > 511 ? "0%06o\n" : "0%03o\n", static_cast<unsigned int>(value));
    const int digits = value > 4095 ? 16 : value >= 256 ? 12 : 8;
    std::string bits;
    for (int bit = digits - 1; bit >= 0; --bit) {
        // Runs from the highest bit down; >> binds tighter than &, so a single bit is left to
        // test. The space after bit 8 sets the low byte apart, and with 8 digits bit 8 is not
        // visited, so no space appears.
        bits += (static_cast<uint32_t>(value) >> bit & 1) != 0 ? '1' : '0';
        if (bit == 8) {
            bits += ' ';
        }
    }
    mon_out("%s\n", bits.c_str());
}

void mon_show_radix()
{
    static const char *const names[] = {"Unknown", "Hexadecimal", "Decimal", "Octal", "Binary"};
    const int radix = mon_default_radix();
    // Anything outside 1 to 4 is mapped to 0, the "Unknown" entry, so the index stays inside
    // names. The order of the names has to follow the radix numbers.
    mon_out("Default radix is %s\n", names[radix >= 1 && radix <= 4 ? radix : 0]);
}

void mon_change_radix(int radix) { mon_set_default_radix(static_cast<mon_radix>(radix)); }

void mon_change_device(int memspace)
{
    mon_out("Setting default device to `%s'\n", mon_memspace_name(memspace));
    mon_set_default_readspace(memspace);
}

void mon_show_sidefx()
{
    mon_out("I/O side effects are %s\n", mon_sidefx() ? "enabled" : "disabled");
}

// Only 2 depends on the current state, which is read and inverted; other values are passed on
// unchanged. With side effects on, 2 therefore sets 0, and with them off it sets 1.
void mon_change_sidefx(int toggle) { mon_set_sidefx(toggle == 2 ? !mon_sidefx() : toggle); }

void mon_keyboard_feed(const char *text) { mon_outside_get().keybuf_feed(text); }

void mon_system_command(const char *text)
{
    mon_outside_get().print_stdout(str_format("SYSTEM COMMAND: %s\n", text).c_str());
}

void mon_change_cpu_type(const char *name)
{
    const int type = same_text(name, "6502")  ? MON_CPU_6502
                     : same_text(name, "z80") ? MON_CPU_Z80
                                              : -1;
    // An unknown name leaves type at -1, and the || then skips mon_select_cpu_type. A known type
    // that this call refuses with a negative result ends in the same message, and the windows are
    // refreshed only after a successful switch.
    if (type < 0 || mon_select_cpu_type(type) < 0) {
        mon_out("Unknown CPU type `%s'\n", name);
        return;
    }
    monwin_refresh();
}

void mon_enter_bin_data() { mon_outside_get().print_stdout("Not yet.\n"); }
