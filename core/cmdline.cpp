// Command-line option registry, parser and help listing, and the standard
// options of the main program.

#include "core/cmdline.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "services/platform.h"

namespace {

// A registered row owns its name and key name; the parameter text and the
// description stay in the module's table. Rows are never moved, so the
// pointers handed out by cmdline_option_at stay valid until cmdline_free.
struct registered_option {
    // These strings back the pointers in row, so they must not change once the row is registered.
    std::string name;
    std::string resource_name;
    // Tells a row without a resource apart from one whose resource name is empty.
    bool has_resource_name;
    cmdline_option row;
};

std::vector<std::unique_ptr<registered_option>> options;

// Filled while options are parsed; attaching and autostarting happen later, from these values.
cmdline_startup_state startup;

}  // namespace

int cmdline_init()
{
    // Drops rows of an earlier registration, so a second call starts with an empty registry.
    cmdline_free();
    options.reserve(100);
    return 0;
}

void cmdline_free()
{
    options.clear();
    options.shrink_to_fit();
}

// Copies rows up to the one with a null name, which a table therefore must have. Names are not
// checked for duplicates; a search for an exact name finds the row registered first.
int cmdline_register_table(const cmdline_option *table)
{
    for (const cmdline_option *row = table; row->name != nullptr; row++) {
        if (options.size() == options.capacity()) {
            options.reserve(options.empty() ? 100 : options.size() * 2);
        }
        auto entry = std::make_unique<registered_option>();
        entry->name = row->name;
        entry->has_resource_name = row->resource_name != nullptr;
        if (entry->has_resource_name) {
            entry->resource_name = row->resource_name;
        }
        entry->row = *row;
        // Redirects the copied row from the module's strings to the entry's own. The entry sits on
        // the heap, so these pointers survive growth of the vector.
        entry->row.name = entry->name.c_str();
        entry->row.resource_name =
            entry->has_resource_name ? entry->resource_name.c_str() : nullptr;
        options.push_back(std::move(entry));
    }
    return 0;
}

// An exact full name wins wherever it stands in the table; otherwise the text
// must be the prefix of exactly one name. Walking the whole table keeps an
// option reachable whose name is a prefix of names registered before it.
const cmdline_option *cmdline_find_option(const char *text, int *ambiguous)
{
    size_t length = std::strlen(text);
    const cmdline_option *first_prefix = nullptr;
    bool several = false;
    for (const auto &entry : options) {
        // The exact match is needed for names like "-1", which is also a prefix of "-10" and
        // "-11".
        if (entry->name == text) {
            if (ambiguous != nullptr) {
                *ambiguous = 0;
            }
            return &entry->row;
        }
        // Compares only the first length characters of the name, so "-autos" finds "-autostart".
        if (entry->name.compare(0, length, text) == 0) {
            if (first_prefix == nullptr) {
                first_prefix = &entry->row;
            } else {
                several = true;
            }
        }
    }
    if (ambiguous != nullptr) {
        *ambiguous = several ? 1 : 0;
    }
    // When several names match, this is still the first of them, so callers must look at the
    // ambiguous flag before using the row.
    return first_prefix;
}

// Handles options from left to right and runs each one at once, so effects of earlier options
// remain when a later one fails. On failure *argc is left unchanged.
int cmdline_parse(int *argc, char **argv)
{
    int i = 1;
    while (i < *argc) {
        const char *text = argv[i];
        // The first plain word ends the options. In "-core game -console" the word "-console" is
        // left over as an argument.
        if (text[0] != '-' && text[0] != '+') {
            break;
        }
        if (text[1] == '\0') {
            host_startup_error("Invalid option '%s'.\n", text);
            return -1;
        }
        // The "--" itself is skipped; what follows counts as plain arguments, even with a leading
        // '-'.
        if (text[0] == '-' && text[1] == '-') {
            i++;
            break;
        }
        int ambiguous = 0;
        const cmdline_option *option = cmdline_find_option(text, &ambiguous);
        if (option == nullptr) {
            host_startup_error("Unknown option '%s'.\n", text);
            return -1;
        }
        // For example "-auto" fits both "-autostart" and "-autoload".
        if (ambiguous) {
            host_startup_error("Option '%s' is ambiguous.\n", text);
            return -1;
        }
        const char *argument = nullptr;
        if (option->takes_argument) {
            if (i + 1 >= *argc) {
                host_startup_error("Option '%s' requires a parameter.\n", option->name);
                return -1;
            }
            // The next word is taken whatever it looks like, even when it starts with '-'.
            argument = argv[i + 1];
        }
        int result;
        switch (option->kind) {
        case cmdline_kind::set_resource:
            // With a parameter the resource code converts the text; without one the row's fixed
            // value is set, such as 1 for "-core" and 0 for "+core".
            result = argument != nullptr
                         ? resource_set_from_text(option->resource_name, argument)
                         : resource_set_value(option->resource_name, option->resource_value);
            break;
        case cmdline_kind::call_function:
            result = option->func(argument, option->param);
            break;
        default:
            host_startup_error("Invalid type for option '%s'.\n", option->name);
            return -1;
        }
        // Only negative results count as failure. The message names the parameter if there was
        // one, as that is the likely culprit.
        if (result < 0) {
            if (argument != nullptr) {
                host_startup_error("Argument '%s' not valid for option `%s'.\n", argument,
                                   option->name);
                return -1;
            }
            host_startup_error("Option '%s' not valid.\n", option->name);
            return -1;
        }
        i += argument != nullptr ? 2 : 1;
    }

    // Moves the leftovers down in place; left never passes i, so nothing unread is overwritten.
    // From "prog -core -8 a.d64 game" the word "game" moves from position 4 to 1 and *argc becomes
    // 2.
    int left = 1;
    for (; i < *argc; i++) {
        argv[left++] = argv[i];
    }
    *argc = left;
    return 0;
}

int cmdline_num_options() { return static_cast<int>(options.size()); }

const cmdline_option *cmdline_option_at(int index)
{
    if (index < 0 || index >= cmdline_num_options()) {
        return nullptr;
    }
    return &options[index]->row;
}

void cmdline_show_options()
{
    std::vector<const cmdline_option *> rows;
    rows.reserve(options.size());
    for (const auto &entry : options) {
        rows.push_back(&entry->row);
    }
    // The pointer array lives until this function returns, the rows it refers to until
    // cmdline_free.
    host_print_options(static_cast<int>(rows.size()), rows.data());
}

std::string cmdline_build_help_text()
{
    std::string text = "\n";
    for (const auto &entry : options) {
        const cmdline_option &row = entry->row;
        text += row.name;
        if (row.takes_argument && row.param_text != nullptr) {
            text += str_format(" %s", row.param_text);
        }
        text += str_format("\n\t%s\n", row.description);
    }
    return text;
}

// Standard options.

cmdline_startup_state &cmdline_startup() { return startup; }

void cmdline_startup_clear() { startup = cmdline_startup_state{}; }

// Only notes the name for the start-up. Unit 1 is the tape; units 8 to 11 map to disk_name[0] to
// disk_name[3]. A second name for the same unit replaces the first.
int cmdline_attach(const char *name, int unit)
{
    if (unit == 1) {
        startup.tape_name = name;
    } else if (unit >= 8 && unit <= 11) {
        startup.disk_name[unit - 8] = name;
    } else {
        host_startup_error("cmdline_attach(): unexpected unit number %d?!\n", unit);
    }
    return 0;
}

namespace {

// Exits in the middle of parsing, so options after the help option are not looked at.
int show_help(const char *, int)
{
    cmdline_show_options();
    std::exit(0);
}

int set_console(const char *, int)
{
    main_set_console_mode(1);
    return 0;
}

// Acts at its place on the command line: options that follow it are applied on top of the
// defaults.
int restore_defaults(const char *, int) { return resource_set_factory_defaults(); }

// Shared by "-autostart" (mode 0), "-autoload" (mode 1) and the first plain argument. Of several
// options the last one wins.
int set_autostart(const char *name, int mode)
{
    startup.autostart_name = name;
    startup.has_autostart = true;
    startup.autostart_mode = mode;
    return 0;
}

constexpr cmdline_option basic_options[] = {
    cmdline_call("-help", show_help, 0, "Show a list of the available options and exit normally"),
    cmdline_call("-?", show_help, 0, "Show a list of the available options and exit normally"),
    cmdline_call("-h", show_help, 0, "Show a list of the available options and exit normally"),
    cmdline_call("-console", set_console, 0, "Console mode (for music playback)"),
    cmdline_set("-core", "DoCoreDump", 1, "Allow production of core dumps"),
    cmdline_set("+core", "DoCoreDump", 0, "Do not produce core dumps"),
    CMDLINE_END,
};

constexpr cmdline_option machine_options[] = {
    cmdline_call("-default", restore_defaults, 0, "Restore default (factory) settings"),
    cmdline_call_arg("-autostart", set_autostart, 0, "<name>",
                     "Attach and autostart tape/disk image <name>"),
    cmdline_call_arg("-autoload", set_autostart, 1, "<name>",
                     "Attach and autoload tape/disk image <name>"),
    cmdline_call_arg("-1", cmdline_attach, 1, "<name>", "Attach <name> as a tape image"),
    cmdline_call_arg("-8", cmdline_attach, 8, "<name>",
                     "Attach <name> as a disk image in drive #8"),
    cmdline_call_arg("-9", cmdline_attach, 9, "<name>",
                     "Attach <name> as a disk image in drive #9"),
    cmdline_call_arg("-10", cmdline_attach, 10, "<name>",
                     "Attach <name> as a disk image in drive #10"),
    cmdline_call_arg("-11", cmdline_attach, 11, "<name>",
                     "Attach <name> as a disk image in drive #11"),
    CMDLINE_END,
};

}  // namespace

int main_register_options()
{
    if (cmdline_register_table(basic_options) < 0) {
        return -1;
    }
    // In player mode the machine options stay unregistered, so "-autostart" is then reported as
    // unknown.
    if (main_is_player_mode()) {
        return 0;
    }
    return cmdline_register_table(machine_options);
}

// argc is a local copy, while argv is rearranged in the caller's array.
int main_check_arguments(int argc, char **argv)
{
    if (cmdline_parse(&argc, argv) < 0) {
        host_startup_error(
            "Error parsing command-line options, bailing out. For help use '-help'\n");
        return -1;
    }
    int next = 1;
    // A first plain argument is taken as the image to autostart, unless an option named one
    // already. After "-autostart a.d64" a further "b.d64" is therefore an extra argument and an
    // error.
    if (argc > 1 && !startup.has_autostart) {
        set_autostart(argv[1], 0);
        next = 2;
    }
    if (next < argc) {
        std::string extra;
        for (int i = next; i < argc; i++) {
            extra += ' ';
            extra += argv[i];
        }
        host_startup_error("Extra arguments on command-line: %s\n", extra.c_str());
        return -1;
    }
    return 0;
}
