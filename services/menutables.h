// Menu tables that bind menu items to settings keys: toggles flip an integer
// key between 0 and 1, value groups set one value of a key per item. The
// same tables find the action of a command and the check marks of a menu.
// Window-system independent: the Windows menu module calls these, the native
// build tests them.
#pragma once

#include <vector>

// A command sent by the accelerator table arrives as its id plus this flag.
constexpr int menu_accelerator_flag = 65536;

// Ended by a row with no key name.
struct menu_toggle_table {
    const char *name;
    int command;
};

// Ended by an entry whose command is 0 (its value is -1).
struct menu_value_entry {
    int value;
    int command;
};

// Ended by a row with no key name. The custom command carries the check mark
// while the key holds a value no entry lists (0 = none).
struct menu_value_group {
    const char *name;
    const menu_value_entry *values;
    int custom_command;
};

extern const menu_toggle_table ui_general_toggles[];
extern const menu_value_group ui_general_value_groups[];

// The machine's parts, installed once at machine init and kept until exit.
// The handler sees every command first; its result is not used.
using ui_machine_command_handler = int (*)(int command, void *window);
void ui_set_machine_toggles(const menu_toggle_table *toggles);
void ui_set_machine_value_groups(const menu_value_group *groups);
void ui_set_machine_command_handler(ui_machine_command_handler handler);
const menu_toggle_table *ui_machine_toggles();
const menu_value_group *ui_machine_value_groups();
ui_machine_command_handler ui_machine_handler();
// Forgets the machine's parts (machine shutdown).
void ui_machine_tables_reset();

// The four tables a lookup walks; a null table counts as empty.
struct menu_tables {
    const menu_toggle_table *general_toggles;
    const menu_toggle_table *machine_toggles;
    const menu_value_group *general_groups;
    const menu_value_group *machine_groups;
};
// The general tables and the machine's installed ones.
menu_tables menu_installed_tables();

enum class menu_action_kind { none, toggle, set_value };
struct menu_action {
    menu_action_kind kind;
    const char *name;
    int value;
};
// First match in the order general toggles, machine toggles, general groups,
// machine groups; kind none for an id no table lists.
menu_action menu_find_action(const menu_tables &tables, int command);

// Reads an integer key; false when it cannot be read.
using menu_key_reader = bool (*)(const char *name, int *value);
struct menu_check_mark {
    int command;
    bool checked;
};
// Every mark the tables set, in table order (an item may appear more than
// once; the last mark wins). Accelerator-form rows address no item, only the
// general groups have a custom item, a key that cannot be read leaves its
// items alone, and the Pause item carries the pause flag.
std::vector<menu_check_mark> menu_check_marks(const menu_tables &tables, menu_key_reader read,
                                              bool paused);
