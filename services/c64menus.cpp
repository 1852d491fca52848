/*
 * Holds the C64's menu tables and turns cartridge commands into calls through an installed table
 * of operations. An attach command is looked up in the type table, its row supplies the file
 * dialog's title and filter, and the chosen file goes to the attach operation with the row's type.
 * The other cartridge commands call their operation directly. Until cartmenu_set_ops has installed
 * a table, cartmenu_handle_command ignores every command.
 */
#include "services/c64menus.h"

namespace {

constexpr menu_value_entry cartridge_mode_values[] = {
    {0, 40067},
    {1, 40068},
    {2, 40069},
    {-1, 0},
};

constexpr unsigned int filter_crt = 0x41;
constexpr unsigned int filter_raw = 0x81;

}  // namespace

// "Mouse" is listed twice so that its plain id and the one carrying the accelerator flag both
// belong to the same setting.
const menu_toggle_table c64ui_toggles[] = {
    {"VICIIDoubleSize", 40024},
    {"VICIIDoubleScan", 40025},
    {"VICIIScale2x", 40219},
    {"PALEmulation", 40209},
    {"VICIIVideoCache", 40027},
    {"Mouse", 40187},
    {"Mouse", 40187 + menu_accelerator_flag},
    {"CartridgeReset", 40070},
    {nullptr, 0},
};

const menu_value_group cartmenu_value_groups[] = {
    {"CartridgeMode", cartridge_mode_values, 0},
    {nullptr, nullptr, 0},
};

// Rows are found by scanning, so they need not be in id order (40050 stands before 40048), but the
// row with command 0 must stay last.
const cartmenu_type cartmenu_types[] = {
    {40040, 0, "Attach CRT cartridge image", filter_crt},
    {40041, -3, "Attach raw 8KB cartridge image", filter_raw},
    {40042, -2, "Attach raw 16KB cartridge image", filter_raw},
    {40043, 1, "Attach Action Replay cartridge image", filter_raw},
    {40044, 9, "Attach Atomic Power cartridge image", filter_raw},
    {40045, 10, "Attach Epyx fastload cartridge image", filter_raw},
    {40046, -11, "Attach IEEE interface cartridge image", filter_raw},
    {40047, -5, "Attach Retro Replay cartridge image", filter_raw},
    {40050, -7, "Attach IDE64 interface cartridge image", filter_raw},
    {40048, -4, "Attach Super Snapshot 4 cartridge image", filter_raw},
    {40049, 20, "Attach Super Snapshot 5 cartridge image", filter_raw},
    {0, 0, nullptr, 0},
};

// Never returns null: 40042 stops at the third row, with type -2, while 40051 runs on to the end
// row, which callers recognise by its command 0.
const cartmenu_type *cartmenu_find_type(const cartmenu_type *types, int command)
{
    while (types->command != 0 && types->command != command) {
        ++types;
    }
    return types;
}

const c64ui_rom c64ui_rom_list[] = {
    {0, "Kernal", "KernalName", 1661, 1662, 1668},     {0, "Basic", "BasicName", 1663, 1664, 1669},
    {0, "Character", "ChargenName", 1665, 1666, 1670}, {1, "1541", "DosName1541", 1870, 1871, 1900},
    {1, "1541-II", "DosName1541ii", 1872, 1873, 1901}, {1, "1570", "DosName1570", 1876, 1877, 1903},
    {1, "1571", "DosName1571", 1878, 1879, 1904},      {1, "1581", "DosName1581", 1882, 1883, 1906},
    {1, "2031", "DosName2031", 1884, 1885, 1907},      {1, "2040", "DosName2040", 1886, 1887, 1908},
    {1, "3040", "DosName3040", 1888, 1889, 1909},      {1, "4040", "DosName4040", 1890, 1891, 1910},
    {1, "1001", "DosName1001", 1892, 1893, 1911},      {0, nullptr, nullptr, 0, 0, 0},
};

namespace {

constexpr int cartridge_type_expert = 6;
constexpr int file_style_cartridge = 4;

const cartmenu_ops *cart_ops = nullptr;

}  // namespace

// Only the pointer is kept, so the table must outlive its use here; null switches the cartridge
// commands off.
void cartmenu_set_ops(const cartmenu_ops *ops) { cart_ops = ops; }

// Uses the operations without checking for them, so they must be installed before a direct call.
void cartmenu_attach_by_type(int command, void *window, const cartmenu_type *types)
{
    const cartmenu_type *row = cartmenu_find_type(types, command);
    if (row->command == 0) {
        cart_ops->error_box("Bad cartridge config in UI!");
        return;
    }
    const std::string file =
        cart_ops->select_file(window, row->title, row->filter, file_style_cartridge);
    // A cancelled dialog is no error and leaves without a message.
    if (file.empty()) {
        return;
    }
    if (cart_ops->attach(row->type, file.c_str()) < 0) {
        cart_ops->error_box("Invalid cartridge image");
    }
}

void cartmenu_handle_command(int command, void *window)
{
    if (!cart_ops) {
        return;
    }
    // These bounds must cover the ids in cartmenu_types: an attach row outside them is never
    // reached, and an id inside them without a row ends in the error box.
    if (command >= 40040 && command <= 40050) {
        cartmenu_attach_by_type(command, window, cartmenu_types);
        return;
    }
    switch (command) {
    case 40058:
        cart_ops->make_default();
        break;
    case 40059:
        cart_ops->detach();
        break;
    case 40066:
        // This cartridge is attached without an image file, so no dialog opens and the file name
        // is null.
        if (cart_ops->attach(cartridge_type_expert, nullptr) < 0) {
            cart_ops->error_box("Invalid cartridge");
        }
        break;
    case 40149:
    case 40149 + menu_accelerator_flag:
        // Keys held when the freeze menu comes up would stay down for it.
        cart_ops->clear_keyboard();
        cart_ops->press_freeze();
        break;
    default:
        break;
    }
}

int c64ui_register_commands()
{
    ui_set_machine_value_groups(cartmenu_value_groups);
    ui_set_machine_command_handler(c64ui_handle_command);
    ui_set_machine_toggles(c64ui_toggles);
    return 0;
}
