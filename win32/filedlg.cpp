// The file dialog every file choice goes through, with the disk and tape
// panels (directory preview, double-click to start an entry, Create Image),
// and the text and string dialogs.
#include <windows.h>

#include <commdlg.h>
#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/util.h"
#include "core/vsync.h"
#include "services/filedlg.h"
#include "services/platform.h"
#include "services/uidialogs.h"
#include "storage/vdrive/vdrivecommand.h"
#include "storage/vdrive/vdriveinternal.h"
#include "win32/host.h"
#include "win32/resource.h"
#include "win32/uidlg.h"

namespace {

// The search for an installed font and the later CreateFontA call both use this name, so the two
// stay in step through this one constant.
constexpr char font_face[] = "cbm-directory-charset/zq!";

// Controls of the system dialog.
constexpr int type_combo = 1136;
// The file list is not a direct child of the dialog: it sits inside this holder as the child with
// id 1, so select_new_item looks it up in two steps.
constexpr int list_holder = 1121;
constexpr int name_field = 1152;
constexpr int name_field_wine = 1148;

// Shared between filedlg_select and the hook procedures, which receive no pointer of their own
// here. The reader and entry are set just before the dialog opens and cleared when it closes, so
// only one file dialog can use them at a time.
struct dialog_state {
    std::string font_path;
    int font_families;  // 0: the directory font is not available
    bool font_checked;
    HFONT panel_font;
    char *(*reader)(const char *file_name);
    int *entry;
};
dialog_state state = {};

// Falls back to the program's own module while no instance has been recorded, so the dialog
// templates can be found in that case too.
HINSTANCE resources() { return host_instance() ? host_instance() : GetModuleHandleA(nullptr); }

// Called once for each font that matches the requested name. The non-zero return keeps the
// enumeration going, so the counter ends as the number of matches, with 0 meaning not installed.
int CALLBACK count_family(const LOGFONTA *, const TEXTMETRICA *, DWORD, LPARAM counter)
{
    ++*reinterpret_cast<int *>(counter);
    return 1;
}

// Once a process: the directory font beside the program, added to the
// system's fonts when it is not installed.
void find_directory_font()
{
    if (state.font_checked) {
        return;
    }
    // Set before the search, so a font that cannot be found or added is not looked for again by
    // each later dialog.
    state.font_checked = true;
    state.font_path = host_boot_path() + "\\fonts\\cbm-directory-charset.fon";
    HDC screen = GetDC(nullptr);
    int families = 0;
    EnumFontFamiliesA(screen, font_face, count_family, reinterpret_cast<LPARAM>(&families));
    ReleaseDC(nullptr, screen);
    if (families == 0) {
        // AddFontResourceA returns how many fonts it added and 0 on failure, so families keeps its
        // meaning on both paths: above 0, the directory font can be used.
        families = AddFontResourceA(state.font_path.c_str());
    }
    state.font_families = families;
}

// The typed name with its terminating NUL counted, as the dialog reports it.
int typed_name(HWND dialog, std::string *name)
{
    char buffer[MAX_PATH * 2];
    const LRESULT count =
        SendMessageA(dialog, CDM_GETSPEC, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    *name = count > 0 ? buffer : "";
    return static_cast<int>(count);
}

// Asks the dialog for the folder and typed name joined together. The count includes the
// terminating NUL, so zero or a negative value means there is no path, and the caller's string is
// then left untouched.
bool full_path(HWND dialog, std::string *path)
{
    char buffer[MAX_PATH * 2];
    const LRESULT count =
        SendMessageA(dialog, CDM_GETFILEPATH, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    if (count <= 0) {
        return false;
    }
    *path = buffer;
    return true;
}

// The dialog has its name field under one of two control ids. The text can only be set through an
// id that exists, so the first is tested and the second taken when it is absent.
void clear_name_field(HWND dialog)
{
    const int field = GetDlgItem(dialog, name_field) ? name_field : name_field_wine;
    SendMessageA(dialog, CDM_SETCONTROLTEXT, field, reinterpret_cast<LPARAM>(""));
}

void show_preview(HWND panel, HWND dialog)
{
    // The list is emptied before any check, so each early return below leaves an empty preview
    // instead of the previous file's directory.
    SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, LB_RESETCONTENT, 0, 0);
    std::string path;
    if (!full_path(dialog, &path)) {
        return;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A selected folder also has a path, but it has no contents for the reader; it is turned away
    // here together with names that do not exist.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return;
    }
    // Styles without a contents reader, and files the reader returns nothing for, simply show no
    // lines.
    char *text = state.reader ? state.reader(path.c_str()) : nullptr;
    if (text == nullptr) {
        return;
    }
    for (const std::string &line : filedlg_preview_lines(text)) {
        SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, LB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(line.c_str()));
    }
    // The reader hands over ownership of its text. The list box has its own copies of the lines by
    // now, so the text can go.
    mem_free(text);
}

// Run by both hooks on WM_INITDIALOG. The font made here is kept in the shared state because the
// list box uses it without owning it; release_panel_font deletes it once the panel is destroyed.
void set_up_panel(HWND panel, HWND dialog)
{
    SendMessageA(dialog, CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>("&Attach"));
    if (state.font_families > 0) {
        state.panel_font = CreateFontA(-12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, font_face);
    } else {
        // Without the directory font any fixed-pitch one is requested, so that the columns of a
        // directory listing still line up.
        state.panel_font = CreateFontA(-12, -7, 0, 0, 400, 0, 0, 0, 0, 0, 0, DRAFT_QUALITY,
                                       FIXED_PITCH | FF_MODERN, nullptr);
    }
    SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, WM_SETFONT,
                        reinterpret_cast<WPARAM>(state.panel_font), FALSE);
}

// Called both when the panel is destroyed and after the dialog returns. Clearing the handle makes
// the second call do nothing, so the font is deleted once.
void release_panel_font()
{
    if (state.panel_font != nullptr) {
        DeleteObject(state.panel_font);
        state.panel_font = nullptr;
    }
}

// Stores -1 as the dialog message's result and returns true, which the hooks pass on as "handled".
// The create functions end with it whenever no image was made.
bool refuse(HWND panel)
{
    SetWindowLongPtrA(panel, DWLP_MSGRESULT, -1);
    return true;
}

// The typed name as a path, with the plan's extension, ready to create; false
// when nothing is to be made.
bool prepare_image(HWND panel, HWND dialog, const filedlg_image_plan &plan, std::string *path)
{
    // The plan carries its own error text for a name or type that cannot be used. It is checked
    // first, before the path is asked for or any question is put to the user.
    if (plan.error != nullptr) {
        ui_error_box("%s", plan.error);
        return false;
    }
    std::string base;
    if (!full_path(dialog, &base)) {
        return false;
    }
    *path = filedlg_image_name(plan, base.c_str());
    // The question appears only if a readable file already has the final name, extension included.
    // Any answer but Yes stops before the file is touched.
    if (file_is_readable(path->c_str()) &&
        MessageBoxA(panel, "Overwrite existing image?", "TAVO question",
                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return false;
    }
    return true;
}

// Shows the new file: the filter that lists it, then its item selected.
void select_new_item(HWND dialog, const filedlg_image_plan &plan)
{
    const HWND combo = GetDlgItem(dialog, type_combo);
    const int count = static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    // The combo box counts from 0 and the filters from 1, so the third entry, index 2, becomes 3.
    // With nothing selected CB_GETCURSEL gives -1, which becomes 0.
    const int current = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0)) + 1;
    const int filter = filedlg_filter_after_create(plan, current, count);
    // A result of 0 or less keeps the current filter. A positive one is a filter number counted
    // from 1, hence the subtraction when it is selected.
    if (filter > 0) {
        SendMessageA(combo, CB_SETCURSEL, filter - 1, 0);
    }
    // CB_SETCURSEL sends no notification of its own, so the dialog is told as if the user had made
    // the choice. It then lists the folder again, which is needed for the new file to appear even
    // when the filter stays the same.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(type_combo, CBN_SELENDOK),
                 reinterpret_cast<LPARAM>(combo));

    std::string typed;
    typed_name(dialog, &typed);
    // The name is built from the plan in the same way as the created path, so the search includes
    // any extension the user did not type.
    const std::string name = filedlg_image_name(plan, typed.c_str());
    const HWND list = GetDlgItem(GetDlgItem(dialog, list_holder), 1);
    if (list == nullptr) {
        return;
    }
    LVFINDINFOA find = {};
    find.flags = LVFI_STRING;
    find.psz = name.c_str();
    // A start of -1 searches from the first item. The match is on the displayed text, so if the
    // list shows the name differently nothing is found and the selection stays as it was.
    const int item = static_cast<int>(SendMessageA(list, LVM_FINDITEMA, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>(&find)));
    if (item < 0) {
        return;
    }
    LVITEMA state_change = {};
    // The mask names the state bits to change and the state gives their new values. Both must hold
    // the same two bits for the item to become selected and focused.
    state_change.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state_change.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&state_change));
}

// Works in stages that each can stop the job: the plan from the typed name and chosen type, the
// path and overwrite question, then the formatted image. Only a created file reaches
// select_new_item.
bool create_disk_image(HWND panel, HWND dialog)
{
    std::string typed;
    typed_name(dialog, &typed);
    const int type_index =
        static_cast<int>(SendDlgItemMessageA(panel, IDC_FILEDLG_IMAGE_TYPE, CB_GETCURSEL, 0, 0));
    const filedlg_image_plan plan = filedlg_plan_disk_image(typed.c_str(), type_index);
    std::string path;
    if (!prepare_image(panel, dialog, plan, &path)) {
        return refuse(panel);
    }
    // The buffers hold 16 characters and 2 characters plus the NUL; GetDlgItemTextA cuts longer
    // input to fit.
    char disk_name[17] = "";
    char disk_id[3] = "";
    GetDlgItemTextA(panel, IDC_FILEDLG_IMAGE_NAME, disk_name, sizeof disk_name);
    GetDlgItemTextA(panel, IDC_FILEDLG_IMAGE_ID, disk_id, sizeof disk_id);
    // Name and id are joined by a comma: the panel's initial values give "tavo,1a".
    const std::string format = str_format("%s,%s", disk_name, disk_id);
    if (vdrive_create_image_file(path.c_str(), format.c_str(), plan.type) < 0) {
        ui_error_box("Cannot create image");
        return refuse(panel);
    }
    select_new_item(dialog, plan);
    return true;
}

// Follows create_disk_image without the type, name and id fields. It does not select the new file
// in the list afterwards.
bool create_tape_image(HWND panel, HWND dialog)
{
    std::string typed;
    typed_name(dialog, &typed);
    const filedlg_image_plan plan = filedlg_plan_tape_image(typed.c_str());
    std::string path;
    if (!prepare_image(panel, dialog, plan, &path)) {
        return refuse(panel);
    }
    if (image_create(path.c_str(), plan.type) != 0) {
        ui_error_box("Cannot create image");
        return refuse(panel);
    }
    return true;
}

// What both panels do; true when the message was handled.
bool panel_message(HWND panel, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The panel is a child window made from the template, and the system's file dialog is its
    // parent. The CDM messages have to go to that parent, not to the panel.
    const HWND dialog = GetParent(panel);
    switch (message) {
    case WM_NOTIFY:
        switch (reinterpret_cast<const OFNOTIFYA *>(lparam)->hdr.code) {
        case CDN_SELCHANGE:
            show_preview(panel, dialog);
            return true;
        case CDN_FOLDERCHANGE:
            // Preview and typed name both belong to the folder just left, so they are cleared
            // together.
            SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, LB_RESETCONTENT, 0, 0);
            clear_name_field(dialog);
            return true;
        default:
            return false;
        }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDC_FILEDLG_CONTENTS && HIWORD(wparam) == LBN_DBLCLK) {
            std::string path;
            // Double-clicks count only if the caller asked for an entry number and the dialog has
            // a path. The number is the row in the preview list, counted from 0, so a click on the
            // third line stores 2.
            if (state.entry != nullptr && full_path(dialog, &path)) {
                *state.entry = static_cast<int>(
                    SendDlgItemMessageA(panel, IDC_FILEDLG_CONTENTS, LB_GETCURSEL, 0, 0));
                // Posted, not sent, so this handler has returned before the dialog acts on the
                // simulated OK button and starts to close.
                PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            }
            return true;
        }
        return false;
    case WM_DESTROY:
        release_panel_font();
        // False lets the normal handling of the message go on after the font is released.
        return false;
    default:
        return false;
    }
}

// Handles the disk panel's own controls first and leaves the messages both panels share to
// panel_message.
UINT_PTR CALLBACK disk_hook(HWND panel, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG) {
        set_up_panel(panel, GetParent(panel));
        // The types are added in table order, because create_disk_image passes the combo box's
        // index straight to the plan.
        for (const filedlg_image_type &t : filedlg_image_types) {
            SendDlgItemMessageA(panel, IDC_FILEDLG_IMAGE_TYPE, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(t.extension));
        }
        SendDlgItemMessageA(panel, IDC_FILEDLG_IMAGE_TYPE, CB_SETCURSEL, 0, 0);
        SetDlgItemTextA(panel, IDC_FILEDLG_IMAGE_NAME, "tavo");
        SetDlgItemTextA(panel, IDC_FILEDLG_IMAGE_ID, "1a");
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == IDC_FILEDLG_CREATE &&
        HIWORD(wparam) == BN_CLICKED) {
        return create_disk_image(panel, GetParent(panel));
    }
    return panel_message(panel, message, wparam, lparam);
}

UINT_PTR CALLBACK tape_hook(HWND panel, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG) {
        set_up_panel(panel, GetParent(panel));
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wparam) == IDC_FILEDLG_CREATE &&
        HIWORD(wparam) == BN_CLICKED) {
        return create_tape_image(panel, GetParent(panel));
    }
    return panel_message(panel, message, wparam, lparam);
}

// Borrowed pointers only. They remain valid because textdlg_show keeps the strings alive until the
// modal dialog has closed.
struct text_record {
    const char *title;
    const char *caption;
    const char *text;
};

void hide_fitting_bar(HWND edit, int bar)
{
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    // The scroll range includes both ends. A range of 0 to 9 has ten units: with a page of 10, 9 <
    // 10 holds and the bar is hidden, while with a page of 9 it stays.
    if (GetScrollInfo(edit, bar, &info) && info.nMax - info.nMin < static_cast<int>(info.nPage)) {
        ShowScrollBar(edit, bar, FALSE);
    }
}

INT_PTR CALLBACK text_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const auto *record = reinterpret_cast<const text_record *>(lparam);
        SetWindowTextA(dialog, record->title);
        SetDlgItemTextA(dialog, IDC_TEXTDLG_CAPTION, record->caption);
        const HWND edit = GetDlgItem(dialog, IDC_TEXTDLG_TEXT);
        SetWindowTextA(edit, record->text);
        // Read-only instead of disabled, so the text can still be scrolled, selected and copied.
        SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
        hide_fitting_bar(edit, SB_HORZ);
        hide_fitting_bar(edit, SB_VERT);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC:
        // The read-only text keeps the colours of an editable one.
        if (reinterpret_cast<HWND>(lparam) == GetDlgItem(dialog, IDC_TEXTDLG_TEXT)) {
            // A read-only edit control asks for its colours with the static message. The brush
            // must be returned directly, since a dialog procedure's result for colour messages is
            // not taken from DWLP_MSGRESULT.
            return static_cast<INT_PTR>(DefWindowProcA(dialog, WM_CTLCOLOREDIT, wparam, lparam));
        }
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK strdlg_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG has stored the request, and some messages arrive before that; only
    // the cases below may use it.
    auto *request = reinterpret_cast<strdlg_request *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        request = reinterpret_cast<strdlg_request *>(lparam);
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        SetDlgItemTextA(dialog, request->edit_id, request->text);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            // The edit's text, cut to the request's buffer with its NUL.
            GetDlgItemTextA(dialog, request->edit_id, request->text, sizeof request->text);
            // Set on OK alone. Cancelling or closing leaves the 0 that strdlg_run wrote, which is
            // how the caller tells the outcomes apart.
            request->accepted = 1;
        }
        return uidlg_end_on_button(dialog, wparam);
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

// Runs one modal file dialog and returns the chosen path as a new string the caller frees with
// mem_free, or null if nothing was accepted. Mode 1 saves, mode 0 opens an existing file, and
// other modes open but accept a name that does not exist.
char *filedlg_select(HWND owner, const char *title, unsigned int mask, int mode, int style,
                     int *index)
{
    if (style < 0 || style >= filedlg_style_count) {
        style = 0;
    }
    const filedlg_style &s = filedlg_styles[style];
    // Kept in a named variable because the record stores only a pointer to its characters, which
    // must last until the dialog returns.
    const std::string start_dir = filedlg_initial_dir(style);
    char file[filedlg_file_buffer_size] = "";
    uistr_copy(file, filedlg_initial_name(style).c_str(), sizeof file);
    find_directory_font();
    int preselected = 1;
    char *filter = filedlg_build_filter(mask, &preselected);

    OPENFILENAMEA record = {};
    record.lStructSize = sizeof record;
    record.hwndOwner = owner;
    record.hInstance = resources();
    record.lpstrFilter = filter;
    record.nFilterIndex = static_cast<DWORD>(preselected);
    record.lpstrFile = file;
    record.nMaxFile = sizeof file;
    record.lpstrInitialDir = start_dir.empty() ? nullptr : start_dir.c_str();
    record.lpstrTitle = title;
    record.Flags =
        OFN_EXPLORER | OFN_ENABLESIZING | OFN_SHAREAWARE | OFN_NOTESTFILECREATE | OFN_HIDEREADONLY;
    if (s.template_id != 0) {
        record.Flags |= OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
        // Only styles with a template get a panel. The tape template has its own hook, and every
        // other template uses the disk hook.
        record.lpfnHook = s.template_id == filedlg_tape_template ? tape_hook : disk_hook;
        record.lpTemplateName = MAKEINTRESOURCEA(s.template_id);
    }
    if (mode == 0) {
        record.Flags |= OFN_FILEMUSTEXIST;
    }
    state.reader = s.contents_reader;
    state.entry = index;
    vsync_restart_speed_measure();

    const BOOL accepted = mode == 1 ? GetSaveFileNameA(&record) : GetOpenFileNameA(&record);
    // Done before the accepted test, so the filter the user last chose is recorded even when the
    // dialog was cancelled.
    filedlg_record_filter(static_cast<int>(record.nFilterIndex));
    mem_free(filter);
    state.reader = nullptr;
    state.entry = nullptr;
    release_panel_font();
    if (!accepted) {
        return nullptr;
    }
    filedlg_accept(style, file);
    return mem_strdup(file);
}

char *filedlg_select_file(HWND owner, const char *title, unsigned int mask, int mode, int style)
{
    return filedlg_select(owner, title, mask, mode, style, nullptr);
}

// A cancelled dialog leaves the control's present text as it is.
void filedlg_select_to_item(HWND owner, const char *title, unsigned int mask, int mode, int control)
{
    char *name = filedlg_select_file(owner, title, mask, mode, 0);
    if (name != nullptr) {
        SetDlgItemTextA(owner, control, name);
        mem_free(name);
    }
}

void textdlg_show(HWND owner, const char *title, const char *caption, const char *text)
{
    // A multi-line edit control breaks lines only at CR LF, so the text is converted first. The
    // result must outlive the modal call below, as the record points into it.
    const std::string shown = textdlg_crlf(text);
    const text_record record = {title, caption, shown.c_str()};
    DialogBoxParamA(resources(), MAKEINTRESOURCEA(IDD_TEXTDLG), owner, text_proc,
                    reinterpret_cast<LPARAM>(&record));
}

void textdlg_show_options(HWND owner)
{
    const std::string help = cmdline_build_help_text();
    textdlg_show(owner, "Command line options", "Which command line options are available?",
                 help.c_str());
}

void strdlg_run(strdlg_request *request)
{
    // Cleared before the dialog runs, so a reused request, or a dialog that cannot be created,
    // does not report an earlier acceptance.
    request->accepted = 0;
    DialogBoxParamA(resources(), MAKEINTRESOURCEA(request->template_id), request->owner,
                    strdlg_proc, reinterpret_cast<LPARAM>(request));
}
