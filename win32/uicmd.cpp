// The menu commands of the emulation windows: the Windows side of the
// command module. The dispatcher and the menu tables are window-system
// independent; this file gives them the windows, dialogs, traps and the
// machine's modules, and sets the check marks of a menu as it opens.
#include "win32/uicmd.h"

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "c64/c64.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/util.h"
#include "core/vsync.h"
#include "services/drive.h"
#include "services/joyswap.h"
#include "services/machine_control.h"
#include "services/menutables.h"
#include "services/monitor.h"
#include "services/platform.h"
#include "services/storage.h"
#include "services/uicommands.h"
#include "services/uidialogs.h"
#include "storage/attach.h"
#include "storage/fliplist.h"
#include "storage/printer/printer.h"
#include "storage/tape/datasette.h"
#include "storage/tape/tape.h"
#include "win32/fullscreen.h"
#include "win32/host.h"
#include "win32/ui.h"

namespace {

// Last argument of the autostart_autodetect call in windows_ops.
constexpr int autostart_run = 1;

// The dispatcher carries windows as void pointers so that it needs no Windows types. Each pointer
// handed to a callback here must therefore have started as an HWND, as the one from
// ui_dispatch_command does.
HWND as_window(void *window) { return static_cast<HWND>(window); }

// The program's own long texts behind the Help menu.
constexpr char contributors_text[] = "TAVO is written and maintained by the TAVO contributors.\n"
                                     "Every change names its author in the project's history.";
// The adjacent literals join into one string; a single \n breaks a line at a fixed place and \n\n
// leaves an empty line between paragraphs.
constexpr char license_text[] =
    "This program is free software; you can redistribute it and/or modify\n"
    "it under the terms of the GNU General Public License as published by\n"
    "the Free Software Foundation; either version 2 of the License, or\n"
    "(at your option) any later version.\n\n"
    "This program is distributed in the hope that it will be useful,\n"
    "but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
    "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the\n"
    "GNU General Public License for more details.\n\n"
    "You should have received a copy of the GNU General Public License\n"
    "along with this program; if not, write to the Free Software\n"
    "Foundation, Inc., 51 Franklin Street, Fifth Floor, Boston,\n"
    "MA 02110-1301, USA.";
constexpr char warranty_text[] =
    "NO WARRANTY\n\n"
    "BECAUSE THE PROGRAM IS LICENSED FREE OF CHARGE, THERE IS NO WARRANTY\n"
    "FOR THE PROGRAM, TO THE EXTENT PERMITTED BY APPLICABLE LAW.  EXCEPT WHEN\n"
    "OTHERWISE STATED IN WRITING THE COPYRIGHT HOLDERS AND/OR OTHER PARTIES\n"
    "PROVIDE THE PROGRAM \"AS IS\" WITHOUT WARRANTY OF ANY KIND, EITHER EXPRESSED\n"
    "OR IMPLIED, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF\n"
    "MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE.  THE ENTIRE RISK AS\n"
    "TO THE QUALITY AND PERFORMANCE OF THE PROGRAM IS WITH YOU.  SHOULD THE\n"
    "PROGRAM PROVE DEFECTIVE, YOU ASSUME THE COST OF ALL NECESSARY SERVICING,\n"
    "REPAIR OR CORRECTION.\n\n"
    "IN NO EVENT UNLESS REQUIRED BY APPLICABLE LAW OR AGREED TO IN WRITING\n"
    "WILL ANY COPYRIGHT HOLDER, OR ANY OTHER PARTY WHO MAY MODIFY AND/OR\n"
    "REDISTRIBUTE THE PROGRAM AS PERMITTED ABOVE, BE LIABLE TO YOU FOR DAMAGES,\n"
    "INCLUDING ANY GENERAL, SPECIAL, INCIDENTAL OR CONSEQUENTIAL DAMAGES ARISING\n"
    "OUT OF THE USE OR INABILITY TO USE THE PROGRAM (INCLUDING BUT NOT LIMITED\n"
    "TO LOSS OF DATA OR DATA BEING RENDERED INACCURATE OR LOSSES SUSTAINED BY\n"
    "YOU OR THIRD PARTIES OR A FAILURE OF THE PROGRAM TO OPERATE WITH ANY OTHER\n"
    "PROGRAMS), EVEN IF SUCH HOLDER OR OTHER PARTY HAS BEEN ADVISED OF THE\n"
    "POSSIBILITY OF SUCH DAMAGES.";

// Maps a dialog value of the dispatcher to the Windows code that shows it. The switch has no
// default, so a value without a case here opens nothing and reports nothing.
void open_dialog(ui_dialog dialog, void *window)
{
    const HWND owner = as_window(window);
    switch (dialog) {
    case ui_dialog::about:
        // DialogBoxParamA returns only after the box is closed, so the begin and end calls bracket
        // its whole lifetime. Both need the same owner, and a return between them would leave the
        // bracket open.
        fullscreen_dialog_begin(owner);
        DialogBoxParamA(host_instance(), MAKEINTRESOURCEA(IDD_ABOUT), owner, ui_about_dialog_proc,
                        0);
        fullscreen_dialog_end(owner);
        break;
    case ui_dialog::snapshot_load:
        // Both snapshot cases pass nullptr where the other cases pass the owner, so the window
        // argument has no effect on them.
        snapdlg_load(nullptr);
        break;
    case ui_dialog::snapshot_save:
        snapdlg_save(nullptr);
        break;
    case ui_dialog::media_file:
        mediadlg_save(owner);
        break;
    case ui_dialog::peripheral:
        periphdlg_open(owner);
        break;
    case ui_dialog::custom_speed:
        speeddlg_run(owner);
        break;
    case ui_dialog::joystick:
        joydlg_open(owner);
        break;
    case ui_dialog::sound:
        sounddlg_open(owner);
        break;
    case ui_dialog::datasette:
        datasettedlg_open(owner);
        break;
    case ui_dialog::ram:
        ramdlg_open(owner);
        break;
    case ui_dialog::fliplist_load:
        fliplistdlg_load(owner);
        break;
    case ui_dialog::fliplist_save:
        fliplistdlg_save(owner);
        break;
    case ui_dialog::contributors:
        textdlg_show(owner, "TAVO contributors", "Who made what?", contributors_text);
        break;
    case ui_dialog::license:
        textdlg_show(owner, "License", "TAVO license (GNU General Public License)", license_text);
        break;
    case ui_dialog::warranty:
        textdlg_show(owner, "No warranty!", "TAVO is distributed WITHOUT ANY WARRANTY!",
                     warranty_text);
        break;
    case ui_dialog::options:
        textdlg_show_options(owner);
        break;
    }
}

// Asks for a file name and returns it as a string. The callback has no separate failure result: an
// empty string means that no name came back, and callers must test for it before using the file.
std::string select_file(void *window, const char *title, unsigned int mask, int mode, int style,
                        int *index)
{
    // A caller that passes an index pointer gets the selector which takes one; with a null index
    // the plain selector runs, so the null is never handed on.
    char *name = index ? filedlg_select(as_window(window), title, mask, mode, style, index)
                       : filedlg_select_file(as_window(window), title, mask, mode, style);
    std::string file = name ? name : "";
    // The selector's buffer belongs to this function and is released with free, after its text has
    // been copied into the string. A null name needs no check, as free ignores it.
    std::free(name);
    return file;
}

void set_titles_state(const char *state) { ui_set_all_titles(state); }

// The help index below the program's folder, opened by the shell.
void open_help()
{
    const std::string folder = host_boot_path() + "\\DOC";
    const std::string page = folder + "\\tavo_toc.html";
    ShellExecuteA(nullptr, "open", page.c_str(), nullptr, folder.c_str(), SW_HIDE);
}

// The trap bodies: the CPU calls them between two instructions.
void trap_load_snapshot(uint16_t, void *window) { ui_trap_load_snapshot(window); }
void trap_save_snapshot(uint16_t, void *window) { ui_trap_save_snapshot(window); }
// Adapters to the trap signature of address and data. The quick snapshot traps take no window, so
// both arguments are dropped.
void trap_quicksnap_save(uint16_t, void *) { ui_trap_quicksnap_save(); }
void trap_quicksnap_load(uint16_t, void *) { ui_trap_quicksnap_load(); }

// Only queues the work; the handler runs later, from the CPU. For the two snapshot dialogs the
// window travels as the trap's data and returns as the handler's second argument.
void queue_trap(ui_trap trap, void *window)
{
    switch (trap) {
    case ui_trap::pause_loop:
        // ui_pause_loop already has the trap signature, so it is queued directly without an
        // adapter.
        interrupt_queue_trap(ui_pause_loop, nullptr);
        break;
    case ui_trap::load_snapshot:
        interrupt_queue_trap(trap_load_snapshot, window);
        break;
    case ui_trap::save_snapshot:
        interrupt_queue_trap(trap_save_snapshot, window);
        break;
    case ui_trap::quicksnap_save:
        interrupt_queue_trap(trap_quicksnap_save, nullptr);
        break;
    case ui_trap::quicksnap_load:
        interrupt_queue_trap(trap_quicksnap_load, nullptr);
        break;
    }
}

// The result ends in a backslash so that a file name can be appended directly: a boot path of
// C:\TAVO gives C:\TAVO\C64\.
std::string quicksnap_folder() { return host_boot_path() + "\\C64\\"; }

// Returns bare file names without the folder, in the order the file system reports them; nothing
// is sorted here.
std::vector<std::string> quicksnap_list()
{
    std::vector<std::string> names;
    // The question mark stands for a single character: quicksnap3.tsf matches, quicksnap10.tsf
    // does not.
    const std::string pattern = quicksnap_folder() + "quicksnap?.tsf";
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    // FindFirstFileA signals failure with INVALID_HANDLE_VALUE, not with NULL. A missing folder
    // and a folder without matches both end here with an empty list, and there is no handle to
    // close.
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    // FindFirstFileA has already filled in the first match, so the body must run before
    // FindNextFileA overwrites it; testing first would lose that file.
    do {
        names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// The entries are matched to the members of ui_command_ops by position alone, so their order must
// follow its declaration. Neighbours such as the fullscreen begin and end callbacks have the same
// signature, and swapping them would still compile. Message texts go through "%s" so that a
// percent sign in them is printed rather than read as a format. WM_CLOSE is posted, not sent, so
// the window procedure is not entered from inside the callback.
const ui_command_ops windows_ops = {
    [](void *window) { PostMessageA(as_window(window), WM_CLOSE, 0, 0); },
    open_dialog,
    [](void *window) { fullscreen_dialog_begin(as_window(window)); },
    [](void *window) { fullscreen_dialog_end(as_window(window)); },
    select_file,
    [](const char *text) { ui_error_box("%s", text); },
    [](const char *text) { ui_info_box("%s", text); },
    set_titles_state,
    [](void *window) { fullscreen_toggle(as_window(window)); },
    open_help,
    ui_is_paused,
    ui_set_paused,
    queue_trap,
    vsync_restart_speed_measure,
    machine_request_reset,
    [](int drive_index) { drivecpu_request_reset(drive_index); },
    mon_request_entry,
    [](int printer) { printer_send_formfeed(printer); },
    ui_event_command_run,
    joydlg_swap,
    [](const char *file, int index) {
        return autostart_autodetect(file, nullptr, index, autostart_run);
    },
    tape_attach_image,
    [](int unit) { tape_detach_image_by_user(unit); },
    datasette_command,
    attach_disk,
    attach_detach_disk,
    [](int) { fliplist_add_current(); },
    [](int unit) { fliplist_remove(unit, nullptr); },
    [](int unit, int forward) { fliplist_attach_next(unit, forward); },
    [] { return resource_save_file(nullptr); },
    [] { return resource_load_file(nullptr); },
    [] { resource_set_factory_defaults(); },
    [] { fliplist_save(-1, host_fliplist_path().c_str()); },
    [](const char *name) { return resource_toggle(name, nullptr); },
    [](const char *name, int value) { return resource_set_value(name, value); },
    quicksnap_list,
    quicksnap_folder,
    {fs_unlink, fs_rename},
    [](const char *path) { return c64_snapshot_write(path, 0, 0, 0); },
    [](const char *path) { return c64_snapshot_read(path, 0); },
};

// Turns the resource module's result into the success flag that menu_check_marks works with: a
// negative result means the value could not be read, zero or more means it was.
bool read_key(const char *name, int *value) { return resource_get_value(name, value) >= 0; }

}  // namespace

// Runs one menu command for the window. The whole wparam is passed on as the command number,
// without masking its high word.
void ui_dispatch_command(WPARAM wparam, LPARAM, HWND window)
{
    // The operations must be in place before the command runs, since it reaches the Windows side
    // through them. Installing them on every call is cheap: it hands over the address of a table
    // that lives as long as the program.
    ui_set_command_ops(&windows_ops);
    ui_run_command(static_cast<int>(wparam), window);
}

// Recomputes the marks from the current resource values and pause state each time, so no copy of
// the menu's state has to be kept in step with changes made elsewhere.
void ui_update_check_marks(HWND window)
{
    const HMENU menu = GetMenu(window);
    for (const menu_check_mark &mark :
         menu_check_marks(menu_installed_tables(), read_key, ui_is_paused() != 0)) {
        // MF_BYCOMMAND looks the item up by its identifier, in submenus too, so the position of an
        // item does not matter. The unchecked state is written as well; otherwise a mark set at an
        // earlier opening would stay after its setting was turned off.
        CheckMenuItem(menu, static_cast<UINT>(mark.command),
                      MF_BYCOMMAND | (mark.checked ? MF_CHECKED : MF_UNCHECKED));
    }
}
