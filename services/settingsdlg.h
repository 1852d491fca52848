// The settings sheets of devices, drives, video and ROMs without the window
// system: which controls a page enables, what it shows and what it writes to
// the keys, and when. A page works on its controls through settingsdlg_controls
// (the Windows dialogs pass their page window, the tests a fake) and reaches
// the machine through settingsdlg_ops.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The controls of one page or dialog window, by number.
struct settingsdlg_controls {
    virtual ~settingsdlg_controls() = default;
    virtual void set_check(int id, bool on) = 0;
    virtual bool checked(int id) = 0;
    virtual void enable(int id, bool on) = 0;
    virtual void show(int id, bool on) = 0;
    virtual void set_text(int id, const char *text) = 0;
    // At most `max` characters of the control's text.
    virtual std::string text(int id, size_t max) = 0;
    virtual void clear_items(int id) = 0;
    virtual void add_item(int id, const char *text) = 0;
    virtual void select(int id, int index) = 0;
    virtual int selection(int id) = 0;  // -1 for none
    virtual std::string item_text(int id, int index) = 0;
};

// What the pages call outside the keys; the host fills it in.
struct settingsdlg_ops {
    const char *(*image_name)(int unit);  // NULL: nothing attached
    int (*attach_disk)(int unit, const char *name);
    void (*detach_disk)(int unit);
    int (*autostart)(const char *name);  // program "*", entry 0, run
    int (*available_busses)();           // bit 0: the IEC bus
    int (*printer_formfeed)(int printer);
    int (*drive_type_usable)(int type, int unit_index);
    int (*drive_has_extend_policy)(int type);
    int (*drive_has_idle_methods)(int type);
    int (*drive_has_parallel_cable)(int type);
    int (*romset_file_load)(const char *name);
    int (*romset_file_save)(const char *name);
    std::string (*romset_file_list)();
    int (*romset_archive_item_create)(const char *name);
    void (*error_box)(const char *text);
    // The dialogs a page opens: "" when the user cancels.
    std::string (*select_file)(void *window, const char *title, unsigned int mask, int mode,
                               int style);
    std::string (*browse_folder)(void *window, const char *title);
    // The string dialog of the template and edit; false when cancelled.
    bool (*ask_string)(void *window, int template_id, int edit_id, std::string *text);
    // The ROM sheet's selection dialog of the template for the group, modal.
    void (*rom_select_dialog)(void *window, int template_id, int group);
};
void settingsdlg_set_ops(const settingsdlg_ops *ops);
// Forgets the open sheets' state and whether the user-port printer exists.
void settingsdlg_reset();

// One page of a sheet: its title, template and the unit, printer or row it
// is built for; `kind` picks the page's handlers.
enum class settingsdlg_page_kind {
    device,
    printer,
    true_drive,
    fullscreen,
    palette,
    palette_only,
    colors,
    romset,
    rom_computer,
    rom_drive,
};
struct settingsdlg_page {
    std::string title;
    int template_id;
    settingsdlg_page_kind kind;
    int param;
};

// The handlers the window layer calls: at init, on a control's command (its
// number and notification code), when the page becomes and stops being the
// shown page, and on the sheet's apply (false: the page refuses, the sheet
// stays open on it). `window` is passed on to the dialogs the page opens.
void settingsdlg_page_init(settingsdlg_controls &c, const settingsdlg_page &page);
void settingsdlg_page_command(settingsdlg_controls &c, const settingsdlg_page &page, int id,
                              int code, void *window);
void settingsdlg_page_activate(settingsdlg_controls &c, const settingsdlg_page &page);
void settingsdlg_page_deactivate(settingsdlg_controls &c, const settingsdlg_page &page);
bool settingsdlg_page_apply(settingsdlg_controls &c, const settingsdlg_page &page);

// Notification codes of the combo boxes and buttons the pages tell apart.
constexpr int settingsdlg_clicked = 0;
constexpr int settingsdlg_selection_changed = 1;
constexpr int settingsdlg_edit_changed = 5;

// Peripheral settings: the user-port printer page (when the machine has
// "PrinterUserport", tested once per process), printers 4 and 5, units 8
// to 11. Opening the sheet allocates the printers' three shared file names,
// closing frees them.
extern int periphdlg_userport_printer_flag;  // -1 until tested
std::vector<settingsdlg_page> periphdlg_pages();
void periphdlg_sheet_open();
void periphdlg_sheet_close();
extern char *periphdlg_text_device_names[3];
constexpr size_t periphdlg_text_device_size = 260;

void periphdlg_device_page_init(settingsdlg_controls &c, int unit);
bool periphdlg_device_page_apply(settingsdlg_controls &c, int unit);
// Printer 0 is the user-port printer.
void periphdlg_printer_page_init(settingsdlg_controls &c, int printer);

// Drive settings: one true-drive page per unit 8 to 11.
std::vector<settingsdlg_page> drivedlg_pages();
void drivedlg_page_init(settingsdlg_controls &c, int unit);
void drivedlg_enable_for_type(settingsdlg_controls &c, int unit, int type);

// A row of the video chips the video sheet is built for.
struct videodlg_chip_row {
    const char *const *palette_names;  // NULL-ended
    const char *palette_file_key;
    const char *external_palette_key;  // NULL: none
    int palette_only;
    const char *title;
};
extern const videodlg_chip_row videodlg_chip_rows[];
constexpr int videodlg_chip_row_count = 1;
std::vector<settingsdlg_page> videodlg_pages(int chip, int second_chip);
void videodlg_palette_page_init(settingsdlg_controls &c, int chip);
// A key shown as "%.3f" of its value / 1000.
std::string videodlg_format_number(int value);
// A text read with "%f" as the integer part of value x 1000 + 0.5; false
// for a text that is no number or a result that does not fit an int.
bool videodlg_parse_number(const char *text, int *value);

// The VIC-II dialog: the three boxes at init, the keys stored on OK.
void viciidlg_init(settingsdlg_controls &c);
void viciidlg_store(settingsdlg_controls &c);

// One ROM of the ROM pages: the machine's list, ended by a row without label.
struct c64ui_rom;
// The ROM sheet keeps the machine's list while it is open.
void romdlg_sheet_open(const c64ui_rom *roms, int computer_set, int drive_set);
void romdlg_sheet_close();
std::vector<settingsdlg_page> romdlg_pages(int computer_page, int drive_page);
void romdlg_refresh_romset_page(settingsdlg_controls &c);
// The selection dialogs of group 0 (computer) or 1 (drives).
void romdlg_select_init(settingsdlg_controls &c, int group);
void romdlg_select_store(settingsdlg_controls &c, int group);
