// The Windows user interface: the emulation windows with their window
// procedure, the hidden main window, the modal boxes, the pause loop, the
// message pumps and the user interface's own configuration keys.

#include "win32/ui.h"

#include <shellapi.h>

#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cmdline.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "core/vsync.h"
#include "services/filedlg.h"
#include "services/platform.h"
#include "services/storage.h"
#include "win32/canvas.h"
#include "win32/fullscreen.h"
#include "win32/host.h"
#include "win32/hostkbd.h"
#include "win32/monwin.h"
#include "win32/statusbar.h"
#include "win32/uicmd.h"

namespace {

// Creates the canvas windows and routes their messages to the input, painting, status bar and
// command code. ui_setup_windows has to run first, because it resets the shared ui record and
// registers the window classes; ui_open_canvas_window then takes the next slot, which ties a
// handle to its title, canvas size and stored position. The pause loop and both message pumps pass
// what they fetch to handle_message, which ends the process on WM_QUIT. Closing a window therefore
// leads from close_sequence through DestroyWindow and WM_DESTROY to std::exit. The configuration
// values live apart in keys, so resetting ui leaves them alone.
constexpr const char *window_class = "TAVO";
constexpr const char *main_window_class = "TAVO:Main";
constexpr const char *exit_question =
    "Do you really want to exit?\n\nAll the data present in the emulated RAM will be lost.";

// The title is kept without any suffix, and width and height are those of the canvas alone,
// without status bar, menu or frame.
struct window_slot {
    HWND handle;
    std::string title;
    int width;
    int height;
};

// The windows the interface made and the state of its loops, as at
// start-up until the windows are set up, which starts them afresh.
struct ui_state {
    std::array<window_slot, UI_WINDOW_SLOTS> windows;
    // Counts used slots, including one whose window could not be created and whose handle is
    // therefore null.
    int window_count = 0;
    HACCEL accelerators = nullptr;
    HWND main_window = nullptr;  // hidden, the owner of boxes before a canvas window
    int paused = 0;
};
ui_state ui;

// The interface's configuration keys; the registry points at them from
// their registration to ui_free_settings.
struct ui_keys {
    int fullscreen_device = 0;
    int fullscreen_bitdepth = 0;
    int fullscreen_width = 0;
    int fullscreen_height = 0;
    int fullscreen_refresh_rate = 0;
    int fullscreen_enabled = 0;
    int save_resources_on_exit = 0;
    int confirm_on_exit = 0;
    int single_cpu = 0;
    int vblank_sync = 0;
    int window_x[2] = {};
    int window_y[2] = {};
    // This string and the directories below are heap copies made by replace_string and owned by
    // this record.
    char *monitor_dimensions = nullptr;
    char *initial_dirs[6] = {};
};
ui_keys keys;

// Stores any value unchecked. The param is a position in targets, so the list's order must match
// the numbers in the settings table: Window1Xpos passes 10, and targets[10] is window_x[1]. A new
// key needs an entry in both places.
int set_stored_int(int value, int param)
{
    int *const targets[] = {&keys.fullscreen_device,
                            &keys.fullscreen_bitdepth,
                            &keys.fullscreen_width,
                            &keys.fullscreen_height,
                            &keys.fullscreen_refresh_rate,
                            &keys.fullscreen_enabled,
                            &keys.save_resources_on_exit,
                            &keys.confirm_on_exit,
                            &keys.window_x[0],
                            &keys.window_y[0],
                            &keys.window_x[1],
                            &keys.window_y[1],
                            &keys.vblank_sync};
    *targets[param] = value;
    return 0;
}

// Makes the slot own a copy of value, with null stored as an empty string. The comparison also
// covers a call that passes the stored string itself, which would otherwise be freed before it is
// copied.
int replace_string(char **slot, const char *value)
{
    if (value == nullptr) {
        value = "";
    }
    if (*slot != nullptr && std::strcmp(*slot, value) == 0) {
        return 0;
    }
    mem_free(*slot);
    *slot = mem_strdup(value);
    return 0;
}

int set_monitor_dimensions(const char *value, int)
{
    return replace_string(&keys.monitor_dimensions, value);
}
int set_initial_dir(const char *value, int index)
{
    return replace_string(&keys.initial_dirs[index], value);
}

// Stores the choice first, so it is kept even when the affinity can't be changed. Only the calling
// thread is affected, so it matters which thread sets the key.
int set_single_cpu(int value, int)
{
    keys.single_cpu = value;
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        return 0;
    }
    // Clearing the lowest set bit leaves zero when the mask has at most one bit, as in 1000 & 0111
    // = 0. With a single processor there is nothing to choose.
    if ((process_mask & (process_mask - 1)) == 0) {
        return 0;
    }
    // A mask ANDed with its two's complement keeps the lowest set bit: 1100 gives 0100, the first
    // processor this process may use. Any value other than 1 gives the thread the whole process
    // mask back.
    const DWORD_PTR mask = value == 1 ? (process_mask & (~process_mask + 1)) : process_mask;
    SetThreadAffinityMask(GetCurrentThread(), mask);
    return 0;
}

// Same value as CW_USEDEFAULT, so with no stored position CreateWindowA lets Windows place the
// window.
constexpr int default_position = int(0x80000000u);

// The number that ends an entry is the setter's second argument: a position in targets for
// set_stored_int, or in initial_dirs for set_initial_dir. SingleCPU has a setter of its own
// because it must also change the thread's affinity.
const resource_declaration settings[] = {
    resource_int("FullscreenDevice", 0, &keys.fullscreen_device, set_stored_int, 0),
    resource_int("FullscreenBitdepth", 8, &keys.fullscreen_bitdepth, set_stored_int, 1),
    resource_int("FullscreenWidth", 640, &keys.fullscreen_width, set_stored_int, 2),
    resource_int("FullscreenHeight", 480, &keys.fullscreen_height, set_stored_int, 3),
    resource_int("FullscreenRefreshRate", 0, &keys.fullscreen_refresh_rate, set_stored_int, 4),
    resource_int("FullscreenEnabled", 0, &keys.fullscreen_enabled, set_stored_int, 5),
    resource_int("SaveResourcesOnExit", 0, &keys.save_resources_on_exit, set_stored_int, 6),
    resource_int("ConfirmOnExit", 1, &keys.confirm_on_exit, set_stored_int, 7),
    resource_string("MonitorDimensions", "", &keys.monitor_dimensions, set_monitor_dimensions),
    resource_string("InitialDefaultDir", "", &keys.initial_dirs[0], set_initial_dir, 0),
    resource_string("InitialTapeDir", "", &keys.initial_dirs[1], set_initial_dir, 1),
    resource_string("InitialDiskDir", "", &keys.initial_dirs[2], set_initial_dir, 2),
    resource_string("InitialAutostartDir", "", &keys.initial_dirs[3], set_initial_dir, 3),
    resource_string("InitialCartDir", "", &keys.initial_dirs[4], set_initial_dir, 4),
    resource_string("InitialSnapshotDir", "", &keys.initial_dirs[5], set_initial_dir, 5),
    resource_int("SingleCPU", 0, &keys.single_cpu, set_single_cpu),
    resource_int("Window0Xpos", default_position, &keys.window_x[0], set_stored_int, 8),
    resource_int("Window0Ypos", default_position, &keys.window_y[0], set_stored_int, 9),
    resource_int("Window1Xpos", default_position, &keys.window_x[1], set_stored_int, 10),
    resource_int("Window1Ypos", default_position, &keys.window_y[1], set_stored_int, 11),
    resource_int("VBLANKSync", 1, &keys.vblank_sync, set_stored_int, 12),
    RESOURCE_END,
};

// "-confirmexit" asks and "+confirmexit" does not, as their descriptions say.
const cmdline_option options[] = {
    cmdline_set("-saveres", "SaveResourcesOnExit", 1, "Save settings (resources) on exit"),
    cmdline_set("+saveres", "SaveResourcesOnExit", 0, "Never save settings (resources) on exit"),
    cmdline_set("-confirmexit", "ConfirmOnExit", 1, "Confirm quiting TAVO"),
    cmdline_set("+confirmexit", "ConfirmOnExit", 0, "Never confirm quiting TAVO"),
    cmdline_set("-singlecpu", "SingleCPU", 0, "Use all CPU on SMP systems"),
    cmdline_set("+singlecpu", "SingleCPU", 1, "Use only first CPU on SMP systems"),
    CMDLINE_END,
};

// The value starts as the fallback, which is what the caller gets if the lookup stores nothing.
int read_int(const char *name, int fallback)
{
    int value = fallback;
    resource_get_value(name, &value);
    return value;
}

void handle_message(MSG &msg)
{
    if (msg.message == WM_QUIT) {
        // Does not return: std::exit runs the registered exit handlers, ui_atexit_cleanup among
        // them.
        std::exit(int(msg.wParam));
    }
    // Windows owned by the monitor get their keys untranslated. For the others, a nonzero result
    // means the key has already been turned into a command, so dispatching it too would handle it
    // twice.
    if (ui.accelerators != nullptr && !monwin_owns_window(msg.hwnd) &&
        TranslateAcceleratorA(msg.hwnd, ui.accelerators, &msg)) {
        return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

// Builds each title from the stored one, so suffixes never pile up: "A" with "paused" becomes "A
// (paused)". A null suffix restores the plain title.
void set_all_titles_to(const char *suffix)
{
    for (int i = 0; i < ui.window_count; i++) {
        const std::string title = suffix != nullptr
                                      ? str_format("%s (%s)", ui.windows[i].title.c_str(), suffix)
                                      : ui.windows[i].title;
        SetWindowTextA(ui.windows[i].handle, title.c_str());
    }
}

// Restores the input state that entering a menu or a move loop switched off. The result is 0 only
// for a window that is minimised and also not the active one.
void update_active_after_loop(HWND window)
{
    hostinput_set_window_active(GetActiveWindow() == window || !IsIconic(window) ? 1 : 0);
    hostmouse_window_activated();
}

// Asks, saves and destroys, in that order. When the user declines, fullscreen_dialog_end balances
// the begin call and nothing else changes. A failed save is reported but doesn't stop the closing.
void close_sequence(HWND window)
{
    const int confirm = read_int("ConfirmOnExit", 1);
    const int save = read_int("SaveResourcesOnExit", 0);
    fullscreen_dialog_begin(window);
    vsync_restart_speed_measure();
    if (confirm != 0 &&
        MessageBoxA(window, exit_question, "TAVO",
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TASKMODAL) != IDYES) {
        fullscreen_dialog_end(window);
        return;
    }
    fullscreen_suspend(window);
    if (save != 0 && resource_save_file(nullptr) < 0) {
        ui_error_box("Cannot save settings.");
    }
    DestroyWindow(window);
}

// Uses only the first of the dropped files. With Shift held it is attached to drive 8, otherwise
// it is autostarted.
void drop_sequence(HDROP drop)
{
    char name[256];
    if (DragQueryFileA(drop, 0, name, sizeof name) != 0) {
        // The top bit tells whether the key is down at this moment.
        if (GetAsyncKeyState(VK_SHIFT) & 0x8000) {
            if (attach_disk(8, name) < 0) {
                ui_error_box("Cannot attach specified file");
            }
        } else if (autostart_autodetect(name, nullptr, 0, 1) < 0) {
            ui_error_box("Cannot autostart specified file.");
        }
    }
    // Frees the memory Windows allocated for the drop, so every path has to reach it, including a
    // failed name query.
    DragFinish(drop);
}

// comctl32 is loaded at run time so the program links without its import
// library.
void init_common_controls()
{
    // The module is left loaded, since the status bar windows created later run on its code.
    HMODULE module = LoadLibraryA("comctl32.dll");
    if (module == nullptr) {
        return;
    }
    auto init = reinterpret_cast<void(WINAPI *)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "InitCommonControls")));
    if (init != nullptr) {
        init();
    }
}

}  // namespace

int ui_register_settings() { return resource_register_table(settings); }
int ui_register_options() { return cmdline_register_table(options); }

void ui_free_settings()
{
    mem_free(keys.monitor_dimensions);
    for (char *dir : keys.initial_dirs) {
        mem_free(dir);
    }
    // Leaves null pointers behind, so nothing in keys refers to the freed strings.
    keys = {};
}

int ui_setup_windows(int *, char **)
{
    // Forgets all slots and handles, so this has to come before the first canvas window is opened.
    ui = {};
    ui.accelerators = LoadAcceleratorsA(host_instance(), MAKEINTRESOURCEA(IDR_ACCELERATORS));
    HICON icon = LoadIconA(host_instance(), MAKEINTRESOURCEA(IDI_TAVO));
    HCURSOR cursor = LoadCursorA(nullptr, IDC_ARROW);
    HBRUSH brush = CreateSolidBrush(RGB(1, 0, 0));

    WNDCLASSA wc{};
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ui_window_proc;
    wc.hInstance = host_instance();
    wc.hIcon = icon;
    wc.hCursor = cursor;
    wc.hbrBackground = brush;
    wc.lpszMenuName = MAKEINTRESOURCEA(IDR_MENU_C64);
    wc.lpszClassName = window_class;
    RegisterClassA(&wc);

    // The same structure is registered again with three fields changed. Its windows use the
    // default procedure, so destroying the main window posts no quit message.
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = main_window_class;
    RegisterClassA(&wc);

    ui.main_window = CreateWindowA(
        main_window_class, "No title",
        WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, host_instance(), nullptr);
    // Registers the status bar's window class, without which statusbar_create could not make a
    // bar.
    init_common_controls();
    statusbar_init();
    return 0;
}

int ui_init_display_modes()
{
    fullscreen_enumerate();
    // Exit handlers run in reverse order of registration, so this one runs before those registered
    // earlier.
    std::atexit(ui_atexit_cleanup);
    return 0;
}

// Runs before the exit handler's shutdown, which still finds the windows.
void ui_atexit_cleanup()
{
    for (window_slot &w : ui.windows) {
        w.title.clear();
    }
    if (ui.accelerators != nullptr) {
        DestroyAcceleratorTable(ui.accelerators);
        // From here on handle_message skips accelerator translation, so the destroyed table is not
        // used again.
        ui.accelerators = nullptr;
    }
    fullscreen_free_modes();
    filedlg_shutdown();
}

int ui_modules_ready() { return 0; }
void ui_on_shutdown() {}
void ui_settings_changed() {}

HWND ui_open_canvas_window(const char *title, int width, int height, int no_status_bar)
{
    const int n = ui.window_count;
    if (n >= UI_WINDOW_SLOTS) {
        log_print_message(LOG_DEFAULT, "Window creation failed");
        return nullptr;
    }
    // The preset values stay in force if the lookup stores nothing, as it may for a slot without
    // position keys.
    int x = default_position, y = default_position;
    resource_get_by_format("Window%dXpos", &x, n);
    resource_get_by_format("Window%dYpos", &y, n);
    ui.windows[n].title = title != nullptr ? title : "";
    // The handle isn't in its slot yet, so messages sent during creation find slot -1 in
    // ui_window_proc. This keeps the early WM_MOVE from overwriting the stored position.
    HWND window = CreateWindowA(
        window_class, ui.windows[n].title.c_str(),
        WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, x, y,
        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, host_instance(), nullptr);
    if (window == nullptr) {
        log_print_message(LOG_DEFAULT, "Window creation failed");
    }
    ui.windows[n].handle = window;
    ui.windows[n].width = width;
    ui.windows[n].height = height;
    // The slot is used up even when creation failed; its null handle marks it.
    ui.window_count++;
    if (window == nullptr) {
        return nullptr;
    }
    // The bar must exist before the resize below, which adds statusbar_height() to the canvas
    // height.
    if (!no_status_bar) {
        statusbar_create(window);
    }
    ui_resize_window(window, width, height);
    ShowWindow(window, host_show_command());
    return window;
}

// Takes the canvas size and works out the outer window size from it, leaving the window's position
// alone. Windows without a slot are ignored.
void ui_resize_window(HWND window, int width, int height)
{
    const int slot = ui_window_slot(window);
    if (slot < 0) {
        return;
    }
    ui.windows[slot].width = width;
    ui.windows[slot].height = height;

    RECT rect;
    GetClientRect(window, &rect);
    POINT corner{rect.left, rect.top};
    ClientToScreen(window, &corner);
    rect.left = corner.x;
    rect.top = corner.y;
    rect.right = corner.x + width;
    // With the client corner at (100, 80), a 320 by 200 canvas and a 40 pixel bar, the right edge
    // is 420 and the bottom edge 320.
    rect.bottom = corner.y + height + statusbar_height();
    // The styles must be the ones the window was created with, or the frame is measured wrongly.
    // TRUE adds the height of the menu row.
    AdjustWindowRect(&rect, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, TRUE);

    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    if (placement.showCmd == SW_SHOWNORMAL) {
        MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   TRUE);
    } else {
        // A minimised or maximised window keeps its present state; only the rectangle it returns
        // to gets the new size.
        RECT &restored = placement.rcNormalPosition;
        restored.right = restored.left + (rect.right - rect.left);
        restored.bottom = restored.top + (rect.bottom - rect.top);
        SetWindowPlacement(window, &placement);
        InvalidateRect(window, nullptr, FALSE);
    }
}

// Falls back to the hidden window until slot 0 holds a real handle.
HWND ui_main_window()
{
    return ui.window_count > 0 && ui.windows[0].handle != nullptr ? ui.windows[0].handle
                                                                  : ui.main_window;
}

int ui_window_slot(HWND window)
{
    // Needed because a slot whose window failed has a null handle and would match.
    if (window == nullptr) {
        return -1;
    }
    for (int i = 0; i < ui.window_count; i++) {
        if (ui.windows[i].handle == window) {
            return i;
        }
    }
    return -1;
}

void ui_window_canvas_size(int slot, int *width, int *height)
{
    *width = ui.windows[slot].width;
    *height = ui.windows[slot].height;
}

// Cases that return have dealt with the message fully; those that break also let Windows do its
// default work. The slot is -1 for a window not yet entered in ui, and cases that depend on it
// check for that.
LRESULT CALLBACK ui_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    const int slot = ui_window_slot(window);
    switch (message) {
    case WM_CREATE:
        DragAcceptFiles(window, TRUE);
        return 0;
    // Destroying any canvas window ends the whole program, not just that window.
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_MOVE:
        if (slot >= 0) {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof placement;
            GetWindowPlacement(window, &placement);
            // Only the normal state is recorded, since the coordinates of a minimised or maximised
            // window are no use as a starting position.
            if (placement.showCmd == SW_SHOWNORMAL) {
                RECT rect;
                GetWindowRect(window, &rect);
                resource_set_by_format("Window%dXpos", int(rect.left), slot);
                resource_set_by_format("Window%dYpos", int(rect.top), slot);
            }
        }
        break;
    case WM_SIZE:
        if (slot >= 0) {
            statusbar_on_size(window, message, wparam, lparam, slot);
        }
        return 0;
    // Losing activation switches input off but leaves the input window as it was; only gaining it
    // names a new one.
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE) {
            hostinput_set_window_active(1);
            hostinput_set_input_window(window);
        } else {
            hostinput_set_window_active(0);
        }
        hostmouse_window_activated();
        break;
    case WM_PAINT: {
        RECT update;
        // Has to be read before BeginPaint, which validates the window and so empties the update
        // region.
        if (!GetUpdateRect(window, &update, FALSE)) {
            break;
        }
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        hostcanvas_repaint(window, dc, update.left, update.top, update.right - update.left,
                           update.bottom - update.top);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CLOSE:
        close_sequence(window);
        return 0;
    // Claims the background is already erased, so Windows doesn't clear the picture before each
    // repaint, which would flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_SYSCOLORCHANGE:
        hostcanvas_note_change(hostcanvas_change::system_colors);
        break;
    case WM_DRAWITEM:
        statusbar_draw_item(wparam, lparam);
        return 0;
    case WM_DISPLAYCHANGE:
        hostcanvas_note_change(hostcanvas_change::display);
        break;
    case WM_KEYDOWN:
        hostkbd_key_down(wparam, lparam);
        return 0;
    case WM_KEYUP:
        hostkbd_key_up(wparam, lparam);
        return 0;
    // Windows sends F10 as a system key even without Alt. Returning 0 keeps the default procedure
    // from opening the menu with it.
    case WM_SYSKEYDOWN:
        // Alt combinations belong to the menus and accelerators.
        if (wparam == VK_F10) {
            hostkbd_key_down(wparam, lparam);
            return 0;
        }
        break;
    // Every release is passed on, so a key pressed before Alt went down doesn't stay stuck in the
    // emulated keyboard.
    case WM_SYSKEYUP:
        hostkbd_key_up(wparam, lparam);
        if (wparam == VK_F10) {
            return 0;
        }
        break;
    case WM_COMMAND:
        ui_dispatch_command(wparam, lparam, window);
        return 0;
    // The menu runs a message loop of its own while the emulation stands still. The check marks
    // are therefore refreshed before it shows, and the speed measurement starts afresh.
    case WM_ENTERMENULOOP:
        ui_update_check_marks(window);
        vsync_restart_speed_measure();
        hostinput_set_window_active(0);
        hostmouse_window_activated();
        break;
    case WM_ENTERSIZEMOVE:
        vsync_restart_speed_measure();
        hostinput_set_window_active(0);
        hostmouse_window_activated();
        break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        update_active_after_loop(window);
        break;
    case WM_DROPFILES:
        drop_sequence(reinterpret_cast<HDROP>(wparam));
        return 0;
    case WM_QUERYNEWPALETTE:
        hostcanvas_note_change(hostcanvas_change::palette_realise);
        break;
    case WM_PALETTECHANGED:
        // The window that changed the palette gets this message too; reacting to its own change
        // could set off an endless exchange.
        if (reinterpret_cast<HWND>(wparam) != window) {
            hostcanvas_note_change(hostcanvas_change::palette_changed);
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// A sole canvas window becomes the owner; among several, the active one does if it has a slot.
// Otherwise the box has no owner, and the fullscreen calls around it are left out.
int ui_message_box(const char *text, const char *title, UINT style)
{
    HWND owner = nullptr;
    if (ui.window_count == 1) {
        owner = ui.windows[0].handle;
    } else if (ui_window_slot(GetActiveWindow()) >= 0) {
        owner = GetActiveWindow();
    }
    if (owner != nullptr) {
        fullscreen_dialog_begin(owner);
    }
    const int answer = MessageBoxA(owner, text, title, style);
    if (owner != nullptr) {
        fullscreen_dialog_end(owner);
    }
    return answer;
}

void ui_error_box(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = str_vformat(format, args);
    va_end(args);
    // The text goes through "%s" because it is already formatted and may itself contain percent
    // signs. Logging comes before the console check, so the error is recorded even when no box is
    // shown.
    log_print_plain("%s", text.c_str());
    if (main_is_console_mode()) {
        return;
    }
    ui_message_box(text.c_str(), "TAVO Error!", MB_OK | MB_ICONSTOP);
    // The time the box stayed open must not count as emulation time.
    vsync_restart_speed_measure();
}

void ui_info_box(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = str_vformat(format, args);
    va_end(args);
    ui_message_box(text.c_str(), "TAVO Information", MB_OK | MB_ICONASTERISK);
    vsync_restart_speed_measure();
}

// Takes finished text rather than a format, so percent signs in it are shown as they are.
void ui_startup_error_box(const char *text)
{
    log_print_message(LOG_DEFAULT, "%s", text);
    if (!main_is_console_mode()) {
        ui_message_box(text, "TAVO Error!", MB_OK | MB_ICONSTOP);
    }
}

int ui_ask_monitor_on_jam(const char *text)
{
    // Without windows nobody can answer: a hard reset, as for No.
    if (main_is_console_mode()) {
        return 1;
    }
    const std::string question = std::string(text != nullptr ? text : "") + "\n\nStart monitor?";
    // Yes gives 2 and starts the monitor; any other answer gives 1.
    return ui_message_box(question.c_str(), "TAVO CPU JAM", MB_YESNO | MB_ICONQUESTION) == IDYES
               ? 2
               : 1;
}

int ui_ask_extend_image()
{
    // Without windows nobody can answer: the image keeps its 35 tracks.
    if (main_is_console_mode()) {
        return 0;
    }
    return ui_message_box("Extend image to 40-track format?", "TAVO question",
                          MB_YESNO | MB_ICONQUESTION) == IDYES
               ? 1
               : 0;
}

void ui_set_all_titles(const char *state) { set_all_titles_to(state); }

int ui_is_paused() { return ui.paused; }
void ui_set_paused(int value) { ui.paused = value; }

// Blocks the caller until the flag is cleared, normally by a command that handle_message
// dispatches. GetMessageA sleeps until a message comes, so a flag cleared in some other way is
// noticed only after the next one. The "paused" suffix is left in the titles.
void ui_pause_loop(uint16_t, void *)
{
    set_all_titles_to("paused");
    vsync_restart_speed_measure();
    while (ui.paused) {
        Sleep(10);
        MSG msg;
        // Only -1, an error, is skipped. GetMessageA returns 0 for WM_QUIT, which must still reach
        // handle_message for the program to end.
        if (GetMessageA(&msg, nullptr, 0, 0) != -1) {
            handle_message(msg);
        }
    }
}

void ui_wait_message()
{
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) != -1) {
        handle_message(msg);
    }
}

// Empties the queue without waiting: the peek leaves the message in place, so the GetMessageA that
// follows finds one at once. Messages posted by the handlers are dealt with in the same call.
void ui_dispatch_pending()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (GetMessageA(&msg, nullptr, 0, 0) == -1) {
            return;
        }
        handle_message(msg);
    }
}

// TRUE tells the dialog manager that the message was handled, FALSE leaves it to the default
// handling. Escape arrives as IDCANCEL, so it closes the box just as OK does.
INT_PTR CALLBACK ui_about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        const std::string version = str_format("Version %s", TAVO_VERSION);
        SetDlgItemTextA(dialog, IDC_ABOUT_VERSION, version.c_str());
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

int hostvideo_init() { return 0; }
void hostvideo_shutdown() {}
void hostvideo_release_resources() {}
