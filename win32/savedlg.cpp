// The save and load dialogs of snapshots, screenshots and recordings, flip
// lists and the console log: the system's save dialog with a panel of
// options that stay for the whole run.
#include <windows.h>

#include <commdlg.h>

#include <cstdio>
#include <string>

#include "c64/c64.h"
#include "core/lib.h"
#include "core/vsync.h"
#include "services/platform.h"
#include "services/savedlg.h"
#include "services/uidialogs.h"
#include "storage/fliplist.h"
#include "video/gfxoutput/gfxoutput.h"
#include "video/gfxoutput/screenshot.h"
#include "win32/canvas.h"
#include "win32/host.h"
#include "win32/resource.h"
#include "win32/statusbar.h"

namespace {

// These are the mode argument of filedlg_select_file: the snapshot and flip list loads pass 0, the
// flip list save passes 1. The other savers go through run_save_dialog instead.
constexpr int file_open = 0;
constexpr int file_save = 1;

// Dialog templates are looked up in this module. GetModuleHandleA(nullptr) is the running
// executable, used while the host reports no instance.
HINSTANCE resources() { return host_instance() ? host_instance() : GetModuleHandleA(nullptr); }

// The system's save dialog with one filter and the panel; the chosen name
// or "" when cancelled.
std::string run_save_dialog(HWND owner, const char *title, const char *filter, size_t buffer_size,
                            int panel, LPOFNHOOKPROC hook, bool resizable)
{
    // The dialog reads this buffer as well as writing it. A first character of zero means that no
    // file name is preset.
    std::string file(buffer_size, '\0');
    OPENFILENAMEA record = {};
    record.lStructSize = sizeof record;
    record.hwndOwner = owner;
    record.hInstance = resources();
    record.lpstrFilter = filter;
    record.nFilterIndex = 1;
    record.lpstrFile = file.data();
    record.nMaxFile = static_cast<DWORD>(buffer_size);
    record.lpstrTitle = title;
    // The hook and template flags make the dialog load the panel from hInstance as a child window
    // and send that child's messages to the hook. Once a hook or template is set, an
    // Explorer-style dialog can be resized only if OFN_ENABLESIZING asks for it.
    record.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOTESTFILECREATE | OFN_ENABLEHOOK |
                   OFN_ENABLETEMPLATE | (resizable ? OFN_ENABLESIZING : 0);
    record.lpfnHook = hook;
    record.lpTemplateName = MAKEINTRESOURCEA(panel);
    // GetSaveFileNameA does not return until the dialog is closed, so the speed measure is
    // restarted ahead of that pause.
    vsync_restart_speed_measure();
    // Zero means cancel, but also an error such as a name too long for buffer_size. Callers see ""
    // in both cases and stop without a message.
    if (!GetSaveFileNameA(&record)) {
        return "";
    }
    // Going through c_str() cuts the string at the first null. Returning the buffer itself would
    // give a string of buffer_size characters, with nulls between the name and whatever is
    // appended to it.
    return file.c_str();
}

// Fills the driver list when the panel is created and copies the choice back into the shared
// options on notifications. mediadlg_save reads it from there, since the panel's controls are gone
// once the dialog has returned.
UINT_PTR CALLBACK media_hook(HWND panel, UINT message, WPARAM, LPARAM)
{
    savedlg_options &options = savedlg_current();
    const HWND list = GetDlgItem(panel, IDC_MEDIADLG_DRIVER);
    if (message == WM_INITDIALOG) {
        int selected = 0;
        int index = 0;
        // The index counts drivers in enumeration order and later serves as the combo box
        // position, so the list must keep the order in which strings are added. With no match for
        // the stored name, the first driver is selected.
        for (graphics_output_driver *d = graphics_output_first_driver(); d != nullptr;
             d = graphics_output_next_driver(), ++index) {
            SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d->displayname));
            if (std::string(d->displayname) == options.driver_name) {
                selected = index;
            }
        }
        SendMessageA(list, CB_SETCURSEL, selected, 0);
        return TRUE;
    }
    // The notification code is not looked at: each one stores the current state. Pressing Save
    // sends CDN_FILEOK before the dialog closes, so the options are up to date when
    // GetSaveFileNameA returns. Choices stored before a cancel stay too.
    if (message == WM_NOTIFY) {
        GetWindowTextA(list, options.driver_name, sizeof options.driver_name);
    }
    return FALSE;
}

// Same scheme as media_hook: check boxes are set from the shared options at creation and read back
// on each notification, so the next snapshot dialog starts with the last state.
UINT_PTR CALLBACK snapshot_hook(HWND panel, UINT message, WPARAM, LPARAM)
{
    savedlg_options &options = savedlg_current();
    if (message == WM_INITDIALOG) {
        CheckDlgButton(panel, IDC_SNAPDLG_DISKS, options.snapshot_disks ? BST_CHECKED : 0);
        CheckDlgButton(panel, IDC_SNAPDLG_ROMS, options.snapshot_roms ? BST_CHECKED : 0);
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        options.snapshot_disks = IsDlgButtonChecked(panel, IDC_SNAPDLG_DISKS) == BST_CHECKED;
        options.snapshot_roms = IsDlgButtonChecked(panel, IDC_SNAPDLG_ROMS) == BST_CHECKED;
    }
    return FALSE;
}

// Keeps the append choice in the shared options, where consoledlg_open_log picks it up after the
// dialog has closed.
UINT_PTR CALLBACK log_hook(HWND panel, UINT message, WPARAM, LPARAM)
{
    savedlg_options &options = savedlg_current();
    if (message == WM_INITDIALOG) {
        CheckDlgButton(panel, IDC_LOGDLG_APPEND, options.log_append ? BST_CHECKED : 0);
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        options.log_append = IsDlgButtonChecked(panel, IDC_LOGDLG_APPEND) == BST_CHECKED;
    }
    return FALSE;
}

// The filter texts of the dialogs: a description, a pattern, an empty end.
constexpr char media_filter[] = "Media files (*.bmp;*.png;*.wav;*.mp3;*.avi;*.mpg)\0"
                                "*.bmp;*.png;*.wav;*.mp3;*.avi;*.mpg\0";
// The written \0 at the end and the literal's own terminator together form the double null that
// ends a filter list.
constexpr char snapshot_filter[] = "TAVO snapshot files (*.tsf)\0*.tsf\0";
constexpr char log_filter[] = "TAVO console logging files (*.dbg)\0*.dbg\0";

}  // namespace

// Works as a toggle: while a recording runs, the call ends it, clears the status text and opens no
// dialog.
void mediadlg_save(HWND owner)
{
    if (screenshot_recording_active()) {
        screenshot_end_recording();
        ui_show_status_text("");
        return;
    }
    const std::string chosen = run_save_dialog(owner, "Save media image", media_filter, 1024,
                                               IDD_MEDIADLG, media_hook, false);
    if (chosen.empty()) {
        return;
    }
    // The options hold the display name shown in the combo box, so the record is looked up again
    // here. Its own name, not the display name, goes to screenshot_take, and its default extension
    // goes to savedlg_file_name.
    const graphics_output_driver *driver =
        graphics_output_find_driver(savedlg_current().driver_name);
    if (driver == nullptr) {
        ui_error_box("No driver selected or selected driver not supported");
        return;
    }
    const std::string name = savedlg_file_name(chosen.c_str(), driver->default_extension);
    if (screenshot_take(driver->name, name.c_str(), hostcanvas_find_window(owner, nullptr)) < 0) {
        ui_error_box("Cannot write screenshot file `%s'.", name.c_str());
    }
}

void snapdlg_save(HWND owner)
{
    const std::string chosen = run_save_dialog(owner, "Save snapshot image", snapshot_filter, 1024,
                                               IDD_SNAPDLG, snapshot_hook, true);
    if (chosen.empty()) {
        return;
    }
    const std::string name = savedlg_file_name(chosen.c_str(), "tsf");
    // Read after the dialog has returned, so these are the values snapshot_hook stored last.
    const savedlg_options &options = savedlg_current();
    if (c64_snapshot_write(name.c_str(), options.snapshot_roms, options.snapshot_disks, 0) < 0) {
        ui_error_box("Cannot write snapshot file `%s'.", name.c_str());
    }
}

// The name returned by filedlg_select_file belongs to this function and is released with mem_free
// whether or not the snapshot could be read. Null means nothing was chosen.
void snapdlg_load(HWND owner)
{
    vsync_restart_speed_measure();
    char *name = filedlg_select_file(owner, "Load snapshot image", 0x05, file_open, 5);
    if (name == nullptr) {
        return;
    }
    if (c64_snapshot_read(name, 0) < 0) {
        ui_error_box("Cannot read snapshot image");
    }
    mem_free(name);
}

void fliplistdlg_load(HWND owner)
{
    vsync_restart_speed_measure();
    char *name = filedlg_select_file(owner, "Load flip list file", 0x100, file_open, 0);
    if (name == nullptr) {
        return;
    }
    // Unlike the snapshot calls, which fail with a negative value, the flip list calls report
    // failure with any value other than 0.
    if (fliplist_load(-1, name, 0) != 0) {
        ui_error_box("Cannot read flip list file");
    }
    mem_free(name);
}

void fliplistdlg_save(HWND owner)
{
    vsync_restart_speed_measure();
    char *chosen = filedlg_select_file(owner, "Save flip list file", 0x100, file_save, 0);
    if (chosen == nullptr) {
        return;
    }
    // savedlg_file_name builds a separate string, so the chosen name can be released before the
    // list is written.
    const std::string name = savedlg_file_name(chosen, "tfp");
    mem_free(chosen);
    if (fliplist_save(-1, name.c_str()) != 0) {
        ui_error_box("Cannot write flip list file");
    }
}

// The caller owns the returned stream. Null stands for a cancelled dialog as well as a failed
// open; only the failed open shows a message.
FILE *consoledlg_open_log(HWND owner)
{
    const std::string chosen = run_save_dialog(owner, "Logging console output image", log_filter,
                                               261, IDD_LOGDLG, log_hook, true);
    if (chosen.empty()) {
        return nullptr;
    }
    std::string name;
    // The name is filled in by savedlg_open_log, so the error message can show the file that was
    // tried rather than the raw choice.
    FILE *log = savedlg_open_log(chosen.c_str(), savedlg_current().log_append, &name);
    if (log == nullptr) {
        ui_error_box("Cannot write log file `%s'.", name.c_str());
    }
    return log;
}
