// The C64's own menu tables: its toggles, the Expert cartridge's mode group,
// the cartridge attach commands and the ROMs of the ROM settings dialog.
#pragma once

#include <string>

#include "services/menutables.h"

extern const menu_toggle_table c64ui_toggles[];
extern const menu_value_group cartmenu_value_groups[];

// One attach command: its cartridge type, dialog title and file-dialog
// filter mask. Ended by a row with command 0.
struct cartmenu_type {
    int command;
    int type;
    const char *title;
    unsigned int filter;
};
extern const cartmenu_type cartmenu_types[];
// The row of the command, or the end row when none has it.
const cartmenu_type *cartmenu_find_type(const cartmenu_type *types, int command);

// One ROM of the ROM settings dialog: group 0 is the computer, 1 the drives.
// Ended by a row without label.
struct c64ui_rom {
    int group;
    const char *label;
    const char *key;
    int edit;
    int browse;
    int check_box;
};
extern const c64ui_rom c64ui_rom_list[];

// Dialog templates that go with the ROM list.
constexpr int c64ui_rom_computer_page = 1660;
constexpr int c64ui_rom_drive_page = 1850;
constexpr int c64ui_rom_computer_set = 1667;
constexpr int c64ui_rom_drive_set = 1856;

// What the cartridge commands do outside the menu: the file dialog ("" when
// cancelled), error boxes and the cartridge and keyboard of the machine.
struct cartmenu_ops {
    std::string (*select_file)(void *window, const char *title, unsigned int mask, int style);
    void (*error_box)(const char *text);
    int (*attach)(int type, const char *file);
    int (*detach)();
    void (*make_default)();
    void (*clear_keyboard)();
    void (*press_freeze)();
};
void cartmenu_set_ops(const cartmenu_ops *ops);

// The cartridge items of the File menu; other ids do nothing.
void cartmenu_handle_command(int command, void *window);
void cartmenu_attach_by_type(int command, void *window, const cartmenu_type *types);

// The machine's command handler: the cartridge items, then the machine's
// settings dialogs. Each host has its own.
int c64ui_handle_command(int command, void *window);
// Installs the C64's toggles, value group and handler in the menu module;
// 0.
int c64ui_register_commands();
