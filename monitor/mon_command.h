// The monitor's command language: the command table, its lookup and help,
// the line parser, and the small commands that need no module of their own.
#pragma once

#include <cstdint>

// Scanner states that follow a command word.
enum mon_scanner_mode : int {
    MON_MODE_ARGUMENTS = 0,
    MON_MODE_FILE_NAME = 1,
    MON_MODE_REGISTER_LIST = 2,
    MON_MODE_REST_OF_LINE = 3,
    MON_MODE_BANK_NAME = 4,
    MON_MODE_CPU_TYPE = 5,
};

struct mon_command_entry {
    const char *name;
    const char *abbreviation;
    int token;
    mon_scanner_mode mode;
    const char *parameters;   // NULL: none
    const char *description;  // NULL: no help
};
// The table: a first entry for unknown words, the commands, a terminator
// with token -1.
extern const mon_command_entry mon_command_table[];
int mon_command_count();

// The entry of a word: its exact name or abbreviation (0 in prefix_length),
// else the last entry whose abbreviation begins the word (the
// abbreviation's length in prefix_length); -1 when nothing matches. Case
// does not count.
int mon_command_lookup(const char *word, int *prefix_length);
int mon_command_token(int index);
mon_scanner_mode mon_command_scanner_mode(int index);

// NULL lists every command; a name or abbreviation shows its help.
void mon_print_help(const char *text);

// Parses and runs one line; 0, or the error code (after reporting it).
int mon_parse_line(const char *line);
// The parser's own report, on the process's error stream.
void mon_parse_error(const char *message);
int mon_parse_error_count();
// The message of an error code, as shown after "ERROR -- ".
const char *mon_parse_error_message(int code);

void mon_print_convert(int32_t value);
void mon_show_radix();
// 1 hex, 2 decimal, 3 octal, 4 binary.
void mon_change_radix(int radix);
void mon_change_device(int memspace);
void mon_show_sidefx();
// 0 off, 1 on, 2 toggle.
void mon_change_sidefx(int toggle);
void mon_keyboard_feed(const char *text);
void mon_system_command(const char *text);
void mon_change_cpu_type(const char *name);
void mon_enter_bin_data();
