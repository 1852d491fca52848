// Command-line options: the registry of every module's option table, the
// parser, the help listing, and the standard options of the main program.
#pragma once

#include <string>

enum class cmdline_kind : int { set_resource = 0, call_function = 1 };

using cmdline_func = int (*)(const char *argument, int param);

// One row of a module's option table; a row with a NULL name ends the table.
// A name starts with "-" (set or enable) or "+" (disable).
struct cmdline_option {
    const char *name;
    cmdline_kind kind;
    int takes_argument;
    cmdline_func func;          // call_function
    int param;                  // handed to func
    const char *resource_name;  // set_resource
    int resource_value;         // set_resource without an argument
    const char *param_text;     // such as "<name>"
    const char *description;
};

constexpr cmdline_option cmdline_set(const char *name, const char *resource, int value,
                                     const char *description)
{
    return {name, cmdline_kind::set_resource, 0, nullptr, 0, resource, value, nullptr, description};
}

constexpr cmdline_option cmdline_set_arg(const char *name, const char *resource,
                                         const char *param_text, const char *description)
{
    return {name, cmdline_kind::set_resource, 1, nullptr, 0, resource, 0, param_text, description};
}

constexpr cmdline_option cmdline_call(const char *name, cmdline_func func, int param,
                                      const char *description)
{
    return {name, cmdline_kind::call_function, 0, func, param, nullptr, 0, nullptr, description};
}

constexpr cmdline_option cmdline_call_arg(const char *name, cmdline_func func, int param,
                                          const char *param_text, const char *description)
{
    return {name, cmdline_kind::call_function, 1, func, param, nullptr, 0, param_text, description};
}

constexpr cmdline_option CMDLINE_END = {};

int cmdline_init();
void cmdline_free();
int cmdline_register_table(const cmdline_option *table);

// 0 or -1 after a start-up error. On success the arguments that were not
// options move to positions 1, 2, ... and *argc becomes their count + 1.
int cmdline_parse(int *argc, char **argv);
const cmdline_option *cmdline_find_option(const char *text, int *ambiguous);
int cmdline_num_options();
const cmdline_option *cmdline_option_at(int index);
void cmdline_show_options();
std::string cmdline_build_help_text();

// The standard options of the main program.
int main_register_options();
int main_check_arguments(int argc, char **argv);
int cmdline_attach(const char *name, int unit);

// Standard option state, consumed and freed by the start-up.
struct cmdline_startup_state {
    std::string autostart_name;  // empty: none
    bool has_autostart = false;
    int autostart_mode = 0;  // 0 autostart, 1 autoload
    std::string tape_name;
    std::string disk_name[4];  // units 8 to 11
};
cmdline_startup_state &cmdline_startup();
void cmdline_startup_clear();
