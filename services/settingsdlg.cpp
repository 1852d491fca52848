/*
 * Runs the pages of the settings dialogs without touching a window itself: controls are reached
 * through settingsdlg_controls and host actions through the ops table, which must be set before a
 * page is used. The functions that list pages give each a kind and a parameter, and the
 * settingsdlg_page functions dispatch on that kind. Pages differ in when they write keys:
 * true-drive pages at the click, ROM pages on deactivation, device, printer and video pages on
 * apply. Palette choices, the ROM table and the printers' shared file names stay in static storage
 * between those calls.
 */
#include "services/settingsdlg.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/lib.h"
#include "core/resources.h"
#include "core/romset.h"
#include "services/c64menus.h"
#include "services/filedlg.h"

namespace {

// Device page.
constexpr int id_attach_browse = 1006;
constexpr int id_disk_image = 1007;
constexpr int id_none = 1008;
constexpr int id_directory = 1009;
constexpr int id_dir_browse = 1010;
constexpr int id_autostart = 1011;
constexpr int id_image_name = 1012;
constexpr int id_dir_name = 1013;
constexpr int id_read_p00 = 1014;
constexpr int id_write_p00 = 1015;
constexpr int id_hide_cbm = 1016;
constexpr int id_readonly = 1017;
constexpr int id_iec_device = 1018;
// The controls that belong to the disk image choice; the next list holds those of the directory
// choice. apply_device_access disables both lists when the unit offers no choice.
const int image_controls[] = {id_image_name, id_attach_browse, id_autostart, id_readonly};
const int dir_controls[] = {id_dir_name, id_dir_browse, id_read_p00, id_write_p00, id_hide_cbm};
const int device_radios[] = {id_disk_image, id_directory, id_none};

// Printer page.
constexpr int id_printer_emulation = 1501;
constexpr int id_printer_driver = 1502;
constexpr int id_printer_text_device = 1503;
constexpr int id_printer_iec = 1504;
constexpr int id_printer_output = 1505;
constexpr int id_printer_formfeed = 1506;
constexpr int id_printer_file_names[3] = {1590, 1591, 1592};
// The position in this list is the value stored in the printer's key, and apply_printer_access
// tests for position 1, so the order must not change.
const char *const printer_emulations[] = {"None", "File system", "Real IEC device"};
// A list row whose key stores text: item is what the user sees, value is what the key holds.
struct list_entry {
    const char *item;
    const char *value;
};
const list_entry printer_drivers[] = {{"ASCII", "ascii"}, {"MPS803", "mps803"}, {"NL10", "nl10"}};
const list_entry printer_outputs[] = {{"Text", "text"}, {"Graphics", "graphics"}};
// The key holds the position, not the number shown: "1" is stored as 0.
const char *const printer_text_devices[] = {"1", "2", "3"};
const char *const text_device_keys[3] = {"PrinterTextDevice1", "PrinterTextDevice2",
                                         "PrinterTextDevice3"};

// True-drive page.
struct choice {
    // Ties a radio button or check box to the number it stands for, so that control numbers need
    // not follow the order of the values.
    int id;
    int value;
};
// The value 0 is the None button, which drivedlg_page_init also selects when the stored type
// cannot be used.
const choice drive_types[] = {
    {1021, 1541}, {1022, 1542}, {1024, 1570}, {1025, 1571}, {1027, 1581},
    {1028, 2031}, {1029, 2040}, {1030, 3040}, {1031, 4040}, {1032, 1001},
    {1033, 8050}, {1034, 8250}, {1035, 0},
};
const choice extend_policies[] = {{1037, 0}, {1038, 1}, {1039, 2}};
// The values are not in the order of the buttons: 1042 stands for 2 and 1043 for 1.
const choice idle_methods[] = {{1041, 0}, {1042, 2}, {1043, 1}};
constexpr int id_parallel_cable = 1060;
// The values become part of the key names, written in hexadecimal by ram_key.
const choice ram_boxes[] = {
    {1190, 0x2000}, {1191, 0x4000}, {1192, 0x6000}, {1193, 0x8000}, {1194, 0xA000}};

// Video pages.
constexpr int id_saturation = 1401;
constexpr int id_contrast = 1402;
constexpr int id_brightness = 1403;
constexpr int id_gamma = 1410;
constexpr int id_phase = 1411;
constexpr int id_external_palette = 1412;
constexpr int id_palette_name = 1413;
constexpr int id_palette_browse = 1414;
constexpr int id_pal_shade = 1416;
constexpr int id_pal_blur = 1417;
constexpr int id_pal_mode = 1418;
constexpr size_t number_text_max = 99;
constexpr size_t palette_name_max = 99;

// VIC-II dialog.
struct key_box {
    int id;
    const char *key;
};
const key_box vicii_boxes[] = {
    {1081, "VICIICheckSsColl"}, {1082, "VICIICheckSbColl"}, {1083, "VICIINewLuminances"}};

// Romset page.
constexpr int id_romset_archive = 1921;
constexpr int id_romset_file = 1922;
// enable_romset_groups walks 1923 to 1930 and 1931 to 1934 as ranges, so the archive controls and
// the file controls must each stay consecutive.
constexpr int id_archive_name = 1923;
constexpr int id_archive_browse = 1924;
constexpr int id_archive_load = 1925;
constexpr int id_archive_save = 1926;
constexpr int id_archive_list = 1927;
constexpr int id_archive_apply = 1928;
constexpr int id_archive_new = 1929;
constexpr int id_archive_delete = 1930;
constexpr int id_file_name = 1931;
constexpr int id_file_browse = 1932;
constexpr int id_file_load = 1933;
constexpr int id_file_save = 1934;
constexpr int id_romset_text = 1935;
constexpr int id_select_computer = 1936;
constexpr int id_select_drive = 1937;
constexpr int new_config_template = 1940;
constexpr int new_config_edit = 1941;

constexpr size_t path_max = 259;
constexpr unsigned int filter_all = 0x01;
constexpr unsigned int filter_palettes = 0x03;
constexpr unsigned int filter_disks = 0x29;
constexpr unsigned int filter_romset_files = 0x200;
constexpr unsigned int filter_romset_archives = 0x400;
constexpr int mode_open = 0;
constexpr int mode_save = 1;
constexpr int style_plain = 0;
constexpr int style_disk = 2;

// What the user picked on a palette page, held here until apply. chosen_set tells a pending name,
// which may be empty, from no pending name; flag is the external palette box as 0 or 1.
struct palette_state {
    bool chosen_set;
    std::string chosen;
    int flag;
};

struct state_record {
    const settingsdlg_ops *ops;
    palette_state palettes[2];  // the chip row's and the second chip row's page
    const c64ui_rom *roms;
    // The templates of the ROM selection dialogs: index 0 for the computer group, 1 for the drive
    // group.
    int select_templates[2];
    bool text_names_loaded;  // the printer pages' shared names hold the keys
};
state_record state = {};

// Dereferences the pointer without a test, so settingsdlg_set_ops has to run before any page
// function that calls the host.
const settingsdlg_ops &ops() { return *state.ops; }

bool known(const std::string &key) { return resource_get_type(key.c_str()) >= 0; }

// A key the machine lacks reads as the fallback, with no warning.
int get_int(const std::string &key, int fallback = 0)
{
    int value = fallback;
    if (!known(key) || resource_get_value(key.c_str(), &value) < 0) {
        // A failed read also gives the fallback, whatever the call left in value.
        return fallback;
    }
    return value;
}

std::string get_string(const std::string &key)
{
    const char *value = nullptr;
    if (!known(key) || resource_get_value(key.c_str(), &value) < 0 || value == nullptr) {
        return "";
    }
    return value;
}

// Unregistered keys are neither read nor written: no warning for a key the
// machine lacks.
void put_int(const std::string &key, int value)
{
    if (known(key)) {
        resource_set_value(key.c_str(), value);
    }
}

int put_string(const std::string &key, const std::string &value)
{
    // A missing key gives 0, so it does not look like a refused value.
    return known(key) ? resource_set_value(key.c_str(), value.c_str()) : 0;
}

// A control tied to a key the machine does not have stays disabled.
void enable_for_key(settingsdlg_controls &c, int id, bool on, const std::string &key)
{
    c.enable(id, on && known(key));
}

void check_from_key(settingsdlg_controls &c, int id, const std::string &key)
{
    c.set_check(id, get_int(key) != 0);
}

std::string unit_key(const char *format, int unit) { return str_format(format, unit); }

// Only bit 0 of the bus mask counts here; other busses do not make the IEC boxes appear.
bool iec_bus_available() { return (ops().available_busses() & 1) != 0; }

// The device choice is free while the virtual devices answer instead of
// true drives, or when the unit is a real IEC device.
bool device_choice_available(settingsdlg_controls &c, int iec_box)
{
    // The IEC box is read from the control, not from its key, so a click takes effect on the page
    // before anything is applied.
    return (get_int("DriveTrueEmulation") == 0 && get_int("VirtualDevices") != 0) ||
           c.checked(iec_box);
}

// Peripheral settings: device page.

void enable_device_groups(settingsdlg_controls &c, int unit)
{
    // Both groups follow the radio buttons, which must therefore be set before this runs. With
    // None selected both tests are false and the two groups are disabled.
    const bool image = c.checked(id_disk_image);
    const bool dir = c.checked(id_directory);
    enable_for_key(c, id_image_name, image, unit_key("FileSystemDevice%d", unit));
    c.enable(id_attach_browse, image);
    c.enable(id_autostart, image);
    enable_for_key(c, id_readonly, image, unit_key("AttachDevice%dReadonly", unit));
    enable_for_key(c, id_dir_name, dir, unit_key("FSDevice%dDir", unit));
    c.enable(id_dir_browse, dir);
    enable_for_key(c, id_read_p00, dir, unit_key("FSDevice%dConvertP00", unit));
    enable_for_key(c, id_write_p00, dir, unit_key("FSDevice%dSaveP00", unit));
    enable_for_key(c, id_hide_cbm, dir, unit_key("FSDevice%dHideCBMFiles", unit));
}

void select_device_radio(settingsdlg_controls &c, int id)
{
    for (int radio : device_radios) {
        c.set_check(radio, radio == id);
    }
}

// Called after init and after a click on the IEC box. The flag from_iec_box keeps such a click
// from re-enabling the groups when a choice is available: the radio buttons are freed, and the
// groups follow once the user picks one.
void apply_device_access(settingsdlg_controls &c, int unit, bool from_iec_box)
{
    const bool available = device_choice_available(c, id_iec_device);
    for (int radio : device_radios) {
        enable_for_key(c, radio, available, unit_key("FileSystemDevice%d", unit));
    }
    if (!available) {
        // Selecting None is more than display: a later apply reads this button and stores 0 in the
        // unit's FileSystemDevice key.
        select_device_radio(c, id_none);
        for (int id : image_controls) {
            c.enable(id, false);
        }
        for (int id : dir_controls) {
            c.enable(id, false);
        }
    } else if (!from_iec_box) {
        enable_device_groups(c, unit);
    }
}

void device_page_command(settingsdlg_controls &c, int unit, int id, void *window)
{
    switch (id) {
    case id_disk_image:
    case id_directory:
    case id_none:
        // The button is set first because enable_device_groups reads it.
        select_device_radio(c, id);
        enable_device_groups(c, unit);
        break;
    case id_attach_browse:
    case id_autostart: {
        // Both buttons fill in the image name. Autostart acts at once, while a plain attach waits
        // for periphdlg_device_page_apply.
        const bool autostart = id == id_autostart;
        const std::string path =
            ops().select_file(window, autostart ? "Autostart disk image" : "Attach disk image",
                              filter_disks, mode_open, style_disk);
        if (path.empty()) {
            break;
        }
        // The name is shown before the autostart is tried, so it stays in the field even when that
        // fails.
        c.set_text(id_image_name, path.c_str());
        if (autostart && ops().autostart(path.c_str()) < 0) {
            ops().error_box("Cannot autostart specified file.");
        }
        break;
    }
    case id_dir_browse: {
        std::string folder = ops().browse_folder(window, "Select file system directory");
        if (folder.empty()) {
            break;
        }
        if (folder.back() == '\\') {
            folder.pop_back();
        }
        c.set_text(id_dir_name, folder.c_str());
        break;
    }
    case id_iec_device:
        apply_device_access(c, unit, true);
        break;
    default:
        break;
    }
}

// Peripheral settings: printer page.

std::string printer_key(int printer)
{
    // Printer 0 is the user port printer. The result is also the stem of further keys: printer 4
    // gives "Printer4" and from it "Printer4Driver".
    return printer == 0 ? std::string("PrinterUserport") : unit_key("Printer%d", printer);
}

template <size_t N>
void fill_list(settingsdlg_controls &c, int id, const list_entry (&entries)[N],
               const std::string &key)
{
    c.clear_items(id);
    const std::string value = get_string(key);
    // A stored value that is not in the table leaves the list without a selection. put_list_value
    // then writes nothing, so applying the page keeps that value.
    int selected = -1;
    for (size_t i = 0; i < N; ++i) {
        c.add_item(id, entries[i].item);
        if (value == entries[i].value) {
            selected = static_cast<int>(i);
        }
    }
    c.select(id, selected);
}

template <size_t N>
void fill_list(settingsdlg_controls &c, int id, const char *const (&items)[N], int selected)
{
    c.clear_items(id);
    for (const char *item : items) {
        c.add_item(id, item);
    }
    // A stored position outside the list shows as no selection. The pages apply that as 0, unlike
    // the text lists, which leave their key alone.
    c.select(id, selected >= 0 && selected < static_cast<int>(N) ? selected : -1);
}

void apply_printer_access(settingsdlg_controls &c, int printer)
{
    const std::string key = printer_key(printer);
    // The user port printer does not depend on the drive settings; the others follow the same rule
    // as the disk units.
    const bool available = printer == 0 || device_choice_available(c, id_printer_iec);
    enable_for_key(c, id_printer_emulation, available, key);
    if (!available) {
        // Selecting the first entry comes before the test below, which then sees None and disables
        // the controls that depend on it. Apply stores this selection as 0.
        c.select(id_printer_emulation, 0);
    }
    // The driver, output, text device, file names and form feed button matter only with "File
    // system", which is position 1.
    const bool file_system = known(key) && c.selection(id_printer_emulation) == 1;
    c.enable(id_printer_formfeed, file_system);
    enable_for_key(c, id_printer_driver, file_system, key + "Driver");
    enable_for_key(c, id_printer_output, file_system, key + "Output");
    enable_for_key(c, id_printer_text_device, file_system, key + "TextDevice");
    for (int i = 0; i < 3; ++i) {
        enable_for_key(c, id_printer_file_names[i], file_system, text_device_keys[i]);
    }
}

bool printer_has_iec_box(int printer) { return printer != 0 && iec_bus_available(); }

void printer_page_command(settingsdlg_controls &c, int printer, int id, int code)
{
    if ((id == id_printer_emulation && code == settingsdlg_selection_changed) ||
        id == id_printer_iec) {
        apply_printer_access(c, printer);
    } else if (id == id_printer_formfeed) {
        // Printers 4 and 5 are numbered 0 and 1 for the host call, and the user port printer is 2.
        ops().printer_formfeed(printer == 4 ? 0 : printer == 5 ? 1 : 2);
    }
}

void printer_page_activate(settingsdlg_controls &c)
{
    // The three file names are common to the printer pages, so a page shows the shared buffers
    // each time it comes to the front and picks up what was typed on another page.
    for (int i = 0; i < 3; ++i) {
        const char *name = periphdlg_text_device_names[i];
        c.set_text(id_printer_file_names[i], name != nullptr ? name : "");
    }
}

void printer_page_deactivate(settingsdlg_controls &c)
{
    for (int i = 0; i < 3; ++i) {
        // The buffers exist only between periphdlg_sheet_open and periphdlg_sheet_close; outside
        // that time the text is not kept.
        if (periphdlg_text_device_names[i] != nullptr) {
            uistr_copy(periphdlg_text_device_names[i],
                       c.text(id_printer_file_names[i], path_max).c_str(),
                       periphdlg_text_device_size);
        }
    }
}

template <size_t N>
void put_list_value(settingsdlg_controls &c, int id, const list_entry (&entries)[N],
                    const std::string &key)
{
    const int index = c.selection(id);
    // Without a selection the key keeps its value.
    if (index >= 0 && index < static_cast<int>(N)) {
        put_string(key, entries[index].value);
    }
}

void printer_page_apply(settingsdlg_controls &c, int printer)
{
    const std::string key = printer_key(printer);
    // No selection counts as -1 and is stored as 0, which is "None".
    put_int(key, std::max(c.selection(id_printer_emulation), 0));
    put_list_value(c, id_printer_driver, printer_drivers, key + "Driver");
    put_list_value(c, id_printer_output, printer_outputs, key + "Output");
    put_int(key + "TextDevice", std::max(c.selection(id_printer_text_device), 0));
    // The names come from the shared buffers, not from the controls. Text typed on the visible
    // page reaches its key only if printer_page_deactivate copied it before this call.
    for (int i = 0; i < 3; ++i) {
        if (periphdlg_text_device_names[i] != nullptr) {
            put_string(text_device_keys[i], periphdlg_text_device_names[i]);
        }
    }
    // Written only where init showed the box; a hidden box is always clear and would switch the
    // key off.
    if (printer_has_iec_box(printer)) {
        put_int(unit_key("IECDevice%d", printer), c.checked(id_printer_iec) ? 1 : 0);
    }
}

// Drive settings.

void select_choice(settingsdlg_controls &c, const choice *choices, size_t count, int value)
{
    for (size_t i = 0; i < count; ++i) {
        // Every button is set, so exactly the matching one stays on. A value that is not in the
        // table clears them all.
        c.set_check(choices[i].id, choices[i].value == value);
    }
}

template <size_t N>
void select_choice(settingsdlg_controls &c, const choice (&choices)[N], int value)
{
    select_choice(c, choices, N, value);
}

// Unit 8 and 0x2000 give "Drive8RAM2000".
std::string ram_key(int unit, int address) { return str_format("Drive%dRAM%X", unit, address); }

// True drive emulation decides the type while the unit is no IEC device.
bool drive_choice_available(int unit)
{
    // The key IECDevice reads as 0 on a machine that lacks it, so there true drive emulation alone
    // decides.
    return get_int("DriveTrueEmulation") != 0 && get_int(unit_key("IECDevice%d", unit)) == 0;
}

void drive_page_command(settingsdlg_controls &c, int unit, int id)
{
    // The clicked control is looked for in one table after another. What it stands for is written
    // to its key at once; settingsdlg_page_apply has nothing left to do for this page.
    for (const choice &t : drive_types) {
        if (t.id == id) {
            select_choice(c, drive_types, t.value);
            put_int(unit_key("Drive%dType", unit), t.value);
            // The options a drive offers depend on its type, so they are enabled anew with the
            // type just chosen.
            drivedlg_enable_for_type(c, unit, t.value);
            return;
        }
    }
    for (const choice &p : extend_policies) {
        if (p.id == id) {
            select_choice(c, extend_policies, p.value);
            put_int(unit_key("Drive%dExtendImagePolicy", unit), p.value);
            return;
        }
    }
    for (const choice &m : idle_methods) {
        if (m.id == id) {
            select_choice(c, idle_methods, m.value);
            put_int(unit_key("Drive%dIdleMethod", unit), m.value);
            return;
        }
    }
    std::string toggled;
    if (id == id_parallel_cable) {
        toggled = unit_key("Drive%dParallelCable", unit);
    }
    for (const choice &r : ram_boxes) {
        if (r.id == id) {
            toggled = ram_key(unit, r.value);
        }
    }
    if (!toggled.empty() && known(toggled)) {
        // The new state is the opposite of the key, not of the control. The box is then set from
        // it, so the two agree if the key takes the value.
        const int now = get_int(toggled) == 0 ? 1 : 0;
        put_int(toggled, now);
        c.set_check(id, now != 0);
    }
}

// Video settings.

const char *const vicii_palette_names[] = {"default", nullptr};

const videodlg_chip_row &chip_row(int chip)
{
    // A chip number outside the table falls back to row 0, so callers get a valid row for any
    // number.
    return videodlg_chip_rows[chip >= 0 && chip < videodlg_chip_row_count ? chip : 0];
}

void show_number(settingsdlg_controls &c, int id, const char *key)
{
    c.set_text(id, videodlg_format_number(get_int(key)).c_str());
}

void store_number(settingsdlg_controls &c, int id, const char *key)
{
    int value = 0;
    // Text that is not a number leaves the key at its old value and reports nothing.
    if (videodlg_parse_number(c.text(id, number_text_max).c_str(), &value)) {
        put_int(key, value);
    }
}

// A palette page's parameter: the chip row, plus 256 on the second chip's page.
constexpr int second_chip_page = 256;
// A parameter of 0 means row 0 with palettes[0]; 256 means row 0 again, but with palettes[1]. The
// two pages can thus show the same chip row without sharing a pending choice.
const videodlg_chip_row &page_row(int param) { return chip_row(param % second_chip_page); }
palette_state &palette_of(int param) { return state.palettes[param >= second_chip_page ? 1 : 0]; }

void fill_palette_names(settingsdlg_controls &c, const videodlg_chip_row &row, palette_state &p)
{
    c.clear_items(id_palette_name);
    // The list of names ends with a null pointer, and a row may have no list at all.
    for (const char *const *name = row.palette_names; name != nullptr && *name != nullptr; ++name) {
        c.add_item(id_palette_name, *name);
    }
    // The current key value counts as a pending choice, so applying an untouched page passes the
    // same name to the setter once more.
    p.chosen = get_string(row.palette_file_key);
    p.chosen_set = true;
    c.set_text(id_palette_name, p.chosen.c_str());
}

void palette_command(settingsdlg_controls &c, palette_state &p, int id, int code, void *window,
                     bool with_flag)
{
    bool chosen = false;
    if (id == id_external_palette && with_flag && code == settingsdlg_clicked) {
        // The box is toggled from the kept flag, and the control is then set to match. The name
        // and its browse button are of use only with an external palette.
        p.flag = p.flag != 0 ? 0 : 1;
        c.set_check(id_external_palette, p.flag != 0);
        c.enable(id_palette_name, p.flag != 0);
        c.enable(id_palette_browse, p.flag != 0);
        return;
    }
    if (id == id_palette_name && code == settingsdlg_selection_changed) {
        const int index = c.selection(id_palette_name);
        if (index < 0) {
            return;
        }
        // Names from the list are cut to the same 99 characters that are read from the edit field.
        p.chosen = c.item_text(id_palette_name, index).substr(0, palette_name_max);
        chosen = true;
    } else if (id == id_palette_name && code == settingsdlg_edit_changed) {
        p.chosen = c.text(id_palette_name, palette_name_max);
        chosen = true;
    } else if (id == id_palette_browse && code == settingsdlg_clicked) {
        const std::string path = ops().select_file(window, "Load TAVO palette file",
                                                   filter_palettes, mode_open, style_plain);
        if (path.empty()) {
            return;
        }
        c.set_text(id_palette_name, path.c_str());
        // Stored after the text is set, so the full path is kept even if setting the text raises
        // an edit notice, which would store at most 99 characters.
        p.chosen = path;
        chosen = true;
    }
    if (chosen) {
        p.chosen_set = true;
        if (with_flag) {
            // Picking a file implies an external palette. The palette-only pages have no such box
            // and pass with_flag as false.
            p.flag = 1;
            c.set_check(id_external_palette, true);
        }
    }
}

// The palette file's setter loads the file: a refusal is reported and keeps
// the sheet open.
bool store_palette_file(const videodlg_chip_row &row, palette_state &p)
{
    // Nothing pending, or a machine without the key, counts as success so that the sheet can
    // close.
    if (!p.chosen_set || !known(row.palette_file_key)) {
        return true;
    }
    if (resource_set_value(row.palette_file_key, p.chosen.c_str()) < 0) {
        ops().error_box("Could not load palette file.");
        return false;
    }
    // Cleared only after the setter accepted the name: a second apply does not load the file
    // again, while a refused name stays pending for another try.
    p.chosen.clear();
    p.chosen_set = false;
    return true;
}

bool palette_page_apply(settingsdlg_controls &c, int slot, const videodlg_chip_row &row)
{
    palette_state &p = palette_of(slot);
    store_number(c, id_gamma, "ColorGamma");
    if (row.external_palette_key != nullptr) {
        // Written before the file is loaded and again afterwards. With the flag at 0, a setter
        // that turns the external palette on is thereby overruled, and the user's choice stands.
        put_int(row.external_palette_key, p.flag);
    }
    store_number(c, id_pal_shade, "PALScanLineShade");
    store_number(c, id_pal_blur, "PALBlur");
    put_int("PALMode", std::max(c.selection(id_pal_mode), 0));
    const bool loaded = store_palette_file(row, p);
    // The palette file's setter may switch the external palette on.
    if (row.external_palette_key != nullptr) {
        put_int(row.external_palette_key, p.flag);
    }
    // The result comes last, so the other settings of the page are stored even when the palette
    // file is refused.
    return loaded;
}

void palette_only_init(settingsdlg_controls &c, int slot, const videodlg_chip_row &row)
{
    palette_state &p = palette_of(slot);
    // Drops a choice left from an earlier showing of the page. The flag stays 0 and is not used on
    // this page.
    p = {};
    fill_palette_names(c, row, p);
    enable_for_key(c, id_palette_name, true, row.palette_file_key);
    enable_for_key(c, id_palette_browse, true, row.palette_file_key);
}

// ROM settings.

void enable_romset_groups(settingsdlg_controls &c)
{
    const bool archive = c.checked(id_romset_archive);
    for (int id = id_archive_name; id <= id_archive_delete; ++id) {
        c.enable(id, archive);
    }
    for (int id = id_file_name; id <= id_file_save; ++id) {
        c.enable(id, !archive);
    }
}

std::string selected_entry(settingsdlg_controls &c)
{
    // The entry is identified by its text, because the list is sorted and its positions are not
    // those of the archive. An empty result means nothing is selected, and the callers then do
    // nothing.
    const int index = c.selection(id_archive_list);
    return index >= 0 ? c.item_text(id_archive_list, index) : std::string();
}

void romset_page_init(settingsdlg_controls &c)
{
    const bool file = get_int("RomsetSourceFile") != 0;
    // The buttons are set before the two calls below, since both read the archive button: one to
    // enable its group, the other to choose which description to show.
    c.set_check(id_romset_archive, !file);
    c.set_check(id_romset_file, file);
    enable_romset_groups(c);
    romdlg_refresh_romset_page(c);
    c.set_text(id_archive_name, get_string("RomsetArchiveName").c_str());
    c.set_text(id_file_name, get_string("RomsetFileName").c_str());
}

void romset_page_command(settingsdlg_controls &c, int id, void *window)
{
    switch (id) {
    case id_romset_archive:
    case id_romset_file:
        c.set_check(id_romset_archive, id == id_romset_archive);
        c.set_check(id_romset_file, id == id_romset_file);
        enable_romset_groups(c);
        romdlg_refresh_romset_page(c);
        break;
    case id_archive_browse:
    case id_file_browse: {
        const bool archive = id == id_archive_browse;
        const std::string path = ops().select_file(
            window, archive ? "Select romset archive" : "Select romset file",
            archive ? filter_romset_archives : filter_romset_files, mode_save, style_plain);
        if (!path.empty()) {
            // The dialog only fills in the name. Loading and saving have buttons of their own and
            // read the field again.
            c.set_text(archive ? id_archive_name : id_file_name, path.c_str());
        }
        break;
    }
    case id_archive_load:
        if (romset_archive_load(c.text(id_archive_name, path_max).c_str(), 0) < 0) {
            ops().error_box("Cannot load romset archive!");
        }
        // Refreshed after a failure as well, so the page shows whatever state the load left
        // behind.
        romdlg_refresh_romset_page(c);
        break;
    case id_archive_save:
        if (romset_archive_save(c.text(id_archive_name, path_max).c_str()) < 0) {
            ops().error_box("Cannot save romset archive!");
        }
        break;
    case id_archive_apply: {
        const std::string entry = selected_entry(c);
        if (!entry.empty()) {
            romset_archive_activate(entry.c_str());
        }
        break;
    }
    case id_archive_new: {
        std::string name;
        // False ends the command with no entry created and the list left as it is.
        if (!ops().ask_string(window, new_config_template, new_config_edit, &name)) {
            break;
        }
        ops().romset_archive_item_create(name.c_str());
        romdlg_refresh_romset_page(c);
        break;
    }
    case id_archive_delete: {
        const std::string entry = selected_entry(c);
        if (!entry.empty()) {
            romset_archive_delete_entry(entry.c_str());
        }
        romdlg_refresh_romset_page(c);
        break;
    }
    case id_file_load:
        if (ops().romset_file_load(c.text(id_file_name, path_max).c_str()) < 0) {
            ops().error_box("Cannot load romset file!");
        }
        romdlg_refresh_romset_page(c);
        break;
    case id_file_save:
        if (ops().romset_file_save(c.text(id_file_name, path_max).c_str()) < 0) {
            ops().error_box("Cannot save romset file!");
        }
        break;
    case id_select_computer:
    case id_select_drive: {
        // The group number picks both the template given to romdlg_sheet_open and the ROM rows of
        // the dialog.
        const int group = id == id_select_computer ? 0 : 1;
        ops().rom_select_dialog(window, state.select_templates[group], group);
        romdlg_refresh_romset_page(c);
        break;
    }
    default:
        break;
    }
}

void romset_page_deactivate(settingsdlg_controls &c)
{
    // The source and both names are stored when the page is left, whichever source is selected, so
    // the name of the other source is not lost.
    resource_set_value("RomsetSourceFile", c.checked(id_romset_file) ? 1 : 0);
    resource_set_value("RomsetArchiveName", c.text(id_archive_name, path_max).c_str());
    resource_set_value("RomsetFileName", c.text(id_file_name, path_max).c_str());
}

template <typename F>
void for_each_rom(int group, F f)
{
    // The table ends at a row without a label. Before romdlg_sheet_open and after
    // romdlg_sheet_close there is no table, and f is not called.
    for (const c64ui_rom *r = state.roms; r != nullptr && r->label != nullptr; ++r) {
        if (r->group == group) {
            f(*r);
        }
    }
}

void rom_page_init(settingsdlg_controls &c, int group)
{
    for_each_rom(group, [&](const c64ui_rom &r) {
        c.set_text(r.edit, get_string(r.key).c_str());
        enable_for_key(c, r.edit, true, r.key);
        enable_for_key(c, r.browse, true, r.key);
    });
}

void rom_page_command(settingsdlg_controls &c, int group, int id, void *window)
{
    for_each_rom(group, [&](const c64ui_rom &r) {
        // This return leaves only the lambda; the walk goes on with the next row.
        if (r.browse != id) {
            return;
        }
        const std::string title = str_format("Load %s ROM image", r.label);
        const std::string path =
            ops().select_file(window, title.c_str(), filter_all, mode_open, style_plain);
        if (!path.empty()) {
            c.set_text(r.edit, path.c_str());
        }
    });
}

void rom_page_deactivate(settingsdlg_controls &c, int group)
{
    for_each_rom(group, [&](const c64ui_rom &r) {
        // Passes the text of each field to its key when the page is left, even if the user did not
        // change it.
        if (known(r.key)) {
            resource_set_value(r.key, c.text(r.edit, path_max).c_str());
        }
    });
}

}  // namespace

// -1 until periphdlg_pages has tested for the user port printer, then 0 or 1.
int periphdlg_userport_printer_flag = -1;
// The text shared by the printer pages, owned by the open sheet and null while none is open.
char *periphdlg_text_device_names[3] = {};

const videodlg_chip_row videodlg_chip_rows[videodlg_chip_row_count] = {
    {vicii_palette_names, "VICIIPaletteFile", "VICIIExternalPalette", 0, "VICII Palette"},
};

void settingsdlg_set_ops(const settingsdlg_ops *o) { state.ops = o; }

void settingsdlg_reset()
{
    // The sheets are closed first, which frees the shared name buffers. The ops pointer is carried
    // over, so the host need not register again after a reset.
    periphdlg_sheet_close();
    romdlg_sheet_close();
    const settingsdlg_ops *kept = state.ops;
    state = {};
    state.ops = kept;
    periphdlg_userport_printer_flag = -1;
}

void settingsdlg_page_init(settingsdlg_controls &c, const settingsdlg_page &page)
{
    switch (page.kind) {
    case settingsdlg_page_kind::device:
        periphdlg_device_page_init(c, page.param);
        break;
    case settingsdlg_page_kind::printer:
        periphdlg_printer_page_init(c, page.param);
        break;
    case settingsdlg_page_kind::true_drive:
        drivedlg_page_init(c, page.param);
        break;
    case settingsdlg_page_kind::palette:
        videodlg_palette_page_init(c, page.param);
        break;
    case settingsdlg_page_kind::palette_only:
        palette_only_init(c, page.param, page_row(page.param));
        break;
    case settingsdlg_page_kind::colors:
        show_number(c, id_saturation, "ColorSaturation");
        show_number(c, id_contrast, "ColorContrast");
        show_number(c, id_brightness, "ColorBrightness");
        break;
    case settingsdlg_page_kind::romset:
        romset_page_init(c);
        break;
    case settingsdlg_page_kind::rom_computer:
    case settingsdlg_page_kind::rom_drive:
        rom_page_init(c, page.kind == settingsdlg_page_kind::rom_computer ? 0 : 1);
        break;
    case settingsdlg_page_kind::fullscreen:
        break;
    }
}

void settingsdlg_page_command(settingsdlg_controls &c, const settingsdlg_page &page, int id,
                              int code, void *window)
{
    switch (page.kind) {
    case settingsdlg_page_kind::device:
        // Only clicks count on this page; notices about edited text or a changed selection are
        // ignored. The printer and palette pages need those, so they receive the code and test it
        // themselves.
        if (code == settingsdlg_clicked) {
            device_page_command(c, page.param, id, window);
        }
        break;
    case settingsdlg_page_kind::printer:
        printer_page_command(c, page.param, id, code);
        break;
    case settingsdlg_page_kind::true_drive:
        if (code == settingsdlg_clicked) {
            drive_page_command(c, page.param, id);
        }
        break;
    case settingsdlg_page_kind::palette:
        palette_command(c, palette_of(page.param), id, code, window, true);
        break;
    case settingsdlg_page_kind::palette_only:
        palette_command(c, palette_of(page.param), id, code, window, false);
        break;
    case settingsdlg_page_kind::romset:
        if (code == settingsdlg_clicked) {
            romset_page_command(c, id, window);
        }
        break;
    case settingsdlg_page_kind::rom_computer:
    case settingsdlg_page_kind::rom_drive:
        if (code == settingsdlg_clicked) {
            rom_page_command(c, page.kind == settingsdlg_page_kind::rom_computer ? 0 : 1, id,
                             window);
        }
        break;
    case settingsdlg_page_kind::colors:
    case settingsdlg_page_kind::fullscreen:
        break;
    }
}

void settingsdlg_page_activate(settingsdlg_controls &c, const settingsdlg_page &page)
{
    // Other kinds keep their text in their own controls and need no update when they come to the
    // front.
    if (page.kind == settingsdlg_page_kind::printer) {
        printer_page_activate(c);
    }
}

void settingsdlg_page_deactivate(settingsdlg_controls &c, const settingsdlg_page &page)
{
    switch (page.kind) {
    case settingsdlg_page_kind::printer:
        printer_page_deactivate(c);
        break;
    case settingsdlg_page_kind::romset:
        romset_page_deactivate(c);
        break;
    case settingsdlg_page_kind::rom_computer:
        rom_page_deactivate(c, 0);
        break;
    case settingsdlg_page_kind::rom_drive:
        rom_page_deactivate(c, 1);
        break;
    default:
        break;
    }
}

bool settingsdlg_page_apply(settingsdlg_controls &c, const settingsdlg_page &page)
{
    switch (page.kind) {
    case settingsdlg_page_kind::device:
        // False means the image could not be attached; together with a refused palette file it is
        // the only way an apply fails.
        return periphdlg_device_page_apply(c, page.param);
    case settingsdlg_page_kind::printer:
        printer_page_apply(c, page.param);
        return true;
    case settingsdlg_page_kind::colors:
        store_number(c, id_saturation, "ColorSaturation");
        store_number(c, id_contrast, "ColorContrast");
        store_number(c, id_brightness, "ColorBrightness");
        return true;
    case settingsdlg_page_kind::palette:
        return palette_page_apply(c, page.param, page_row(page.param));
    case settingsdlg_page_kind::palette_only:
        return store_palette_file(page_row(page.param), palette_of(page.param));
    // The remaining kinds stored their keys at the click or on deactivation, or have none.
    default:
        return true;
    }
}

std::vector<settingsdlg_page> periphdlg_pages()
{
    // The page is offered if the key exists and setting its present value again succeeds. The
    // answer is kept until settingsdlg_reset, so opening the sheet again does not run the setter.
    if (periphdlg_userport_printer_flag < 0) {
        periphdlg_userport_printer_flag =
            known("PrinterUserport") && resource_reapply("PrinterUserport") == 0 ? 1 : 0;
    }
    std::vector<settingsdlg_page> pages;
    if (periphdlg_userport_printer_flag != 0) {
        pages.push_back({"Printer Userport", 1500, settingsdlg_page_kind::printer, 0});
    }
    for (int printer = 4; printer <= 5; ++printer) {
        pages.push_back(
            {str_format("Printer %d", printer), 1500, settingsdlg_page_kind::printer, printer});
    }
    for (int unit = 8; unit <= 11; ++unit) {
        pages.push_back({str_format("Drive %d", unit), 1010, settingsdlg_page_kind::device, unit});
    }
    return pages;
}

void periphdlg_sheet_open()
{
    // Frees the buffers of a sheet that was opened and not closed, which would otherwise be lost.
    // The new ones are zeroed and so start as empty strings.
    periphdlg_sheet_close();
    for (char *&name : periphdlg_text_device_names) {
        name = static_cast<char *>(mem_alloc_zeroed(1, periphdlg_text_device_size));
    }
}

void periphdlg_sheet_close()
{
    // Makes the first printer page of the next sheet read the keys again.
    state.text_names_loaded = false;
    for (char *&name : periphdlg_text_device_names) {
        mem_free(name);
        name = nullptr;
    }
}

void periphdlg_device_page_init(settingsdlg_controls &c, int unit)
{
    const char *image = ops().image_name(unit);
    c.set_text(id_image_name, image != nullptr ? image : "");
    c.set_text(id_dir_name, get_string(unit_key("FSDevice%dDir", unit)).c_str());
    check_from_key(c, id_readonly, unit_key("AttachDevice%dReadonly", unit));
    check_from_key(c, id_read_p00, unit_key("FSDevice%dConvertP00", unit));
    check_from_key(c, id_write_p00, unit_key("FSDevice%dSaveP00", unit));
    check_from_key(c, id_hide_cbm, unit_key("FSDevice%dHideCBMFiles", unit));

    const bool device = get_int(unit_key("FileSystemDevice%d", unit)) != 0;
    // The key tells only whether the unit is served; an attached image tells disk from directory.
    // A nonzero key without an image shows as directory, and a key of 0 shows as None even with an
    // image attached.
    select_device_radio(c, !device ? id_none : image != nullptr ? id_disk_image : id_directory);
    enable_device_groups(c, unit);

    const std::string iec_key = unit_key("IECDevice%d", unit);
    if (iec_bus_available()) {
        check_from_key(c, id_iec_device, iec_key);
        enable_for_key(c, id_iec_device, true, iec_key);
    } else {
        // The hidden box is cleared too, because device_choice_available reads it and a stale tick
        // would free the device choice.
        c.set_check(id_iec_device, false);
        c.show(id_iec_device, false);
    }
    // Comes last, as it depends on the IEC box set just above and may replace the radio choice
    // with None.
    apply_device_access(c, unit, false);
}

bool periphdlg_device_page_apply(settingsdlg_controls &c, int unit)
{
    if (c.checked(id_disk_image)) {
        const std::string name = c.text(id_image_name, path_max);
        // Attaching comes first and ends the apply on failure, so none of the unit's keys has been
        // changed when the user returns to the page.
        if (ops().attach_disk(unit, name.c_str()) < 0) {
            ops().error_box("Cannot attach specified file");
            return false;
        }
    }
    // An image left attached would make the next init show the disk image button instead of the
    // directory.
    if (c.checked(id_directory) && ops().image_name(unit) != nullptr) {
        ops().detach_disk(unit);
    }
    if (iec_bus_available()) {
        put_int(unit_key("IECDevice%d", unit), c.checked(id_iec_device) ? 1 : 0);
    }
    // Disk image and directory both store 1; the key does not tell them apart.
    put_int(unit_key("FileSystemDevice%d", unit), c.checked(id_none) ? 0 : 1);
    put_int(unit_key("FSDevice%dConvertP00", unit), c.checked(id_read_p00) ? 1 : 0);
    put_int(unit_key("FSDevice%dSaveP00", unit), c.checked(id_write_p00) ? 1 : 0);
    put_int(unit_key("FSDevice%dHideCBMFiles", unit), c.checked(id_hide_cbm) ? 1 : 0);
    put_int(unit_key("AttachDevice%dReadonly", unit), c.checked(id_readonly) ? 1 : 0);
    put_string(unit_key("FSDevice%dDir", unit), c.text(id_dir_name, path_max));
    return true;
}

void periphdlg_printer_page_init(settingsdlg_controls &c, int printer)
{
    const std::string key = printer_key(printer);
    fill_list(c, id_printer_emulation, printer_emulations, known(key) ? get_int(key) : 0);
    fill_list(c, id_printer_driver, printer_drivers, key + "Driver");
    fill_list(c, id_printer_output, printer_outputs, key + "Output");
    fill_list(c, id_printer_text_device, printer_text_devices, get_int(key + "TextDevice"));
    if (printer_has_iec_box(printer)) {
        const std::string iec_key = unit_key("IECDevice%d", printer);
        check_from_key(c, id_printer_iec, iec_key);
        enable_for_key(c, id_printer_iec, true, iec_key);
    } else {
        c.set_check(id_printer_iec, false);
        c.show(id_printer_iec, false);
    }
    // The first printer page shown takes the keys; later ones keep what the
    // user typed on the others.
    if (!state.text_names_loaded) {
        state.text_names_loaded = true;
        for (int i = 0; i < 3; ++i) {
            // Text already in the buffer is left as it is for a key the machine lacks.
            if (periphdlg_text_device_names[i] != nullptr && known(text_device_keys[i])) {
                uistr_copy(periphdlg_text_device_names[i], get_string(text_device_keys[i]).c_str(),
                           periphdlg_text_device_size);
            }
        }
    }
    // Runs after the lists and the IEC box are set, because it reads the emulation selection and
    // the box.
    apply_printer_access(c, printer);
}

std::vector<settingsdlg_page> drivedlg_pages()
{
    std::vector<settingsdlg_page> pages;
    for (int unit = 8; unit <= 11; ++unit) {
        pages.push_back(
            {str_format("Drive %d", unit), 1020, settingsdlg_page_kind::true_drive, unit});
    }
    return pages;
}

void drivedlg_page_init(settingsdlg_controls &c, int unit)
{
    const std::string type_key = unit_key("Drive%dType", unit);
    // While the type cannot be chosen, the buttons are disabled and None is shown, but the stored
    // type is not touched.
    const bool available = drive_choice_available(unit) && known(type_key);
    const int type = get_int(type_key);
    int selected = 0;
    for (const choice &t : drive_types) {
        // None needs no support from the host. The host counts drives from 0, so unit 8 is passed
        // as 0 and unit 11 as 3.
        const bool usable = t.value == 0 || ops().drive_type_usable(t.value, unit - 8) != 0;
        c.enable(t.id, available && usable);
        // A type the unit cannot take shows as None, as the drive init will.
        if (available && usable && t.value == type) {
            selected = type;
        }
    }
    select_choice(c, drive_types, selected);
    select_choice(c, extend_policies, get_int(unit_key("Drive%dExtendImagePolicy", unit)));
    select_choice(c, idle_methods, get_int(unit_key("Drive%dIdleMethod", unit)));
    check_from_key(c, id_parallel_cable, unit_key("Drive%dParallelCable", unit));
    for (const choice &r : ram_boxes) {
        check_from_key(c, r.id, ram_key(unit, r.value));
    }
    // Uses the type shown, not the one stored, so a type the unit cannot take leaves the options
    // as they are for None.
    drivedlg_enable_for_type(c, unit, selected);
}

void drivedlg_enable_for_type(settingsdlg_controls &c, int unit, int type)
{
    // Each option needs both a type that supports it and a key the machine has. Controls are only
    // disabled here: their ticks and keys keep their values when the type changes.
    const bool extend = ops().drive_has_extend_policy(type) != 0;
    for (const choice &p : extend_policies) {
        enable_for_key(c, p.id, extend, unit_key("Drive%dExtendImagePolicy", unit));
    }
    const bool idle = ops().drive_has_idle_methods(type) != 0;
    for (const choice &m : idle_methods) {
        enable_for_key(c, m.id, idle, unit_key("Drive%dIdleMethod", unit));
    }
    enable_for_key(c, id_parallel_cable, ops().drive_has_parallel_cable(type) != 0,
                   unit_key("Drive%dParallelCable", unit));
    // The RAM boxes are offered for these two types alone; this is decided here and not asked of
    // the host.
    const bool ram = type == 1541 || type == 1542;
    for (const choice &r : ram_boxes) {
        enable_for_key(c, r.id, ram, ram_key(unit, r.value));
    }
}

std::vector<settingsdlg_page> videodlg_pages(int chip, int second_chip)
{
    std::vector<settingsdlg_page> pages;
    pages.push_back({"Fullscreen", 1320, settingsdlg_page_kind::fullscreen, 0});
    const videodlg_chip_row &row = chip_row(chip);
    // A chip with palette_only set gets one page for its palette file; the others get the full
    // palette page and the colors.
    if (row.palette_only == 0) {
        pages.push_back({row.title, 1409, settingsdlg_page_kind::palette, chip});
        pages.push_back({"Colors", 1400, settingsdlg_page_kind::colors, chip});
    } else {
        pages.push_back({row.title, 1421, settingsdlg_page_kind::palette_only, chip});
    }
    // A second chip number outside the table means there is no such page. This test is needed
    // because chip_row would turn the bad number into row 0.
    if (second_chip >= 0 && second_chip < videodlg_chip_row_count) {
        pages.push_back({chip_row(second_chip).title, 1421, settingsdlg_page_kind::palette_only,
                         second_chip + second_chip_page});
    }
    return pages;
}

void videodlg_palette_page_init(settingsdlg_controls &c, int chip)
{
    const videodlg_chip_row &row = page_row(chip);
    palette_state &p = palette_of(chip);
    // A choice that was never applied is dropped, so the page starts from the keys.
    p = {};
    show_number(c, id_gamma, "ColorGamma");
    show_number(c, id_pal_shade, "PALScanLineShade");
    show_number(c, id_pal_blur, "PALBlur");
    c.set_text(id_phase, "N/A");
    const char *const modes[] = {"Fast PAL", "PAL Emulation"};
    fill_list(c, id_pal_mode, modes, get_int("PALMode"));
    if (row.external_palette_key != nullptr && known(row.external_palette_key)) {
        // Read before the palette controls are enabled below, since they follow the flag.
        p.flag = get_int(row.external_palette_key) != 0 ? 1 : 0;
        c.set_check(id_external_palette, p.flag != 0);
    } else {
        // Without the key the flag stays 0, so the palette name and its browse button are disabled
        // as well.
        c.set_check(id_external_palette, false);
        c.enable(id_external_palette, false);
    }
    fill_palette_names(c, row, p);
    enable_for_key(c, id_palette_name, p.flag != 0, row.palette_file_key);
    enable_for_key(c, id_palette_browse, p.flag != 0, row.palette_file_key);
}

// The keys hold thousandths: 880 is shown as "0.880".
std::string videodlg_format_number(int value) { return str_format("%.3f", value / 1000.0); }

bool videodlg_parse_number(const char *text, int *value)
{
    float number = 0.0F;
    // Reading stops at the first character that is not part of the number, so "1.2x" gives 1.2. On
    // failure value is not written.
    if (text == nullptr || std::sscanf(text, "%f", &number) != 1) {
        return false;
    }
    // The half makes the cast round instead of cut: 0.7 as a float is slightly less, giving about
    // 699.99999, which would be stored as 699 but becomes 700. The range is tested before the
    // cast, because converting a double that does not fit an int is undefined.
    const double scaled = static_cast<double>(number) * 1000.0 + 0.5;
    // NaN fails both comparisons.
    if (!(scaled > static_cast<double>(INT_MIN) - 1.0 &&
          scaled < static_cast<double>(INT_MAX) + 1.0)) {
        return false;
    }
    *value = static_cast<int>(scaled);
    return true;
}

void viciidlg_init(settingsdlg_controls &c)
{
    // A box without a key on this machine is shown clear and disabled, and viciidlg_store skips
    // it.
    for (const key_box &b : vicii_boxes) {
        check_from_key(c, b.id, b.key);
        enable_for_key(c, b.id, true, b.key);
    }
}

void viciidlg_store(settingsdlg_controls &c)
{
    for (const key_box &b : vicii_boxes) {
        put_int(b.key, c.checked(b.id) ? 1 : 0);
    }
}

void romdlg_sheet_open(const c64ui_rom *roms, int computer_set, int drive_set)
{
    // Only the pointer is kept, so the table must stay valid until romdlg_sheet_close.
    state.roms = roms;
    state.select_templates[0] = computer_set;
    state.select_templates[1] = drive_set;
}

void romdlg_sheet_close()
{
    state.roms = nullptr;
    state.select_templates[0] = 0;
    state.select_templates[1] = 0;
}

std::vector<settingsdlg_page> romdlg_pages(int computer_page, int drive_page)
{
    return {
        {"Romset", 1920, settingsdlg_page_kind::romset, 0},
        {"Computer", computer_page, settingsdlg_page_kind::rom_computer, 0},
        {"Drive", drive_page, settingsdlg_page_kind::rom_drive, 1},
    };
}

void romdlg_refresh_romset_page(settingsdlg_controls &c)
{
    std::vector<std::string> names;
    for (int i = 0; i < romset_archive_count(); ++i) {
        // Entries without a name are left out, so the list can be shorter than the archive's
        // count.
        if (const char *name = romset_archive_entry_name(i)) {
            names.emplace_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    c.clear_items(id_archive_list);
    const std::string active = get_string("RomsetArchiveActive");
    // The active entry is selected, or the first one if none matches. An empty list has no
    // selection.
    int selected = names.empty() ? -1 : 0;
    for (size_t i = 0; i < names.size(); ++i) {
        c.add_item(id_archive_list, names[i].c_str());
        if (names[i] == active) {
            selected = static_cast<int>(i);
        }
    }
    c.select(id_archive_list, selected);
    // The text describes the source chosen on the page, which need not be the one stored in the
    // key yet. The two name fields are not refreshed, so a name the user typed is kept.
    const std::string text =
        c.checked(id_romset_archive) ? romset_archive_to_text() : ops().romset_file_list();
    c.set_text(id_romset_text, textdlg_crlf(text.c_str()).c_str());
}

void romdlg_select_init(settingsdlg_controls &c, int group)
{
    for_each_rom(group, [&](const c64ui_rom &r) {
        // The box belongs to a key of its own, named "Romset" followed by the key of the ROM;
        // romdlg_select_store builds the same name.
        const std::string key = str_format("Romset%s", r.key);
        check_from_key(c, r.check_box, key);
        enable_for_key(c, r.check_box, true, key);
    });
}

void romdlg_select_store(settingsdlg_controls &c, int group)
{
    for_each_rom(group, [&](const c64ui_rom &r) {
        put_int(str_format("Romset%s", r.key), c.checked(r.check_box) ? 1 : 0);
    });
}
