// Full screen: the window gives up its caption, menu and status bar, becomes
// topmost over the whole screen and draws through an exclusive DirectDraw
// object in the chosen display mode. Only one window is in full screen at a
// time, so the desktop state to return to exists once.
#include "win32/fullscreen.h"

#include <prsht.h>

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/resources.h"
#include "services/platform.h"
#include "services/surfacemath.h"
#include "video/canvas/canvas.h"
#include "win32/canvas.h"
#include "win32/statusbar.h"
#include "win32/ui.h"

namespace {

// The position in the devices list serves as the device number, in the modes, in the settings and
// in the page's combo box, so the list keeps the order of enumeration.
struct device_entry {
    bool primary;  // the primary display driver is enumerated without a GUID
    GUID guid;
    std::string description;
};

// What a window in full screen returns to.
struct desktop_state {
    // Filled by fullscreen_enter before it changes the window and read by the two restore
    // functions. The style still has the caption bits that full screen takes away.
    LONG style;
    RECT rect;
    HMENU menu;
    int client_width;
    int client_height;
    int width;
    int height;
    int bitdepth;
    float refresh_rate;
};

// What an open dialog did on its way in, undone on its way out: the keys
// may change while it is open (the settings page is such a dialog).
enum class dialog_frame { nothing, cursor, suspended };

std::vector<device_entry> devices;
std::vector<fullscreen_mode> modes;
// How many callers want the desktop while full screen remains enabled. The window leaves full
// screen when this goes from 0 to 1 and enters again when it returns to 0.
int suspension_count;
// A stack with one entry for each open dialog, so nested dialogs are undone in reverse order.
std::vector<dialog_frame> dialog_frames;
desktop_state desktop;
// Null while no window is in full screen, suspension included. It guards the single saved desktop
// state against a second entry.
HWND fullscreen_window;
// The measured rate of the full-screen mode; a negative value means not measured. It must be reset
// whenever the mode may have changed, otherwise the next entry would use the rate of the old mode.
float refresh_cache = -1.0f;

// Refresh measures need a settled mode; 50 vertical blanks are about one
// second at the slowest rates.
constexpr int settle_blanks = 50;

HRESULT real_set_display_mode(IDirectDraw2 *dd2, int width, int height, int bitdepth,
                              int refresh_rate)
{
    return dd2->SetDisplayMode(DWORD(width), DWORD(height), DWORD(bitdepth), DWORD(refresh_rate),
                               0);
}

HRESULT real_wait_vblank(IDirectDraw *dd)
{
    return dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
}

// The steps of entering full screen that depend on real display hardware go through this table, so
// that fullscreen_set_ddraw_calls can exchange them together.
constexpr fullscreen_ddraw_calls real_calls{real_set_display_mode, real_wait_vblank,
                                            hostcanvas_measure_refresh};
const fullscreen_ddraw_calls *calls = &real_calls;

using direct_draw_create = HRESULT(WINAPI *)(GUID *, IDirectDraw **, IUnknown *);
using direct_draw_enumerate = HRESULT(WINAPI *)(LPDDENUMCALLBACKA, void *);

// ddraw.dll is loaded at run time, as the canvas does, so the program links
// without its import library.
template <typename Function>
Function ddraw_function(const char *name)
{
    // A static in a template exists once for each function type, so the library may be loaded once
    // per type. It is not freed, which keeps the returned function pointers valid; a failed load
    // is not tried again.
    static HMODULE module = LoadLibraryA("ddraw.dll");
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// On any failure the caller's pointer is null, so release() may be called on it whatever the
// outcome.
HRESULT create_directdraw(GUID *guid, IDirectDraw **dd)
{
    *dd = nullptr;
    auto create = ddraw_function<direct_draw_create>("DirectDrawCreate");
    if (create == nullptr) {
        return DDERR_GENERIC;
    }
    const HRESULT result = create(guid, dd, nullptr);
    if (result != DD_OK) {
        *dd = nullptr;
    }
    return result;
}

// The second interface holds its own reference to the object, so both pointers have to be
// released. A failed query leaves null, as create_directdraw does.
HRESULT query_directdraw2(IDirectDraw *dd, IDirectDraw2 **dd2)
{
    const HRESULT result = dd->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void **>(dd2));
    if (result != DD_OK) {
        *dd2 = nullptr;
    }
    return result;
}

// Takes the pointer by reference and clears it, so a second call on the same variable does
// nothing. Clean-up code can therefore release everything without tracking which steps succeeded.
void release(auto *&object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

void report_enumeration_error(HRESULT result)
{
    ui_error_box("DirectDraw error: Code:%8x Error:%s", unsigned(result),
                 hostcanvas_error_text(uint32_t(result)));
}

// Called by DirectDraw for each display driver. The GUID and description are copied into the list,
// because the callback's pointers are not ours to keep; DDENUMRET_OK asks for the next driver.
BOOL WINAPI device_found(GUID *guid, LPSTR description, LPSTR, void *)
{
    device_entry device{};
    device.primary = guid == nullptr;
    if (guid != nullptr) {
        device.guid = *guid;
    }
    device.description = description != nullptr ? description : "";
    devices.push_back(std::move(device));
    return DDENUMRET_OK;
}

HRESULT WINAPI mode_found(DDSURFACEDESC *desc, void *context)
{
    // All fields start at 0, and only those the descriptor marks as filled in are read. A driver
    // that does not state a refresh rate therefore gives a mode with rate 0.
    fullscreen_mode mode{};
    // The context points to the device number in fullscreen_enumerate's loop, which ties the mode
    // to its entry in the devices list.
    mode.device = *static_cast<int *>(context);
    if (desc->dwFlags & DDSD_WIDTH) {
        mode.width = int(desc->dwWidth);
    }
    if (desc->dwFlags & DDSD_HEIGHT) {
        mode.height = int(desc->dwHeight);
    }
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
        mode.bitdepth = int(desc->ddpfPixelFormat.dwRGBBitCount);
    }
    if (desc->dwFlags & DDSD_REFRESHRATE) {
        mode.refresh_rate = int(desc->dwRefreshRate);
    }
    modes.push_back(mode);
    return DDENUMRET_OK;
}

int read_int(const char *name)
{
    // Starts at 0, so a lookup that writes nothing yields 0 and not an undefined number.
    int value = 0;
    resource_get_value(name, &value);
    return value;
}

// The device's GUID for DirectDrawCreate; null for the primary driver and for
// a number beyond the list.
GUID *device_guid(int number)
{
    // With a primary driver and one other in the list, 0 gives null, 1 gives that driver's GUID,
    // and 2 gives null again. A stale device setting thus falls back to the primary display.
    if (number < 0 || size_t(number) >= devices.size() || devices[size_t(number)].primary) {
        return nullptr;
    }
    // Points into the devices list, so it is valid only until the list is next changed.
    return &devices[size_t(number)].guid;
}

// Back to the desktop's window: style, menu, rectangle, cursor, client size
// and status bar.
void restore_window(HWND window, video_canvas *canvas)
{
    // Holds back drawing in the window while its frame changes in several steps; the call with
    // null below must follow to allow it again.
    LockWindowUpdate(window);
    SetWindowLongA(window, GWL_STYLE, desktop.style);
    SetMenu(window, desktop.menu);
    // Comes after the new style because SWP_FRAMECHANGED makes Windows work out the frame from the
    // style in force. The rectangle is stored as edges, so left 100 and right 740 give a width of
    // 640.
    SetWindowPos(window, HWND_NOTOPMOST, desktop.rect.left, desktop.rect.top,
                 desktop.rect.right - desktop.rect.left, desktop.rect.bottom - desktop.rect.top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE);
    // ShowCursor keeps a counter, so this call has to match the single ShowCursor(FALSE) made on
    // entry.
    ShowCursor(TRUE);
    hostcanvas_set_client_size(canvas, desktop.client_width, desktop.client_height);
    hostcanvas_set_fullscreen_active(0);
    LockWindowUpdate(nullptr);
    statusbar_create(window);
    // A window that started in full screen was sized without a status bar.
    ui_resize_window(window, desktop.client_width, desktop.client_height);
}

// A new DirectDraw object on the primary driver at the normal level, with
// surfaces of the desktop's size.
void restore_desktop_directdraw(HWND window, video_canvas *canvas)
{
    IDirectDraw *dd = nullptr;
    IDirectDraw2 *dd2 = nullptr;
    HRESULT result = create_directdraw(nullptr, &dd);
    if (result == DD_OK) {
        result = dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    }
    if (result != DD_OK) {
        // The canvas goes on without a DirectDraw object here, but its refresh rate is put back
        // and the creating flag still cleared, because the callers set that flag and rely on this
        // function to end it.
        release(dd);
        ui_error_box("Cannot create DirectDraw object for the desktop:\n%s",
                     hostcanvas_error_text(uint32_t(result)));
        canvas->refresh_rate = desktop.refresh_rate;
        hostcanvas_set_creating(0);
        return;
    }
    query_directdraw2(dd, &dd2);
    DDSURFACEDESC mode{};
    // DirectDraw checks the size field and refuses a structure in which it is not set.
    mode.dwSize = sizeof mode;
    dd->GetDisplayMode(&mode);
    hostcanvas_attach_directdraw(canvas, dd, dd2);
    if (hostcanvas_create_surfaces(canvas, int(mode.dwWidth), int(mode.dwHeight)) != 0) {
        hostcanvas_setup_colors(canvas, desktop.bitdepth);
    } else {
        canvas->depth = unsigned(desktop.bitdepth);
    }
    canvas->refresh_rate = desktop.refresh_rate;
    hostcanvas_set_creating(0);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Ends exclusive use of a DirectDraw object and gives the desktop its mode
// back.
void end_exclusive(HWND window, IDirectDraw *&dd, IDirectDraw2 *&dd2)
{
    // The object itself goes last, because the cooperative level and the display mode are given
    // back through it. Both of the caller's pointers are null afterwards, and null ones are
    // accepted.
    release(dd2);
    if (dd != nullptr) {
        dd->SetCooperativeLevel(window, DDSCL_NORMAL);
        dd->RestoreDisplayMode();
    }
    release(dd);
}

// Page working copies and its lists.
struct page_values {
    int device;
    int bitdepth;
    int width;
    int height;
    int refresh_rate;
    int vblank_sync;
    int primary_rendering;
};

// The dialog edits this copy alone. The settings change only in apply_page, so cancelling needs no
// undoing.
page_values page;
// The lists behind the combo boxes on show. A selected index is looked up here to get its value,
// so they are replaced each time the boxes are refilled.
std::vector<fullscreen_choice> page_depths, page_sizes, page_rates;

void fill_combo(HWND combo, const std::vector<fullscreen_choice> &choices, int value)
{
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (const fullscreen_choice &c : choices) {
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.text.c_str()));
    }
    // Finds the position of the current value in the list, since the box selects by index and not
    // by value.
    SendMessageA(combo, CB_SETCURSEL, WPARAM(fullscreen_choice_index(choices, value)), 0);
}

void fill_page(HWND dialog)
{
    // Runs first because it may change the page's values. The lists below depend on them in turn:
    // depths on the device, sizes on the depth as well, and rates on all of these.
    fullscreen_validate_mode(&page.device, &page.width, &page.height, &page.bitdepth,
                             &page.refresh_rate);
    std::vector<fullscreen_choice> names;
    for (size_t i = 0; i < devices.size(); i++) {
        names.push_back({devices[i].description, int(i)});
    }
    fill_combo(GetDlgItem(dialog, IDC_FULLSCREEN_DEVICE), names, page.device);
    page_depths = fullscreen_bitdepth_choices(modes, page.device);
    fill_combo(GetDlgItem(dialog, IDC_FULLSCREEN_BITDEPTH), page_depths, page.bitdepth);
    // One combo box entry stands for width and height together, so the pair is packed into a
    // single value here and taken apart again in page_command.
    page_sizes = fullscreen_resolution_choices(modes, page.device, page.bitdepth);
    fill_combo(GetDlgItem(dialog, IDC_FULLSCREEN_RESOLUTION), page_sizes,
               fullscreen_resolution_value(page.width, page.height));
    page_rates =
        fullscreen_refresh_choices(modes, page.device, page.bitdepth, page.width, page.height);
    fill_combo(GetDlgItem(dialog, IDC_FULLSCREEN_REFRESHRATE), page_rates, page.refresh_rate);
    CheckDlgButton(dialog, IDC_TOGGLE_VBLANK_SYNC, page.vblank_sync ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_TOGGLE_DX_PRIMARY,
                   page.primary_rendering ? BST_CHECKED : BST_UNCHECKED);
}

void init_page(HWND dialog)
{
    page.device = read_int("FullscreenDevice");
    page.bitdepth = read_int("FullscreenBitdepth");
    page.width = read_int("FullscreenWidth");
    page.height = read_int("FullscreenHeight");
    page.refresh_rate = read_int("FullscreenRefreshRate");
    page.vblank_sync = read_int("VBLANKSync");
    page.primary_rendering = read_int("DXPrimarySurfaceRendering");
    fill_page(dialog);
}

// The value of the combo box's selected entry; 0 without a selection.
int selected_value(HWND dialog, int control, const std::vector<fullscreen_choice> &choices)
{
    const LRESULT index = SendMessageA(GetDlgItem(dialog, control), CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 without a selection, which must be caught before the conversion to an
    // unsigned index.
    if (index < 0 || size_t(index) >= choices.size()) {
        return 0;
    }
    return choices[size_t(index)].value;
}

void apply_page()
{
    resource_set_value("FullScreenDevice", page.device);
    resource_set_value("FullScreenBitdepth", page.bitdepth);
    resource_set_value("FullScreenWidth", page.width);
    resource_set_value("FullScreenHeight", page.height);
    resource_set_value("FullScreenRefreshRate", page.refresh_rate);
    resource_set_value("VBLANKSync", page.vblank_sync);
    resource_set_value("DXPrimarySurfaceRendering", page.primary_rendering);
    // The mode may be a different one now, so the next entry into full screen measures again.
    refresh_cache = -1.0f;
}

void page_command(HWND dialog, int control, int notification)
{
    // Combo box choices and button clicks arrive through the same message and are told apart by
    // the notification. Each choice refills the whole page, because it can change what the other
    // boxes may offer.
    if (notification == CBN_SELENDOK) {
        switch (control) {
        case IDC_FULLSCREEN_DEVICE: {
            const LRESULT index = SendMessageA(GetDlgItem(dialog, control), CB_GETCURSEL, 0, 0);
            // The box was filled in the order of the devices list, so its index is the device
            // number itself; without a selection the first device is taken.
            page.device = index < 0 ? 0 : int(index);
            break;
        }
        case IDC_FULLSCREEN_BITDEPTH:
            page.bitdepth = selected_value(dialog, control, page_depths);
            break;
        case IDC_FULLSCREEN_RESOLUTION: {
            const int value = selected_value(dialog, control, page_sizes);
            page.width = fullscreen_resolution_width(value);
            page.height = fullscreen_resolution_height(value);
            break;
        }
        case IDC_FULLSCREEN_REFRESHRATE:
            page.refresh_rate = selected_value(dialog, control, page_rates);
            break;
        default:
            return;
        }
        fill_page(dialog);
        return;
    }
    if (notification != BN_CLICKED) {
        return;
    }
    switch (control) {
    case IDC_TOGGLE_VBLANK_SYNC:
        page.vblank_sync = !page.vblank_sync;
        break;
    case IDC_TOGGLE_DX_PRIMARY:
        page.primary_rendering = !page.primary_rendering;
        break;
    // Used when the page runs as a dialog of its own. As a property sheet page it is applied
    // through PSN_APPLY in fullscreen_page_proc.
    case IDOK:
        apply_page();
        EndDialog(dialog, IDOK);
        break;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        break;
    default:
        break;
    }
}

}  // namespace

int fullscreen_enumerate()
{
    // Starts from empty lists, so enumerating again does not add devices twice. This also forgets
    // suspensions, dialog frames and the measured rate.
    fullscreen_free_modes();
    auto enumerate = ddraw_function<direct_draw_enumerate>("DirectDrawEnumerateA");
    if (enumerate == nullptr) {
        log_print_message(LOG_DEFAULT, "DirectDraw is not available: no full-screen modes");
        return 0;
    }
    HRESULT result = enumerate(device_found, nullptr);
    // An error is reported but does not end the work: devices found before it are still asked for
    // their modes.
    if (result != DD_OK) {
        report_enumeration_error(result);
    }
    HWND owner = ui_main_window();
    for (size_t n = 0; n < devices.size(); n++) {
        IDirectDraw *dd = nullptr;
        IDirectDraw2 *dd2 = nullptr;
        result = create_directdraw(device_guid(int(n)), &dd);
        if (result != DD_OK) {
            report_enumeration_error(result);
            continue;
        }
        result = dd->SetCooperativeLevel(owner, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        // A refused exclusive level is only reported; the modes are still requested from the
        // object.
        if (result != DD_OK) {
            report_enumeration_error(result);
        }
        result = query_directdraw2(dd, &dd2);
        if (result != DD_OK) {
            report_enumeration_error(result);
        } else {
            // The address is handed to mode_found, which reads it during the call below, so a
            // local copy lasts long enough.
            int device = int(n);
            result = dd2->EnumDisplayModes(DDEDM_REFRESHRATES, nullptr, &device, mode_found);
            if (result != DD_OK) {
                report_enumeration_error(result);
            }
        }
        release(dd2);
        release(dd);
    }
    // The main window is left hidden once enumeration has run; the early return without DirectDraw
    // does not touch it.
    ShowWindow(owner, SW_HIDE);
    return 0;
}

void fullscreen_free_modes()
{
    devices.clear();
    modes.clear();
    suspension_count = 0;
    dialog_frames.clear();
    refresh_cache = -1.0f;
}

bool fullscreen_enter(HWND window)
{
    video_canvas *canvas = hostcanvas_find_window(window, nullptr);
    // The saved desktop state exists once: a second entry would overwrite it
    // with the full-screen window's.
    if (canvas == nullptr || fullscreen_window != nullptr) {
        // Asking again for the window already in full screen counts as success. An unknown window,
        // or a second one, gets false and nothing is changed.
        return canvas != nullptr && fullscreen_window == window;
    }
    // Stays set until the new surfaces exist; on the failure path restore_desktop_directdraw
    // clears it.
    hostcanvas_set_creating(1);
    int width, height, bitdepth, refresh_rate;
    fullscreen_get_mode(&width, &height, &bitdepth, &refresh_rate);

    DDSURFACEDESC mode{};
    mode.dwSize = sizeof mode;
    // The desktop's mode is read through the canvas's present object, so this must come before
    // that object is released. Without an object the zeros remain.
    if (IDirectDraw *dd = hostcanvas_directdraw(canvas)) {
        dd->GetDisplayMode(&mode);
    }
    desktop.width = int(mode.dwWidth);
    desktop.height = int(mode.dwHeight);
    desktop.bitdepth = int(mode.ddpfPixelFormat.dwRGBBitCount);
    desktop.refresh_rate = canvas->refresh_rate;
    hostcanvas_release_directdraw(canvas);

    statusbar_destroy_all();
    desktop.style = GetWindowLongA(window, GWL_STYLE);
    GetWindowRect(window, &desktop.rect);
    // The saved style keeps the caption and system menu bits; only the window's own style loses
    // them.
    SetWindowLongA(window, GWL_STYLE, desktop.style & ~(WS_CAPTION | WS_SYSMENU));
    desktop.menu = GetMenu(window);
    SetMenu(window, nullptr);
    // Covers the larger of screen and chosen mode in each direction. On a 1024x768 desktop,
    // 1280x960 gives a window of 1280x960 and 800x600 gives one of 1024x768, so the desktop does
    // not show beside it before the switch.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, std::max(GetSystemMetrics(SM_CXSCREEN), width),
                 std::max(GetSystemMetrics(SM_CYSCREEN), height), SWP_FRAMECHANGED);
    ShowCursor(FALSE);
    hostcanvas_get_client_size(canvas, &desktop.client_width, &desktop.client_height);
    fullscreen_window = window;

    IDirectDraw *dd = nullptr;
    IDirectDraw2 *dd2 = nullptr;
    HRESULT result = create_directdraw(device_guid(read_int("FullscreenDevice")), &dd);
    if (result == DD_OK) {
        // Exclusive use has to be granted before the display mode can be set. Each step runs only
        // if the one before succeeded, so result holds the first failure.
        result = dd->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    }
    if (result == DD_OK) {
        result = query_directdraw2(dd, &dd2);
    }
    if (result == DD_OK) {
        result = calls->set_display_mode(dd2, width, height, bitdepth, refresh_rate);
    }
    if (result != DD_OK) {
        // Nothing of full screen stays: the window, its surfaces and the key
        // are as before the attempt, and only then is the user told.
        end_exclusive(window, dd, dd2);
        restore_window(window, canvas);
        restore_desktop_directdraw(window, canvas);
        fullscreen_window = nullptr;
        resource_set_value("FullscreenEnabled", 0);
        ui_error_box("Cannot switch to full screen mode %dx%d, %d bits:\n%s", width, height,
                     bitdepth, hostcanvas_error_text(uint32_t(result)));
        return false;
    }

    hostcanvas_set_client_size(canvas, width, height);
    // The canvas gets both interfaces here and this function does not release them afterwards;
    // fullscreen_leave obtains the object from the canvas again.
    hostcanvas_attach_directdraw(canvas, dd, dd2);
    // Measured on the first entry after a change of settings only. Later entries, such as a return
    // from a dialog, use the cached rate and skip the wait.
    if (refresh_cache < 0.0f) {
        for (int i = 0; i < settle_blanks; i++) {
            calls->wait_vblank(dd);
        }
        refresh_cache = calls->measure_refresh(canvas);
    }
    canvas->refresh_rate = refresh_cache;

    if (hostcanvas_create_surfaces(canvas, width, height) != 0) {
        hostcanvas_setup_colors(canvas, bitdepth);
    } else {
        canvas->depth = unsigned(bitdepth);
    }
    hostcanvas_set_fullscreen_active(1);
    hostcanvas_set_creating(0);
    hostcanvas_repaint_primary(canvas, width, height);
    return true;
}

// Undoes fullscreen_enter but leaves the FullscreenEnabled setting alone. Suspension relies on
// this: the setting still says full screen, so resuming knows to go back.
void fullscreen_leave(HWND window)
{
    video_canvas *canvas = hostcanvas_find_window(window, nullptr);
    if (canvas == nullptr || fullscreen_window != window) {
        return;
    }
    hostcanvas_set_creating(1);
    IDirectDraw *dd = hostcanvas_directdraw(canvas);
    if (dd != nullptr) {
        // Our own reference keeps the object alive after the canvas lets go of it, because
        // end_exclusive still needs it to restore the display mode. That function's release
        // balances this one.
        dd->AddRef();
    }
    hostcanvas_release_directdraw(canvas);
    IDirectDraw2 *dd2 = nullptr;
    end_exclusive(window, dd, dd2);
    restore_window(window, canvas);
    restore_desktop_directdraw(window, canvas);
    fullscreen_window = nullptr;
}

void fullscreen_toggle(HWND window)
{
    if (fullscreen_is_enabled()) {
        fullscreen_leave(window);
        resource_set_value("FullScreenEnabled", 0);
        // Suspensions of the full screen just ended must not hold back the
        // next one.
        suspension_count = 0;
    } else if (fullscreen_enter(window)) {
        resource_set_value("FullScreenEnabled", 1);
    }
}

void fullscreen_suspend(HWND window)
{
    if (!fullscreen_is_enabled()) {
        return;
    }
    // With two nested suspensions only the first leaves full screen. The count then runs 1, 2, 1,
    // 0, and only the last resume enters again.
    if (suspension_count == 0) {
        fullscreen_leave(window);
    }
    suspension_count++;
}

void fullscreen_resume(HWND window)
{
    // A resume without a matching suspend is ignored, so the count cannot become negative.
    if (!fullscreen_is_enabled() || suspension_count == 0) {
        return;
    }
    if (--suspension_count == 0) {
        fullscreen_enter(window);
    }
}

// Every path pushes exactly one frame, even when nothing needs doing, so that each
// fullscreen_dialog_end takes off the frame of its own dialog.
void fullscreen_dialog_begin(HWND window)
{
    if (!fullscreen_is_enabled()) {
        dialog_frames.push_back(dialog_frame::nothing);
        return;
    }
    int width, height, bitdepth, refresh_rate;
    fullscreen_get_mode(&width, &height, &bitdepth, &refresh_rate);
    if (fullscreen_dialog_action_for(width, height) == fullscreen_dialog_action::suspend) {
        fullscreen_suspend(window);
        dialog_frames.push_back(dialog_frame::suspended);
    } else if (suspension_count == 0) {
        ShowCursor(TRUE);
        dialog_frames.push_back(dialog_frame::cursor);
    } else {
        dialog_frames.push_back(dialog_frame::nothing);
    }
}

void fullscreen_dialog_end(HWND window)
{
    // The stack can be empty although a dialog is open, since fullscreen_free_modes clears it;
    // there is then nothing to undo.
    if (dialog_frames.empty()) {
        return;
    }
    const dialog_frame frame = dialog_frames.back();
    dialog_frames.pop_back();
    if (frame == dialog_frame::cursor) {
        ShowCursor(FALSE);
    } else if (frame == dialog_frame::suspended) {
        fullscreen_resume(window);
    }
}

// Reports the setting and not the window's state: it stays non-zero while full screen is
// suspended.
int fullscreen_is_enabled() { return read_int("FullscreenEnabled"); }

void fullscreen_get_mode(int *width, int *height, int *bitdepth, int *refresh_rate)
{
    *width = read_int("FullscreenWidth");
    *height = read_int("FullscreenHeight");
    *bitdepth = read_int("FullscreenBitdepth");
    *refresh_rate = read_int("FullscreenRefreshRate");
}

void fullscreen_validate_mode(int *device, int *width, int *height, int *bitdepth,
                              int *refresh_rate)
{
    // Supplies the enumerated modes to the overload that does the checking, so callers need no
    // access to the list.
    fullscreen_validate_mode(modes, device, width, height, bitdepth, refresh_rate);
}

INT_PTR CALLBACK fullscreen_page_proc(HWND page_window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        init_page(page_window);
        return TRUE;
    case WM_NOTIFY:
        if (reinterpret_cast<NMHDR *>(lparam)->code == UINT(PSN_APPLY)) {
            apply_page();
            // A property sheet reads the answer to a notification from DWLP_MSGRESULT; returning
            // TRUE only says that one was stored there.
            SetWindowLongPtrA(page_window, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        break;
    case WM_COMMAND:
        page_command(page_window, LOWORD(wparam), HIWORD(wparam));
        return TRUE;
    case WM_CLOSE:
        EndDialog(page_window, IDCANCEL);
        return TRUE;
    default:
        break;
    }
    return FALSE;
}

// A reference to the live list, so its contents change with the next enumeration or
// fullscreen_free_modes.
const std::vector<fullscreen_mode> &fullscreen_modes() { return modes; }

// The names come in the order of the devices list, so a name's index is the device number used in
// the settings.
std::vector<std::string> fullscreen_device_names()
{
    std::vector<std::string> names;
    for (const device_entry &d : devices) {
        names.push_back(d.description);
    }
    return names;
}

int fullscreen_suspension_count() { return suspension_count; }

void fullscreen_set_ddraw_calls(const fullscreen_ddraw_calls *replacement)
{
    // Only the pointer is kept, so a replacement table must stay alive while it is in use. Null
    // brings back the real calls.
    calls = replacement != nullptr ? replacement : &real_calls;
}
