// The C64's part of the Windows menus: its toggles and cartridge items, and
// the settings dialogs of the machine.
#include "services/c64ui.h"

#include <cstdlib>
#include <string>

#include "c64/cart/cartridge.h"
#include "c64/keyboard.h"
#include "services/c64menus.h"
#include "services/platform.h"
#include "services/uidialogs.h"

namespace {

// Routes the C64 menu commands to the code that serves them. Each command goes first to the
// cartridge menu, which works through the callbacks in cart_ops, and then to a switch that opens
// at most one settings dialog. Start-up must install those callbacks, and shutdown takes them away
// again.
constexpr int file_open = 0;

std::string select_cart_file(void *window, const char *title, unsigned int mask, int style)
{
    // The returned name is copied into the string and then freed here; a null name becomes an
    // empty string, and free accepts null.
    char *name = filedlg_select_file(static_cast<HWND>(window), title, mask, file_open, style);
    std::string file = name ? name : "";
    std::free(name);
    return file;
}

const cartmenu_ops cart_ops = {
    select_cart_file,       [](const char *text) { ui_error_box("%s", text); },
    cartridge_attach_file,  cartridge_detach,
    cartridge_make_default, keyboard_clear_matrix,
    cartridge_press_freeze,
};

}  // namespace

int c64ui_handle_command(int command, void *window)
{
    // Nothing is returned from the cartridge menu to stop the switch, so an id used in both places
    // would act twice.
    cartmenu_handle_command(command, window);
    const HWND owner = static_cast<HWND>(window);
    switch (command) {
    case 40030:
        drivedlg_open(owner);
        break;
    case 40130:
        viciidlg_open(owner);
        break;
    case 40210:
        videodlg_open(owner, 0, -1);
        break;
    case 40202:
        siddlg_open(owner);
        break;
    case 40226:
        romdlg_open(owner, c64ui_rom_computer_page, c64ui_rom_drive_page, c64ui_rom_computer_set,
                    c64ui_rom_drive_set, c64ui_rom_list);
        break;
    case 40180:
        reudlg_open(owner);
        break;
    case 40227:
        ide64dlg_open(owner);
        break;
    case 40213:
        ethdlg_open(owner);
        break;
    default:
        break;
    }
    return 0;
}

void c64ui_init()
{
    cartmenu_set_ops(&cart_ops);
    c64ui_register_commands();
}

void c64ui_shutdown()
{
    ui_machine_tables_reset();
    cartmenu_set_ops(nullptr);
}
