// The property sheets of peripheral, drive, video and ROM settings and the
// VIC-II dialog: Win32 windows around the pages of services/settingsdlg.
#include <windows.h>

#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "c64/c64iec.h"
#include "c64/c64rom.h"
#include "core/lib.h"
#include "drive/drivesettings.h"
#include "services/c64menus.h"
#include "services/platform.h"
#include "services/settingsdlg.h"
#include "services/uidialogs.h"
#include "storage/attach.h"
#include "storage/printer/printer.h"
#include "win32/fullscreen.h"
#include "win32/host.h"
#include "win32/uidlg.h"

namespace {

// Module for the page and dialog templates: the host's instance, or the running executable if the
// host has none.
HINSTANCE resources() { return host_instance() ? host_instance() : GetModuleHandleA(nullptr); }

// The controls of a page or dialog window; every list is a combo box.
class window_controls : public settingsdlg_controls {
public:
    // Holds only the window handle and keeps no state of its own. The procedures below therefore
    // build a fresh object for a message instead of storing one.
    explicit window_controls(HWND window) : window_(window) {}
    void set_check(int id, bool on) override
    {
        CheckDlgButton(window_, id, on ? BST_CHECKED : BST_UNCHECKED);
    }
    // Only BST_CHECKED counts; an indeterminate three-state box or a missing control reads as off.
    bool checked(int id) override { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }
    void enable(int id, bool on) override { EnableWindow(GetDlgItem(window_, id), on); }
    void show(int id, bool on) override
    {
        ShowWindow(GetDlgItem(window_, id), on ? SW_SHOW : SW_HIDE);
    }
    void set_text(int id, const char *text) override { SetDlgItemTextA(window_, id, text); }
    // max counts characters without the terminator, while GetDlgItemTextA takes a size that
    // includes it. For max 255 the buffer has 256 bytes and up to 255 characters come back; longer
    // text is cut. An empty or missing control gives "".
    std::string text(int id, size_t max) override
    {
        std::string buffer(max + 1, '\0');
        GetDlgItemTextA(window_, id, buffer.data(), static_cast<int>(buffer.size()));
        return buffer.c_str();
    }
    // Emptying a combo box also drops its selection, so select() has to come after the list is
    // filled again.
    void clear_items(int id) override { SendDlgItemMessageA(window_, id, CB_RESETCONTENT, 0, 0); }
    void add_item(int id, const char *text) override
    {
        SendDlgItemMessageA(window_, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // An index of -1 clears the selection, which matches the -1 that selection() returns for none.
    void select(int id, int index) override
    {
        SendDlgItemMessageA(window_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    int selection(int id) override
    {
        const LRESULT index = SendDlgItemMessageA(window_, id, CB_GETCURSEL, 0, 0);
        return index == CB_ERR ? -1 : static_cast<int>(index);
    }
    // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes, hence the extra byte. An
    // index outside the list, including -1 from selection(), yields CB_ERR and so "".
    std::string item_text(int id, int index) override
    {
        const LRESULT length = SendDlgItemMessageA(window_, id, CB_GETLBTEXTLEN, index, 0);
        if (length == CB_ERR) {
            return "";
        }
        std::string buffer(static_cast<size_t>(length) + 1, '\0');
        SendDlgItemMessageA(window_, id, CB_GETLBTEXT, index,
                            reinterpret_cast<LPARAM>(buffer.data()));
        return buffer.c_str();
    }

private:
    HWND window_;
};

// Turns the allocated C string into a std::string and releases it, so code behind the ops table
// has nothing to free. A cancelled dialog gives "".
std::string select_file(void *window, const char *title, unsigned int mask, int mode, int style)
{
    char *name = filedlg_select_file(static_cast<HWND>(window), title, mask, mode, style);
    std::string file = name != nullptr ? name : "";
    mem_free(name);
    return file;
}

// path serves twice: the shell first writes the folder's display name into it, then
// SHGetPathFromIDListA replaces that with the full path. Both need room for MAX_PATH characters.
std::string browse_folder(void *window, const char *title)
{
    char path[MAX_PATH] = "";
    BROWSEINFOA info = {};
    info.hwndOwner = static_cast<HWND>(window);
    info.pszDisplayName = path;
    info.lpszTitle = title;
    // Only file system folders can be accepted, since virtual ones have no path to return.
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    if (chosen == nullptr) {
        return "";
    }
    const bool found = SHGetPathFromIDListA(chosen, path) != FALSE;
    // The item list was allocated by the shell and belongs to the caller. It is freed after the
    // path has been taken from it, on success and failure alike.
    ILFree(chosen);
    return found ? path : "";
}

// Runs the string dialog with an empty start text. The target string is written only when the user
// accepted, so after a cancel it still holds its previous value.
bool ask_string(void *window, int template_id, int edit_id, std::string *text)
{
    strdlg_request request = {static_cast<HWND>(window), template_id, edit_id, "", 0};
    strdlg_run(&request);
    if (request.accepted == 0) {
        return false;
    }
    *text = request.text;
    return true;
}

// The group travels as the dialog's creation parameter; romdlg_select_proc gets it with
// WM_INITDIALOG and keeps it with the window.
void rom_select_dialog(void *window, int template_id, int group)
{
    DialogBoxParamA(resources(), MAKEINTRESOURCEA(template_id), static_cast<HWND>(window),
                    romdlg_select_proc, group);
}

// The settings pages reach the rest of the program through this table. It is filled by position,
// so entries must stay in the order in which settingsdlg_ops declares them. The lambdas capture
// nothing and thus convert to plain function pointers; they adapt argument types or supply fixed
// arguments. The error entry passes its text through "%s", so a percent sign in it is not taken as
// a format.
const settingsdlg_ops window_ops = {
    [](int unit) { return attach_get_image_name(static_cast<unsigned int>(unit)); },
    attach_disk,
    attach_detach_disk,
    [](const char *name) { return autostart_autodetect(name, "*", 0, 0); },
    iec_available_busses,
    printer_send_formfeed,
    drive_type_is_usable,
    drive_type_has_extend_policy,
    drive_type_has_idle_methods,
    drive_type_has_parallel_cable,
    c64_romset_file_load,
    c64_romset_file_save,
    c64_romset_file_list,
    c64_romset_archive_item_create,
    [](const char *text) { ui_error_box("%s", text); },
    select_file,
    browse_folder,
    ask_string,
    rom_select_dialog,
};

// Every page of these sheets: the page record comes with WM_INITDIALOG and
// stays with the window.
INT_PTR CALLBACK page_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG) {
        // For a property page, lParam of WM_INITDIALOG points to the PROPSHEETPAGEA, whose own
        // lParam is the settingsdlg_page address set in run_sheet. Other messages don't carry it,
        // hence the copy in the window's user data.
        const LPARAM page = reinterpret_cast<const PROPSHEETPAGEA *>(lparam)->lParam;
        SetWindowLongPtrA(window, GWLP_USERDATA, page);
        uidlg_adjust_dialog(window);
        window_controls controls(window);
        settingsdlg_page_init(controls, *reinterpret_cast<const settingsdlg_page *>(page));
        return TRUE;
    }
    const auto *page =
        reinterpret_cast<const settingsdlg_page *>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Windows sends some messages, WM_SETFONT for one, before WM_INITDIALOG. The user data is
    // still 0 then, and the default handling takes over.
    if (page == nullptr) {
        return FALSE;
    }
    window_controls controls(window);
    switch (message) {
    case WM_COMMAND:
        settingsdlg_page_command(controls, *page, LOWORD(wparam), HIWORD(wparam), window);
        return TRUE;
    case WM_NOTIFY:
        switch (reinterpret_cast<NMHDR *>(lparam)->code) {
        case PSN_SETACTIVE:
            settingsdlg_page_activate(controls, *page);
            // A dialog procedure returns TRUE only for "handled"; the actual answer to a
            // notification goes through DWLP_MSGRESULT. Zero accepts the activation.
            SetWindowLongPtrA(window, DWLP_MSGRESULT, 0);
            return TRUE;
        case PSN_KILLACTIVE:
            settingsdlg_page_deactivate(controls, *page);
            // FALSE lets the page lose the focus; TRUE would hold the user on it.
            SetWindowLongPtrA(window, DWLP_MSGRESULT, FALSE);
            return TRUE;
        case PSN_APPLY:
            // A page that refuses its values answers PSNRET_INVALID, which keeps the sheet open
            // and returns to that page. PSNRET_NOERROR lets the sheet go on to close.
            SetWindowLongPtrA(window, DWLP_MSGRESULT,
                              settingsdlg_page_apply(controls, *page) ? PSNRET_NOERROR
                                                                      : PSNRET_INVALID);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// The full-screen page keeps its own procedure; the hook sees it first.
INT_PTR CALLBACK fullscreen_entry_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Only the size adjustment is added here. The message is still passed on, because the page's
    // own procedure has to see WM_INITDIALOG as well.
    if (message == WM_INITDIALOG) {
        uidlg_adjust_dialog(window);
    }
    return fullscreen_page_proc(window, message, wparam, lparam);
}

using property_sheet_call = INT_PTR(WINAPI *)(const PROPSHEETHEADERA *);

// comctl32 is loaded at run time, as the main window does.
property_sheet_call property_sheet()
{
    // Kept after the first success. A missing library or entry point leaves it null, so the next
    // call tries again.
    static property_sheet_call call = nullptr;
    if (call == nullptr) {
        if (HMODULE module = LoadLibraryA("comctl32.dll")) {
            call = reinterpret_cast<property_sheet_call>(
                reinterpret_cast<void (*)()>(GetProcAddress(module, "PropertySheetA")));
        }
    }
    return call;
}

// A modal sheet with titled pages and no apply button, on its first page,
// in the full-screen dialog frame.
void run_sheet(HWND owner, const char *caption, const std::vector<settingsdlg_page> &pages)
{
    const property_sheet_call call = property_sheet();
    // Checked before fullscreen_dialog_begin, so leaving here does not need the matching end call.
    // No sheet is shown.
    if (call == nullptr) {
        return;
    }
    // Sized once and never grown, because header.ppsp points into this storage. The elements start
    // zeroed, so fields not set below are 0.
    std::vector<PROPSHEETPAGEA> sheet_pages(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        PROPSHEETPAGEA &p = sheet_pages[i];
        p.dwSize = sizeof p;
        p.dwFlags = PSP_USETITLE;
        p.hInstance = resources();
        p.pszTemplate = MAKEINTRESOURCEA(pages[i].template_id);
        p.pfnDlgProc =
            pages[i].kind == settingsdlg_page_kind::fullscreen ? fullscreen_entry_proc : page_proc;
        p.pszTitle = pages[i].title.c_str();
        // The page gets the address of the caller's record, not a copy. The vector must stay alive
        // and unchanged until the sheet is closed; titles are borrowed in the same way.
        p.lParam = reinterpret_cast<LPARAM>(&pages[i]);
    }
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE says that ppsp is an array of page structures rather than page handles.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.hwndParent = owner;
    header.hInstance = resources();
    header.pszCaption = caption;
    header.nPages = static_cast<UINT>(sheet_pages.size());
    header.nStartPage = 0;
    header.ppsp = sheet_pages.data();
    uidlg_adjust_sheet(&header);
    fullscreen_dialog_begin(owner);
    // Without PSH_MODELESS this returns only when the sheet has been closed, so the full-screen
    // state is restored afterwards and the local arrays outlive the pages.
    call(&header);
    fullscreen_dialog_end(owner);
}

// Reads back the group number that romdlg_select_proc stored on WM_INITDIALOG.
int dialog_group(HWND dialog) { return static_cast<int>(GetWindowLongPtrA(dialog, DWLP_USER)); }

}  // namespace

// The table is installed before pages are built or shown. The close call pairs with the open call
// however the sheet ended, by OK, by cancel or without being shown.
void periphdlg_open(HWND owner)
{
    settingsdlg_set_ops(&window_ops);
    const std::vector<settingsdlg_page> pages = periphdlg_pages();
    periphdlg_sheet_open();
    run_sheet(owner, "Peripheral Settings", pages);
    periphdlg_sheet_close();
}

void drivedlg_open(HWND owner)
{
    settingsdlg_set_ops(&window_ops);
    // The temporary vector lives until the end of this full expression, that is, through the whole
    // modal sheet, so the page addresses stay valid.
    run_sheet(owner, "Drive Settings", drivedlg_pages());
}

void videodlg_open(HWND owner, int chip, int second_chip)
{
    settingsdlg_set_ops(&window_ops);
    run_sheet(owner, "Video settings", videodlg_pages(chip, second_chip));
}

void romdlg_open(HWND owner, int computer_page, int drive_page, int computer_set, int drive_set,
                 const c64ui_rom *roms)
{
    settingsdlg_set_ops(&window_ops);
    // The ROM list and both set numbers are handed over before the pages are built;
    // romdlg_sheet_close follows once the sheet has gone.
    romdlg_sheet_open(roms, computer_set, drive_set);
    run_sheet(owner, "ROM settings", romdlg_pages(computer_page, drive_page));
    romdlg_sheet_close();
}

INT_PTR CALLBACK romdlg_select_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    window_controls controls(dialog);
    switch (message) {
    case WM_INITDIALOG:
        // lParam carries the group only in this message, so it is saved in the dialog's DWLP_USER
        // slot for the later IDOK.
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        uidlg_adjust_dialog(dialog);
        romdlg_select_init(controls, static_cast<int>(lparam));
        return TRUE;
    case WM_COMMAND:
        // Values are taken from the controls before uidlg_end_on_button handles the button. Other
        // commands go straight to that function and store nothing.
        if (LOWORD(wparam) == IDOK) {
            romdlg_select_store(controls, dialog_group(dialog));
        }
        return uidlg_end_on_button(dialog, wparam);
    case WM_CLOSE:
        // The window's close button counts as cancel: the dialog ends without storing.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK viciidlg_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    window_controls controls(dialog);
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(dialog);
        viciidlg_init(controls);
        return TRUE;
    case WM_COMMAND:
        // As in the ROM selection, OK stores the controls first and then lets the button be
        // handled.
        if (LOWORD(wparam) == IDOK) {
            viciidlg_store(controls);
        }
        return uidlg_end_on_button(dialog, wparam);
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

void viciidlg_open(HWND owner)
{
    // A plain modal dialog rather than a sheet, so it brackets itself with the full-screen calls
    // that run_sheet makes for the sheets.
    fullscreen_dialog_begin(owner);
    DialogBoxParamA(resources(), MAKEINTRESOURCEA(1080), owner, viciidlg_proc, 0);
    fullscreen_dialog_end(owner);
}
