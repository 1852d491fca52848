// Configuration keys: named integer or string values declared by the module
// that owns them, found by name without regard to case, and the
// configuration file that stores one machine's keys as a section.
#pragma once

#include <cstdio>
#include <string>

enum class resource_type : int { integer = 0, string = 1 };

using resource_int_setter = int (*)(int value, int param);
using resource_string_setter = int (*)(const char *value, int param);
using resource_callback = void (*)(const char *name, void *data);

// One row of a module's static table; a row with a NULL name ends the table.
// The current value lives in the module's variable; a setter validates,
// stores (a string setter keeps its own copy, see str_assign_copy), applies
// the change at once and returns 0, or a negative value to refuse it.
struct resource_declaration {
    const char *name;
    resource_type type;
    int factory_int;
    const char *factory_string;
    int *int_value;
    char **string_value;
    resource_int_setter int_setter;
    resource_string_setter string_setter;
    int param;
};

constexpr resource_declaration resource_int(const char *name, int factory, int *value,
                                            resource_int_setter setter, int param = 0)
{
    return {name, resource_type::integer, factory, nullptr, value, nullptr, setter, nullptr, param};
}

constexpr resource_declaration resource_string(const char *name, const char *factory, char **value,
                                               resource_string_setter setter, int param = 0)
{
    return {name, resource_type::string, 0, factory, nullptr, value, nullptr, setter, param};
}

constexpr resource_declaration RESOURCE_END = {};

int resource_init_registry(const char *machine_name);
void resource_free_registry();
int resource_register_table(const resource_declaration *table);

// Set: the setter's result, -1 for an unknown key (with a warning) or a value
// of the other type. Callbacks run only after the setter returned 0.
int resource_set_value(const char *name, int value);
int resource_set_value(const char *name, const char *value);
int resource_set_from_text(const char *name, const char *text);
int resource_set_by_format(const char *name_format, int value, ...);
int resource_set_by_format(const char *name_format, const char *value, ...);

// Get: 0, or -1 for an unknown key or a value of the other type. A string
// is the module's own pointer: do not free it or keep it across a set.
int resource_get_value(const char *name, int *out);
int resource_get_value(const char *name, const char **out);
int resource_get_by_format(const char *name_format, int *out, ...);
int resource_get_by_format(const char *name_format, const char **out, ...);
int resource_get_factory_value(const char *name, int *out);
int resource_get_factory_value(const char *name, const char **out);

// 0 integer, 1 string, -1 unknown key (no message).
int resource_get_type(const char *name);
int resource_toggle(const char *name, int *new_value);
int resource_reapply(const char *name);
int resource_set_factory_defaults();
int resource_add_callback(const char *name, resource_callback callback, void *data);

// The key as a configuration-file line followed by line_end; empty for an
// unknown key.
std::string resource_format_line(const char *name, const char *line_end);
int resource_write_line(FILE *file, const char *name);

// Reading: 0; -1 no file; -2 some line invalid (a line longer than 1023
// characters too); -3 no section for the machine. Unknown keys in the file
// are only warnings.
// Writing replaces this machine's section and keeps every other section; the
// previous file stays as the backup (host_backup_file_name). The new file is
// written completely beside the old one first, so any failure leaves the old
// file as it was: 0; -3 the old file cannot be read or moved to the backup
// name; -4 the new file cannot be written in full.
// A NULL path is the platform's default configuration file.
int resource_load_file(const char *path);
int resource_save_file(const char *path);

// Applies one line of a section: 1 applied or empty, 0 end of section or
// stream, -1 invalid line, -2 unknown key.
int resource_apply_line(FILE *stream);
