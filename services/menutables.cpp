/*
 * Connects menu command ids with settings keys through constant tables, in both directions. A
 * command is looked up to find the key and value it stands for, and the same rows are walked with
 * a key reader to work out the check marks. The general tables are fixed here, while the machine's
 * tables sit in one shared record that is empty until the setters fill it. Nothing here changes a
 * setting: lookups return an action for the caller to carry out.
 */
#include "services/menutables.h"

namespace {

constexpr menu_value_entry refresh_rate_values[] = {
    {0, 40100}, {1, 40101}, {2, 40102}, {3, 40103}, {4, 40104},  {5, 40105},
    {6, 40106}, {7, 40107}, {8, 40108}, {9, 40109}, {10, 40110}, {-1, 0},
};
constexpr menu_value_entry speed_values[] = {
    {0, 40125}, {10, 40124}, {20, 40123}, {50, 40122}, {100, 40121}, {200, 40120}, {-1, 0},
};
// The value -1 is a real setting in the first row and filler in the last. Loops therefore have to
// stop on command 0, never on the value.
constexpr menu_value_entry video_standard_values[] = {
    {-1, 40140},
    {-2, 40141},
    {-3, 40142},
    {-1, 0},
};
constexpr menu_value_entry event_start_mode_values[] = {
    {0, 40086}, {1, 40087}, {2, 40088}, {3, 40089}, {-1, 0},
};

struct machine_parts {
    const menu_toggle_table *toggles;
    const menu_value_group *groups;
    ui_machine_command_handler handler;
};
// Holds the pointers as given, without copying the tables, so installed tables must outlive their
// use. Null members stand for parts not installed.
machine_parts machine = {};

bool is_accelerator_form(int command) { return command >= menu_accelerator_flag; }

}  // namespace

// Lookups compare whole ids, so an accelerator command is found only through a row of its own.
// WarpMode has two: 40129 from the menu and 105665 (40129 + 65536) from the keyboard.
const menu_toggle_table ui_general_toggles[] = {
    {"Sound", 40023},
    {"DriveTrueEmulation", 40026},
    {"EmuID", 40185},
    {"WarpMode", 40129},
    {"WarpMode", 40129 + menu_accelerator_flag},
    {"VirtualDevices", 40193},
    {"SaveResourcesOnExit", 40199},
    {"ConfirmOnExit", 40201},
    // The command itself is the fixed full-screen switch; the row sets the mark.
    {"FullScreenEnabled", 40200},
    {nullptr, 0},
};

// Only Speed has a custom item: a speed of 75 matches no entry, so 40126 gets the mark.
const menu_value_group ui_general_value_groups[] = {
    {"RefreshRate", refresh_rate_values, 0},
    {"Speed", speed_values, 40126},
    {"MachineVideoStandard", video_standard_values, 0},
    {"EventStartMode", event_start_mode_values, 0},
    {nullptr, nullptr, 0},
};

void ui_set_machine_toggles(const menu_toggle_table *toggles) { machine.toggles = toggles; }
void ui_set_machine_value_groups(const menu_value_group *groups) { machine.groups = groups; }
void ui_set_machine_command_handler(ui_machine_command_handler handler)
{
    machine.handler = handler;
}
const menu_toggle_table *ui_machine_toggles() { return machine.toggles; }
const menu_value_group *ui_machine_value_groups() { return machine.groups; }
ui_machine_command_handler ui_machine_handler() { return machine.handler; }
void ui_machine_tables_reset() { machine = {}; }

menu_tables menu_installed_tables()
{
    return {ui_general_toggles, machine.toggles, ui_general_value_groups, machine.groups};
}

namespace {

const char *find_toggle(const menu_toggle_table *table, int command)
{
    for (; table && table->name; ++table) {
        if (table->command == command) {
            return table->name;
        }
    }
    return nullptr;
}

// Writes the value only on a hit; after a null result the caller's variable is unchanged. The
// group is returned rather than the entry because the key name is stored there.
const menu_value_group *find_group(const menu_value_group *group, int command, int *value)
{
    for (; group && group->name; ++group) {
        for (const menu_value_entry *entry = group->values; entry->command != 0; ++entry) {
            if (entry->command == command) {
                *value = entry->value;
                return group;
            }
        }
    }
    return nullptr;
}

// Skips accelerator rows before reading, so a key listed in both forms yields one mark. Any
// non-zero value counts as checked.
void toggle_marks(const menu_toggle_table *table, menu_key_reader read,
                  std::vector<menu_check_mark> *marks)
{
    for (; table && table->name; ++table) {
        int value = 0;
        if (is_accelerator_form(table->command) || !read(table->name, &value)) {
            continue;
        }
        marks->push_back({table->command, value != 0});
    }
}

}  // namespace

// The name in the result points into the matching table and is not a copy. For example, 40123 is
// in no general toggle row; unless a machine toggle claims it, the Speed group answers with
// set_value and 20.
menu_action menu_find_action(const menu_tables &tables, int command)
{
    for (const menu_toggle_table *table : {tables.general_toggles, tables.machine_toggles}) {
        if (const char *name = find_toggle(table, command)) {
            return {menu_action_kind::toggle, name, 0};
        }
    }
    for (const menu_value_group *groups : {tables.general_groups, tables.machine_groups}) {
        int value = 0;
        if (const menu_value_group *group = find_group(groups, command, &value)) {
            return {menu_action_kind::set_value, group->name, value};
        }
    }
    return {menu_action_kind::none, nullptr, 0};
}

// Unchecked items are listed as well as checked ones, so that applying the result also clears
// marks left from an earlier state.
std::vector<menu_check_mark> menu_check_marks(const menu_tables &tables, menu_key_reader read,
                                              bool paused)
{
    std::vector<menu_check_mark> marks;
    toggle_marks(tables.general_toggles, read, &marks);
    toggle_marks(tables.machine_toggles, read, &marks);

    // General groups: the first entry with the key's value is marked, the
    // custom item when none has it.
    for (const menu_value_group *group = tables.general_groups; group && group->name; ++group) {
        int value = 0;
        if (!read(group->name, &value)) {
            continue;
        }
        bool matched = false;
        for (const menu_value_entry *entry = group->values; entry->command != 0; ++entry) {
            // Once an entry has matched, later entries with the same value stay unmarked, so a
            // general group shows at most one mark among its entries.
            const bool hit = !matched && entry->value == value;
            matched = matched || hit;
            marks.push_back({entry->command, hit});
        }
        if (group->custom_command != 0) {
            marks.push_back({group->custom_command, !matched});
        }
    }

    // Machine groups have no custom item.
    for (const menu_value_group *group = tables.machine_groups; group && group->name; ++group) {
        int value = 0;
        if (!read(group->name, &value)) {
            continue;
        }
        for (const menu_value_entry *entry = group->values; entry->command != 0; ++entry) {
            // Each entry is compared by itself here, so two items with the same value would both
            // be marked.
            marks.push_back({entry->command, entry->value == value});
        }
    }

    // The pause state comes from the caller, not from a key, so this mark is added even when all
    // the tables are empty.
    marks.push_back({40003, paused});
    return marks;
}
