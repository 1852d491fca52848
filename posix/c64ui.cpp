// The C64's part of the menus on the console: there are no menus and no
// dialogs, so the tables are installed for the command module and the
// cartridge items that need no file still work.
#include "services/c64ui.h"

#include <string>

#include "c64/cart/cartridge.h"
#include "c64/keyboard.h"
#include "services/c64menus.h"
#include "services/platform.h"

namespace {

const cartmenu_ops cart_ops = {
    [](void *, const char *, unsigned int, int) { return std::string(); },
    [](const char *text) { ui_error_box("%s", text); },
    cartridge_attach_file,
    cartridge_detach,
    cartridge_make_default,
    keyboard_clear_matrix,
    cartridge_press_freeze,
};

}  // namespace

int c64ui_handle_command(int command, void *window)
{
    cartmenu_handle_command(command, window);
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
