// The device settings dialogs: sound and SID, joysticks and key sets, RAM,
// datasette, custom speed, REU, IDE64 and ethernet. Their lists, rules and
// stores live in services/devicedlg; these procedures move control states
// to and from them.
#include <windows.h>

#include <prsht.h>

#include <string>

#include "c64/cart/tfe.h"
#include "c64/raminit.h"
#include "core/lib.h"
#include "core/resources.h"
#include "core/vsync.h"
#include "services/devicedlg.h"
#include "services/filedlg.h"
#include "services/hostinputmath.h"
#include "services/platform.h"
#include "services/uidialogs.h"
#include "win32/devicedlg_res.h"
#include "win32/fullscreen.h"
#include "win32/host.h"
#include "win32/hostinput.h"
#include "win32/hostjoy.h"
#include "win32/statusbar.h"
#include "win32/uidlg.h"

namespace {

constexpr int file_save = 1;
constexpr unsigned int all_files = 0x01;
// Bounds the text item_text can return: 259 characters plus the terminating zero. GetDlgItemTextA
// cuts longer text to fit.
constexpr int path_buffer = 260;

// Falls back to the handle of the running executable when host_instance() returns null, so
// templates can still be looked up there.
HINSTANCE resources() { return host_instance() ? host_instance() : GetModuleHandleA(nullptr); }

// The result code is not looked at: value starts as the fallback, and the fallback is what comes
// back if the call leaves value untouched.
int read_int(const char *key, int fallback = 0)
{
    int value = fallback;
    resource_get_value(key, &value);
    return value;
}

// Returns a copy, so callers hold no pointer into the resource store. A null value becomes "",
// because a std::string must not be built from a null pointer.
std::string read_string(const char *key)
{
    const char *value = nullptr;
    resource_get_value(key, &value);
    return value != nullptr ? value : "";
}

std::string item_text(HWND dialog, int id)
{
    char text[path_buffer] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Returns the zero-based position of the chosen entry, or -1 (CB_ERR) when nothing is selected.
// Callers pass that -1 on unless they test for it themselves.
int selection(HWND dialog, int id)
{
    return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
}

// An index of -1, or one past the last entry, clears the selection. CB_SETCURSEL sends no
// CBN_SELCHANGE, so a caller that changes a selection here must also update the controls that
// depend on it.
void select_entry(HWND dialog, int id, int index)
{
    SendDlgItemMessageA(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Positions in the lists are used as table indices or values throughout, which holds only while
// entries stay in the order they were added. A combo box with the CBS_SORT style would break that.
void add_item(HWND dialog, int id, const char *text)
{
    SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Appends to what the list already holds; it does not clear it first.
void fill(HWND dialog, int id, const devicedlg_list &list)
{
    for (int i = 0; i < list.count; ++i) {
        add_item(dialog, id, list.items[i]);
    }
}

// Fills the list and selects the entry of the key's value.
void show_list(HWND dialog, int id, const devicedlg_list &list, const char *key)
{
    fill(dialog, id, list);
    // The key holds a value, not a position, so devicedlg_list_index translates it. The list has
    // to be filled first, as an entry that does not exist yet cannot be selected.
    select_entry(dialog, id, devicedlg_list_index(list, read_int(key)));
}

void check(HWND dialog, int id, int on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : 0); }
// Yields exactly 1 or 0, the form the store functions take. A box in the indeterminate state would
// read as 0.
int checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0; }
void enable(HWND dialog, int id, bool on)
{
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// Every dialog runs in a full-screen dialog frame and restarts the speed
// measure, so the time it was open does not count as a slow frame.
INT_PTR run_dialog(HWND owner, int template_id, DLGPROC proc, LPARAM data = 0)
{
    fullscreen_dialog_begin(owner);
    vsync_restart_speed_measure();
    // Modal: this does not return until the dialog procedure calls EndDialog. If the dialog cannot
    // be created the result is -1, and the closing calls below still run, so each begin keeps its
    // matching end.
    const INT_PTR result =
        DialogBoxParamA(resources(), MAKEINTRESOURCEA(template_id), owner, proc, data);
    fullscreen_dialog_end(owner);
    vsync_restart_speed_measure();
    return result;
}

// Sound.

INT_PTR CALLBACK sound_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    // The driver buttons write their resource at the click, while the four lists are only read
    // when OK arrives.
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(dialog);
        show_list(dialog, IDC_SOUND_FREQUENCY, sounddlg_rates, "SoundSampleRate");
        show_list(dialog, IDC_SOUND_BUFFER, sounddlg_buffers, "SoundBufferSize");
        show_list(dialog, IDC_SOUND_OVERSAMPLE, sounddlg_oversampling, "SoundOversample");
        show_list(dialog, IDC_SOUND_SYNCH, sounddlg_sync, "SoundSpeedAdjustment");
        CheckRadioButton(dialog, IDC_SOUND_DIRECTX, IDC_SOUND_WMM,
                         sounddlg_uses_wmm(read_string("SoundDeviceName").c_str())
                             ? IDC_SOUND_WMM
                             : IDC_SOUND_DIRECTX);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_SOUND_DIRECTX:
            resource_set_value("SoundDeviceName", "dx");
            ui_show_status_text("Sound driver: DirectX");
            return TRUE;
        case IDC_SOUND_WMM:
            resource_set_value("SoundDeviceName", "wmm");
            ui_show_status_text("Sound driver: WMM");
            return TRUE;
        case IDOK:
            // The store receives list positions, not rates or sizes, and -1 for a list without a
            // selection. The controls are read here, before the shared call below gets the chance
            // to end the dialog.
            sounddlg_store(
                selection(dialog, IDC_SOUND_FREQUENCY), selection(dialog, IDC_SOUND_BUFFER),
                selection(dialog, IDC_SOUND_OVERSAMPLE), selection(dialog, IDC_SOUND_SYNCH));
            break;
        default:
            break;
        }
        return uidlg_end_on_button(dialog, wparam);
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

// SID sheet. Each page stores its controls when it stops being the active
// page (which OK also does for the page in front).

// A page's answer to a notification: FALSE lets the page go.
INT_PTR page_result(HWND page, LONG_PTR result)
{
    // A dialog procedure's return value only says whether the message was handled; the answer to a
    // notification travels in DWLP_MSGRESULT. It must be set right before returning TRUE, since
    // sending other messages in between could overwrite it.
    SetWindowLongPtrA(page, DWLP_MSGRESULT, result);
    return TRUE;
}

// Valid for WM_NOTIFY only, where lparam points to an NMHDR. For other messages the cast would
// read through an unrelated value.
UINT notification(LPARAM lparam) { return reinterpret_cast<NMHDR *>(lparam)->code; }

// Works in two ways: model, stereo and engine are written to their resources as soon as they are
// used, so the other pages can read them, while the filter box and the stereo address wait for
// PSN_KILLACTIVE.
INT_PTR CALLBACK sid_general_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: {
        uidlg_adjust_dialog(page);
        check(page, IDC_SID_FILTERS, read_int("SidFilters"));
        const int stereo = read_int("SidStereo");
        check(page, IDC_SID_STEREO, stereo);
        for (int i = 0; i < siddlg_address_count; ++i) {
            add_item(page, IDC_SID_STEREO_ADDRESS, siddlg_address_text(i).c_str());
        }
        // The resource holds an address and the list shows texts, so the address is turned into
        // its position. This comes after the loop that adds the entries.
        select_entry(page, IDC_SID_STEREO_ADDRESS,
                     siddlg_address_index(read_int("SidStereoAddressStart")));
        show_list(page, IDC_SID_ENGINE, siddlg_engines, "SidEngine");
        CheckRadioButton(page, IDC_SID_6581, IDC_SID_8580,
                         read_int("SidModel") != 0 ? IDC_SID_8580 : IDC_SID_6581);
        enable(page, IDC_SID_STEREO_ADDRESS, stereo != 0);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_SID_6581:
        case IDC_SID_8580:
            resource_set_value("SidModel", LOWORD(wparam) == IDC_SID_8580 ? 1 : 0);
            return TRUE;
        case IDC_SID_STEREO: {
            int stereo = 0;
            // The toggle flips the stored value and reports the new one in stereo, so the address
            // list follows the resource rather than the state of the check box.
            resource_toggle("SidStereo", &stereo);
            enable(page, IDC_SID_STEREO_ADDRESS, stereo != 0);
            return TRUE;
        }
        case IDC_SID_ENGINE: {
            // Only a new choice counts: focus notifications would set the
            // engine again and restart the sound for nothing.
            if (HIWORD(wparam) != CBN_SELCHANGE) {
                return FALSE;
            }
            const int engine = selection(page, IDC_SID_ENGINE);
            // An engine without its card or library is refused: show the
            // engine that stays.
            if (engine >= 0 && resource_set_value("SidEngine", engine) < 0) {
                select_entry(page, IDC_SID_ENGINE, read_int("SidEngine"));
            }
            return TRUE;
        }
        default:
            return FALSE;
        }
    case WM_NOTIFY:
        if (notification(lparam) == PSN_KILLACTIVE) {
            siddlg_store_general(checked(page, IDC_SID_FILTERS), checked(page, IDC_SID_STEREO),
                                 selection(page, IDC_SID_STEREO_ADDRESS));
            return page_result(page, FALSE);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Asks the resource for the engine instead of the General page's list, which belongs to another
// window. This works because the General page stores a new engine at the moment it is chosen.
void enable_quarn(HWND page)
{
    const bool on = siddlg_quarn_enabled(read_int("SidEngine"));
    enable(page, IDC_SID_QUARN_SAMPLING, on);
    enable(page, IDC_SID_QUARN_PASSBAND, on);
}

INT_PTR CALLBACK sid_quarn_proc(HWND page, UINT message, WPARAM, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(page);
        show_list(page, IDC_SID_QUARN_SAMPLING, siddlg_quarn_sampling, "SidQuarnSampling");
        // The cast to UINT keeps the bits, and TRUE makes the control show them as signed: a
        // passband of -5 is passed as 4294967291 and still appears as "-5".
        SetDlgItemInt(page, IDC_SID_QUARN_PASSBAND, static_cast<UINT>(read_int("SidQuarnPassband")),
                      TRUE);
        enable_quarn(page);
        return TRUE;
    case WM_NOTIFY:
        // WM_INITDIALOG comes once per page, but the engine can change on the General page
        // afterwards, so the enabled state is worked out again on every activation. The result 0
        // accepts the activation.
        if (notification(lparam) == PSN_SETACTIVE) {
            enable_quarn(page);
            return page_result(page, 0);
        }
        if (notification(lparam) == PSN_KILLACTIVE) {
            // The passband is handed over as text; turning it into a number is left to the store
            // function.
            siddlg_store_quarn(selection(page, IDC_SID_QUARN_SAMPLING),
                               item_text(page, IDC_SID_QUARN_PASSBAND).c_str());
            return page_result(page, FALSE);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The devices the HardSID page found at its init.
int hardsid_count;

// Engine and stereo are read afresh from the resources on each call, as the General page may have
// changed both. Only the device count is kept from the page's init.
void enable_hardsid(HWND page)
{
    const int engine = read_int("SidEngine");
    const int count = hardsid_count;
    enable(page, IDC_SID_HARDSID_MAIN, siddlg_hardsid_main_enabled(engine, count));
    enable(page, IDC_SID_HARDSID_RIGHT,
           siddlg_hardsid_right_enabled(engine, count, read_int("SidStereo")));
}

INT_PTR CALLBACK sid_hardsid_proc(HWND page, UINT message, WPARAM, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: {
        uidlg_adjust_dialog(page);
        // Kept in a variable so that later activations use the same count the lists were filled
        // with.
        hardsid_count = hardsid_device_count();
        for (int i = 0; i < hardsid_count; ++i) {
            // Entries are the numbers from 0 up, so an entry's position is also its device number:
            // with two devices the lists hold "0" and "1". The stored device can therefore be
            // selected below without translation.
            const std::string number = std::to_string(i);
            add_item(page, IDC_SID_HARDSID_MAIN, number.c_str());
            add_item(page, IDC_SID_HARDSID_RIGHT, number.c_str());
        }
        // The fallback of -1 means no selection. A stored number beyond the devices found also
        // leaves the list without a selection.
        select_entry(page, IDC_SID_HARDSID_MAIN, read_int("SidHardSIDMain", -1));
        select_entry(page, IDC_SID_HARDSID_RIGHT, read_int("SidHardSIDRight", -1));
        enable_hardsid(page);
        return TRUE;
    }
    case WM_NOTIFY:
        if (notification(lparam) == PSN_SETACTIVE) {
            enable_hardsid(page);
            return page_result(page, 0);
        }
        if (notification(lparam) == PSN_KILLACTIVE) {
            siddlg_store_hardsid(selection(page, IDC_SID_HARDSID_MAIN),
                                 selection(page, IDC_SID_HARDSID_RIGHT));
            return page_result(page, FALSE);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// comctl32 is loaded at run time, as the program links without its import
// library; without it there is no sheet.
INT_PTR run_property_sheet(PROPSHEETHEADERA *header)
{
    HMODULE comctl = LoadLibraryA("comctl32.dll");
    if (comctl == nullptr) {
        return -1;
    }
    using sheet_call = INT_PTR(WINAPI *)(PROPSHEETHEADERA *);
    // GetProcAddress returns a generic function pointer. Going through void (*)() first is the
    // conversion that compilers accept without a function type warning; the signature in
    // sheet_call has to match PropertySheetA exactly, as nothing checks it.
    auto run = reinterpret_cast<sheet_call>(
        reinterpret_cast<void (*)()>(GetProcAddress(comctl, "PropertySheetA")));
    // Uses -1 for a missing entry point too, the value PropertySheetA itself returns on failure.
    const INT_PTR result = run != nullptr ? run(header) : -1;
    // The library may go only now: the sheet is modal, so once run has returned no window of it
    // still needs code from comctl32.
    FreeLibrary(comctl);
    return result;
}

// Joysticks.

struct joy_port_controls {
    // Control ids and resource keys of one port side by side, so the functions below serve both
    // ports by taking a row of joy_ports instead of repeating themselves.
    int device, speed, axis, button;
    const char *device_key, *speed_key, *axis_key, *button_key;
};
constexpr joy_port_controls joy_ports[2] = {
    {IDC_JOY_DEVICE1, IDC_JOY_SPEED1, IDC_JOY_AXIS1, IDC_JOY_BUTTON1, "JoyDevice1",
     "JoyAutofire1Speed", "JoyAutofire1Axis", "JoyAutofire1Button"},
    {IDC_JOY_DEVICE2, IDC_JOY_SPEED2, IDC_JOY_AXIS2, IDC_JOY_BUTTON2, "JoyDevice2",
     "JoyAutofire2Speed", "JoyAutofire2Axis", "JoyAutofire2Button"},
};

// The devices as they were when the dialog opened. A device choice is stored at once, so Cancel
// needs these values to put the old ones back.
struct joy_dialog_state {
    int remembered_device[2];
};
joy_dialog_state joy;

// Reads the current selections, so it must run after the device and axis lists have been filled
// and set.
void enable_port(HWND dialog, const joy_port_controls &port)
{
    const int device = selection(dialog, port.device);
    enable(dialog, port.speed, joydlg_speed_enabled(device, selection(dialog, port.axis)));
    enable(dialog, port.axis, joydlg_lists_enabled(device));
    enable(dialog, port.button, joydlg_lists_enabled(device));
}

// The axis and button lists of the port's device, at their keys.
void fill_autofire_lists(HWND dialog, const joy_port_controls &port)
{
    const int device = selection(dialog, port.device);
    // The lists may still hold the entries of the previous device, as this also runs after a
    // device change.
    SendDlgItemMessageA(dialog, port.axis, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessageA(dialog, port.button, CB_RESETCONTENT, 0, 0);
    // The fixed first entry is added whatever the device is, so position 0 exists in both lists
    // and the device's own axes and buttons follow from position 1.
    add_item(dialog, port.axis, joydlg_axis_first_item);
    add_item(dialog, port.button, joydlg_button_first_item);
    if (joydlg_lists_enabled(device)) {
        hostjoy_list_axes(GetDlgItem(dialog, port.axis), device);
        hostjoy_list_buttons(GetDlgItem(dialog, port.button), device);
    }
    // The stored number is used directly as a position. It may not fit the present device: in a
    // list of three entries (0 to 2) a stored 3 clears the selection, and port_state later turns
    // the resulting -1 into 0.
    select_entry(dialog, port.axis, read_int(port.axis_key));
    select_entry(dialog, port.button, read_int(port.button_key));
}

// Writes the corrected number back into the box, so the user sees the value that will be stored.
void clamp_speed(HWND dialog, int id)
{
    const int speed = joydlg_clamp_speed_text(item_text(dialog, id).c_str());
    SetDlgItemInt(dialog, id, static_cast<UINT>(speed), FALSE);
}

// Collects one port for joydlg_store. The speed is clamped again here because pressing Return
// triggers OK without moving the focus, so the EN_KILLFOCUS correction may not have run. A list
// without a selection counts as its first entry.
joydlg_port port_state(HWND dialog, const joy_port_controls &port)
{
    const int axis = selection(dialog, port.axis);
    const int button = selection(dialog, port.button);
    return {selection(dialog, port.device),
            joydlg_clamp_speed_text(item_text(dialog, port.speed).c_str()), axis < 0 ? 0 : axis,
            button < 0 ? 0 : button};
}

void keyset_open(HWND owner, int set);

// Device choices take effect immediately, while speed, axis and button are stored on OK. Cancel
// therefore only has to restore the two devices.
INT_PTR CALLBACK joy_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(dialog);
        for (int p = 0; p < 2; ++p) {
            const joy_port_controls &port = joy_ports[p];
            // The fixed devices come first and those found on the host are appended, because an
            // entry's position is the number kept in the device key.
            for (const char *item : joydlg_device_items) {
                add_item(dialog, port.device, item);
            }
            hostjoy_list_devices(GetDlgItem(dialog, port.device));
            joy.remembered_device[p] = read_int(port.device_key);
            select_entry(dialog, port.device, joy.remembered_device[p]);
            SetDlgItemInt(dialog, port.speed, static_cast<UINT>(read_int(port.speed_key)), FALSE);
            // The order matters: the device must be selected before its axis and button lists are
            // filled, and enable_port in turn needs the axis selection made there.
            fill_autofire_lists(dialog, port);
            enable_port(dialog, port);
        }
        enable(dialog, IDC_JOY_CALIBRATE, hostinput_have_dinput());
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        const int code = HIWORD(wparam);
        for (const joy_port_controls &port : joy_ports) {
            // Lists also send focus and drop-down notifications with the same id, so the code is
            // tested too. Those others match no case here and end at the FALSE below.
            if (id == port.device && code == CBN_SELCHANGE) {
                const int device = selection(dialog, port.device);
                resource_set_value(port.device_key, device);
                // A device without lists leaves the old entries in place; enable_port then settles
                // whether they can be used.
                if (joydlg_lists_enabled(device)) {
                    fill_autofire_lists(dialog, port);
                }
                enable_port(dialog, port);
                return TRUE;
            }
            if (id == port.axis && code == CBN_SELCHANGE) {
                // Position 0 is the fixed first entry. Choosing one of the device's own axes, at
                // position 1 or higher, disables the speed box, and going back to entry 0 enables
                // it again.
                enable(dialog, port.speed, selection(dialog, port.axis) == 0);
                return TRUE;
            }
            if (id == port.speed && code == EN_KILLFOCUS) {
                clamp_speed(dialog, port.speed);
                return TRUE;
            }
        }
        switch (id) {
        case IDC_JOY_KEYSET_A:
        case IDC_JOY_KEYSET_B:
            keyset_open(dialog, id == IDC_JOY_KEYSET_B ? 1 : 0);
            return TRUE;
        case IDC_JOY_CALIBRATE:
            hostjoy_run_control_panel(dialog);
            return TRUE;
        case IDOK:
            // Both ports go in one call, each read from its controls at this moment.
            joydlg_store(port_state(dialog, joy_ports[0]), port_state(dialog, joy_ports[1]));
            break;
        case IDCANCEL:
            resource_set_value("JoyDevice1", joy.remembered_device[0]);
            resource_set_value("JoyDevice2", joy.remembered_device[1]);
            break;
        default:
            return FALSE;
        }
        return uidlg_end_on_button(dialog, wparam);
    }
    case WM_CLOSE:
        // Goes through the IDCANCEL case instead of calling EndDialog, so closing the window
        // restores the remembered devices just as Cancel does.
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// Key sets: the buttons and texts of the directions in key order.
struct keyset_controls {
    int button, text;
};
// A row's index is also the index into keyset.codes and the direction given to the prompt's title,
// so rows may not be reordered without changing the order of the stored keys as well.
constexpr keyset_controls keyset_rows[keysetdlg_keys] = {
    {IDC_KEYSET_NW, IDC_KEYSET_NW_TEXT},     {IDC_KEYSET_N, IDC_KEYSET_N_TEXT},
    {IDC_KEYSET_NE, IDC_KEYSET_NE_TEXT},     {IDC_KEYSET_E, IDC_KEYSET_E_TEXT},
    {IDC_KEYSET_SE, IDC_KEYSET_SE_TEXT},     {IDC_KEYSET_S, IDC_KEYSET_S_TEXT},
    {IDC_KEYSET_SW, IDC_KEYSET_SW_TEXT},     {IDC_KEYSET_W, IDC_KEYSET_W_TEXT},
    {IDC_KEYSET_FIRE, IDC_KEYSET_FIRE_TEXT},
};

// Working state shared by the key set dialog and its key prompt. Both are modal and the prompt
// opens from within the dialog, so one global instance is enough. The codes are edited here and
// reach the resources only through OK.
struct keyset_state {
    int set;
    int codes[keysetdlg_keys];
    int direction;
    WNDPROC prompt_proc;
};
keyset_state keyset;

// The prompt's own window procedure: it asks for every key, so Escape and
// Return arrive as keys instead of closing it, and takes the first one.
LRESULT CALLBACK prompt_key_proc(HWND prompt, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    // Keys pressed with Alt, and F10, arrive as WM_SYSKEYDOWN, so both messages are needed to
    // accept them.
    case WM_SYSKEYDOWN:
        // The code is derived from lparam, which carries the scan code and the extended-key bit,
        // rather than from the virtual key in wparam.
        keyset.codes[keyset.direction] =
            keysetdlg_code_from_key_data(static_cast<unsigned int>(lparam));
        EndDialog(prompt, IDOK);
        return 0;
    default:
        // Everything else goes to the procedure that was in place before, without which the prompt
        // would no longer behave as a dialog.
        return CallWindowProcA(keyset.prompt_proc, prompt, message, wparam, lparam);
    }
}

INT_PTR CALLBACK prompt_proc(HWND prompt, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(prompt);
        SetWindowTextA(prompt, keysetdlg_prompt_title(keyset.direction).c_str());
        // Replaces the window procedure of the prompt itself and keeps the previous one, which
        // prompt_key_proc needs for every message it does not handle.
        keyset.prompt_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(prompt, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prompt_key_proc)));
        // Key messages go to the window with the focus, so the prompt takes it itself. Returning
        // FALSE keeps the dialog manager from moving the focus to a control afterwards.
        SetFocus(prompt);
        return FALSE;
    case WM_CLOSE:
        // Leaves keyset.codes alone, so closing the prompt keeps the key this direction had.
        EndDialog(prompt, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

void show_key_names(HWND dialog)
{
    for (int i = 0; i < keysetdlg_keys; ++i) {
        SetDlgItemTextA(dialog, keyset_rows[i].text, hostkbd_key_name(keyset.codes[i]));
    }
}

INT_PTR CALLBACK keyset_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(dialog);
        // Fills the working copy before the names are shown from it. keyset.set must already be
        // set by then, which keyset_open does.
        keysetdlg_load(keyset.set, keyset.codes);
        SetWindowTextA(dialog, keyset.set == 0 ? "Configure Keyset A" : "Configure Keyset B");
        show_key_names(dialog);
        return TRUE;
    case WM_COMMAND:
        for (int i = 0; i < keysetdlg_keys; ++i) {
            if (LOWORD(wparam) == keyset_rows[i].button) {
                keyset.direction = i;
                // Opened directly rather than with run_dialog, since the key set dialog around it
                // already runs in a full-screen dialog frame.
                DialogBoxParamA(resources(), MAKEINTRESOURCEA(IDD_KEYPROMPT), dialog, prompt_proc,
                                0);
                show_key_names(dialog);
                return TRUE;
            }
        }
        if (LOWORD(wparam) == IDOK) {
            // The one place where the codes are written back; Cancel and the close box simply drop
            // the working copy.
            keysetdlg_store(keyset.set, keyset.codes);
        }
        return uidlg_end_on_button(dialog, wparam);
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

void keyset_open(HWND owner, int set)
{
    // Clears what an earlier run left behind. The set number has to be in place before run_dialog,
    // because WM_INITDIALOG reads it. When opened from the joystick dialog, the frame begun here
    // nests inside that dialog's own.
    keyset = {};
    keyset.set = set;
    run_dialog(owner, IDD_KEYSETDLG, keyset_proc);
}

// RAM.

constexpr struct {
    int id;
    const char *key;
    const devicedlg_list *list;
} ram_lists[] = {
    {IDC_RAM_START, "RAMInitStartValue", &ramdlg_start_values},
    {IDC_RAM_VALUE_INVERT, "RAMInitValueInvert", &ramdlg_lengths},
    {IDC_RAM_PATTERN_INVERT, "RAMInitPatternInvert", &ramdlg_lengths},
};

// Values to restore on Cancel, in the order of ram_lists, and the preview's font. The array size
// and the loops to 3 must grow together with ram_lists.
struct ram_dialog_state {
    int remembered[3];
    HFONT font;
};
ram_dialog_state ram;

// The preview function takes no arguments, so it cannot see the lists of this dialog: a new choice
// must be stored in its resource before this is called. Windows edit controls need CR LF pairs to
// break lines, hence the conversion.
void show_ram_preview(HWND dialog)
{
    SetDlgItemTextA(dialog, IDC_RAM_PREVIEW,
                    ramdlg_preview_crlf(raminit_pattern_preview()).c_str());
}

INT_PTR CALLBACK ram_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(dialog);
        for (int i = 0; i < 3; ++i) {
            // Each old value is saved before the user can change anything, since choices are
            // stored while the dialog is open.
            ram.remembered[i] = read_int(ram_lists[i].key);
            show_list(dialog, ram_lists[i].id, *ram_lists[i].list, ram_lists[i].key);
        }
        // A negative height asks for a character height of 12 units instead of a cell height. No
        // face is named, so Windows picks one that fits the fixed pitch, which keeps the columns
        // of the preview aligned.
        ram.font =
            CreateFontA(-12, -7, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, nullptr);
        // The control uses the font but does not own it. The handle is kept in ram so that it can
        // be deleted when the dialog goes.
        SendDlgItemMessageA(dialog, IDC_RAM_PREVIEW, WM_SETFONT, reinterpret_cast<WPARAM>(ram.font),
                            FALSE);
        show_ram_preview(dialog);
        return TRUE;
    case WM_COMMAND:
        for (const auto &list : ram_lists) {
            // Only a new choice is stored: the lists' focus notifications
            // as the dialog closes would undo Cancel's restore.
            if (LOWORD(wparam) == list.id && HIWORD(wparam) == CBN_SELCHANGE) {
                int value = 0;
                // A selection for which no list value is found changes nothing. Otherwise the
                // value is stored first and the preview is drawn from it.
                if (devicedlg_list_value(*list.list, selection(dialog, list.id), &value)) {
                    resource_set_value(list.key, value);
                    show_ram_preview(dialog);
                }
                return TRUE;
            }
        }
        if (LOWORD(wparam) == IDCANCEL) {
            for (int i = 0; i < 3; ++i) {
                resource_set_value(ram_lists[i].key, ram.remembered[i]);
            }
        }
        return uidlg_end_on_button(dialog, wparam);
    case WM_CLOSE:
        // The close box keeps what the lists stored.
        EndDialog(dialog, IDOK);
        return TRUE;
    case WM_DESTROY:
        // WM_DESTROY comes however the dialog ends, so the font is released for OK, Cancel and the
        // close box alike. Clearing the handle prevents a second deletion.
        if (ram.font != nullptr) {
            DeleteObject(ram.font);
            ram.font = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Datasette.

INT_PTR CALLBACK datasette_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(dialog);
        check(dialog, IDC_DATASETTE_RESET, read_int("DatasetteResetWithCPU"));
        show_list(dialog, IDC_DATASETTE_TUNING, datasettedlg_tunings, "DatasetteSpeedTuning");
        show_list(dialog, IDC_DATASETTE_ZERO_GAP, datasettedlg_zero_gaps, "DatasetteZeroGapDelay");
        return TRUE;
    case WM_COMMAND:
        // Nothing is written before this point, so Cancel and the close box need no restoring.
        if (LOWORD(wparam) == IDOK) {
            datasettedlg_store(checked(dialog, IDC_DATASETTE_RESET),
                               selection(dialog, IDC_DATASETTE_TUNING),
                               selection(dialog, IDC_DATASETTE_ZERO_GAP));
        }
        return uidlg_end_on_button(dialog, wparam);
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

// REU.

void enable_reu(HWND dialog)
{
    const bool on = checked(dialog, IDC_REU_ENABLE) != 0;
    enable(dialog, IDC_REU_SIZE, on);
    enable(dialog, IDC_REU_FILE, on);
    enable(dialog, IDC_REU_BROWSE, on);
}

INT_PTR CALLBACK reu_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(dialog);
        check(dialog, IDC_REU_ENABLE, read_int("REU"));
        show_list(dialog, IDC_REU_SIZE, reudlg_sizes, "REUsize");
        SetDlgItemTextA(dialog, IDC_REU_FILE, read_string("REUfilename").c_str());
        // Must come after the box has been set from the resource, as it reads the box.
        enable_reu(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_REU_ENABLE:
            enable_reu(dialog);
            return TRUE;
        case IDC_REU_BROWSE:
            // The chosen path lands in the file box only; the resource is written on OK from
            // whatever the box then holds.
            filedlg_select_to_item(dialog, "Select File for REU", all_files, file_save,
                                   IDC_REU_FILE);
            return TRUE;
        case IDOK:
            // Size and file are passed on even when the unit is switched off and their controls
            // are disabled.
            reudlg_store(checked(dialog, IDC_REU_ENABLE), selection(dialog, IDC_REU_SIZE),
                         item_text(dialog, IDC_REU_FILE).c_str());
            break;
        default:
            break;
        }
        return uidlg_end_on_button(dialog, wparam);
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

// IDE64.

void show_ide64_size(HWND dialog)
{
    SetDlgItemTextA(dialog, IDC_IDE64_SIZE,
                    ide64dlg_size_text(selection(dialog, IDC_IDE64_CYLINDERS),
                                       selection(dialog, IDC_IDE64_HEADS),
                                       selection(dialog, IDC_IDE64_SECTORS))
                        .c_str());
}

void enable_ide64(HWND dialog)
{
    // The reverse of the REU rule: a ticked box disables the three lists, since the geometry is
    // chosen by hand only without detection.
    const bool on = checked(dialog, IDC_IDE64_AUTODETECT) == 0;
    enable(dialog, IDC_IDE64_CYLINDERS, on);
    enable(dialog, IDC_IDE64_HEADS, on);
    enable(dialog, IDC_IDE64_SECTORS, on);
}

// Adds count consecutive numbers: first 1 and count 3 give "1", "2", "3" at positions 0, 1 and 2.
void fill_numbers(HWND dialog, int id, int first, int count)
{
    for (int i = 0; i < count; ++i) {
        add_item(dialog, id, std::to_string(first + i).c_str());
    }
}

INT_PTR CALLBACK ide64_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(dialog);
        SetDlgItemTextA(dialog, IDC_IDE64_FILE, read_string("IDE64Image").c_str());
        check(dialog, IDC_IDE64_AUTODETECT, read_int("IDE64AutodetectSize"));
        fill_numbers(dialog, IDC_IDE64_CYLINDERS, 1, ide64dlg_cylinder_items);
        fill_numbers(dialog, IDC_IDE64_HEADS, 1, ide64dlg_head_items);
        fill_numbers(dialog, IDC_IDE64_SECTORS, 0, ide64dlg_sector_items);
        // Cylinder and head lists start at 1, so the position is the value less one: 16 heads are
        // at position 15. The sector list starts at 0, so there the value is the position.
        select_entry(dialog, IDC_IDE64_CYLINDERS, read_int("IDE64Cylinders") - 1);
        select_entry(dialog, IDC_IDE64_HEADS, read_int("IDE64Heads") - 1);
        select_entry(dialog, IDC_IDE64_SECTORS, read_int("IDE64Sectors"));
        enable_ide64(dialog);
        show_ide64_size(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_IDE64_CYLINDERS:
        case IDC_IDE64_HEADS:
        case IDC_IDE64_SECTORS:
            // Runs for every notification of the three lists, not just a new choice; it only
            // rebuilds the text from the current selections.
            show_ide64_size(dialog);
            return TRUE;
        case IDC_IDE64_AUTODETECT:
            enable_ide64(dialog);
            return TRUE;
        case IDC_IDE64_BROWSE:
            filedlg_select_to_item(dialog, "Select HD image file", all_files, file_save,
                                   IDC_IDE64_FILE);
            return TRUE;
        case IDOK:
            // Hands over positions as they stand, so cylinder number 1 arrives in the store as 0.
            ide64dlg_store(
                item_text(dialog, IDC_IDE64_FILE).c_str(), checked(dialog, IDC_IDE64_AUTODETECT),
                selection(dialog, IDC_IDE64_CYLINDERS), selection(dialog, IDC_IDE64_HEADS),
                selection(dialog, IDC_IDE64_SECTORS));
            break;
        default:
            break;
        }
        return uidlg_end_on_button(dialog, wparam);
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

// Ethernet.

// The host interface at the index: its name and description, "" past the end.
void interface_at(int index, std::string *name, std::string *description)
{
    name->clear();
    description->clear();
    // The index is tested first so that no enumeration is started for "no selection". When begin
    // fails there is nothing to end, and both strings stay empty.
    if (index < 0 || !tfe_interface_list_begin()) {
        return;
    }
    char *n = nullptr;
    char *d = nullptr;
    // Interfaces can only be reached by walking the list from its start, so i counts along until
    // it meets the index.
    for (int i = 0; tfe_interface_list_next(&n, &d); ++i) {
        if (i == index) {
            *name = n != nullptr ? n : "";
            *description = d != nullptr ? d : "";
        }
        // Each successful step hands over two strings that the caller has to free. They are
        // released after copying and before the break, so the wanted entry does not leak either.
        mem_free(n);
        mem_free(d);
        n = d = nullptr;
        if (i == index) {
            break;
        }
    }
    // Every successful begin needs this call, whether the loop ran to the end or stopped at the
    // index.
    tfe_interface_list_end();
}

// Recomputes all dependent controls from the stored disabled flag and the mode list. It is called
// after init and on any notification of the two lists, so it must not rely on what changed.
void eth_update(HWND dialog)
{
    const int disabled = read_int("ETHERNET_DISABLED");
    const ethdlg_state state = ethdlg_rule(disabled, selection(dialog, IDC_ETH_MODE));
    enable(dialog, IDC_ETH_MODE_LABEL, state.mode_enabled);
    enable(dialog, IDC_ETH_MODE, state.mode_enabled);
    // OK shares the rule of the mode list: when the mode cannot be changed, the dialog can only be
    // left without storing.
    enable(dialog, IDOK, state.mode_enabled);
    for (int id : {IDC_ETH_INTERFACE_LABEL, IDC_ETH_INTERFACE, IDC_ETH_INTERFACE_NAME,
                   IDC_ETH_INTERFACE_DESCRIPTION}) {
        enable(dialog, id, state.interface_enabled);
    }
    std::string name;
    std::string description;
    // The host's interfaces are enumerated only when one can be chosen; otherwise both texts are
    // blanked.
    if (state.interface_enabled) {
        interface_at(selection(dialog, IDC_ETH_INTERFACE), &name, &description);
    }
    SetDlgItemTextA(dialog, IDC_ETH_INTERFACE_NAME, name.c_str());
    SetDlgItemTextA(dialog, IDC_ETH_INTERFACE_DESCRIPTION, description.c_str());
}

void eth_init(HWND dialog)
{
    for (const char *mode : ethdlg_modes) {
        add_item(dialog, IDC_ETH_MODE, mode);
    }
    select_entry(dialog, IDC_ETH_MODE,
                 ethdlg_mode_from_keys(read_int("ETHERNET_ACTIVE"), read_int("ETHERNET_AS_RR")));
    const std::string chosen = read_string("ETHERNET_INTERFACE");
    if (tfe_interface_list_begin()) {
        char *name = nullptr;
        char *description = nullptr;
        for (int i = 0; tfe_interface_list_next(&name, &description); ++i) {
            // An interface without a name is still added, as "". Skipping it would shift later
            // entries, and interface_at would then describe the wrong interface for a position.
            add_item(dialog, IDC_ETH_INTERFACE, name != nullptr ? name : "");
            // The saved choice is matched by name. If no interface carries it, nothing is
            // selected, and eth_update shows empty texts for position -1.
            if (name != nullptr && chosen == name) {
                select_entry(dialog, IDC_ETH_INTERFACE, i);
            }
            mem_free(name);
            mem_free(description);
            name = description = nullptr;
        }
        tfe_interface_list_end();
    }
    // Last, because it reads the selections made above.
    eth_update(dialog);
}

INT_PTR CALLBACK eth_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        uidlg_adjust_dialog(dialog);
        eth_init(dialog);
        // Ending a dialog during WM_INITDIALOG closes it before it is shown, so here the user sees
        // just the message box.
        if (read_int("ETHERNET_DISABLED") != 0) {
            MessageBoxA(dialog, ethdlg_unavailable_text, ethdlg_unavailable_title,
                        MB_OK | MB_ICONINFORMATION);
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDC_ETH_MODE:
        case IDC_ETH_INTERFACE:
            eth_update(dialog);
            return TRUE;
        case IDOK: {
            // Sized for the longest interface name plus the terminator; longer text is cut to fit.
            char text[ethdlg_interface_max + 1] = "";
            GetDlgItemTextA(dialog, IDC_ETH_INTERFACE, text, sizeof text);
            // Stores the interface by name, the same form eth_init compares, so the choice
            // survives a change in the order of the host's list.
            ethdlg_store(selection(dialog, IDC_ETH_MODE), text);
            break;
        }
        default:
            break;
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

void sounddlg_open(HWND owner) { run_dialog(owner, IDD_SOUNDDLG, sound_proc); }

void siddlg_open(HWND owner)
{
    struct {
        int template_id;
        const char *title;
        DLGPROC proc;
    } const pages[] = {
        {IDD_SID_GENERAL, "General", sid_general_proc},
        {IDD_SID_QUARN, "Quarn", sid_quarn_proc},
        {IDD_SID_HARDSID, "HardSID", sid_hardsid_proc},
    };
    // Zeroed so that fields not set below are null. The array has to live until the sheet closes,
    // which holds because the sheet runs modally inside this function. The size 3 must match pages
    // and nPages.
    PROPSHEETPAGEA page[3] = {};
    for (int i = 0; i < 3; ++i) {
        page[i].dwSize = sizeof page[i];
        // Makes the tab show pszTitle instead of the caption in the page's template.
        page[i].dwFlags = PSP_USETITLE;
        page[i].hInstance = resources();
        page[i].pszTemplate = MAKEINTRESOURCEA(pages[i].template_id);
        page[i].pfnDlgProc = pages[i].proc;
        page[i].pszTitle = pages[i].title;
    }
    PROPSHEETHEADERA header = {};
    header.dwSize = sizeof header;
    // PSH_PROPSHEETPAGE says that ppsp points to page structures rather than to page handles.
    // PSH_NOAPPLYNOW removes the Apply button.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.hwndParent = owner;
    header.hInstance = resources();
    header.pszCaption = "SID settings";
    header.nPages = 3;
    header.nStartPage = 0;
    header.ppsp = page;
    uidlg_adjust_sheet(reinterpret_cast<PROPSHEETHEADER *>(&header));
    // Repeats the frame of run_dialog by hand, because a property sheet is not opened through
    // DialogBoxParamA. The sheet's result is not needed, as the pages store their own settings.
    fullscreen_dialog_begin(owner);
    vsync_restart_speed_measure();
    run_property_sheet(&header);
    fullscreen_dialog_end(owner);
    vsync_restart_speed_measure();
}

void joydlg_open(HWND owner)
{
    joy = {};
    run_dialog(owner, IDD_JOYDLG, joy_proc);
}

void ramdlg_open(HWND owner)
{
    // Starts with a null font, so the WM_DESTROY handler deletes nothing unless this run created
    // one.
    ram = {};
    run_dialog(owner, IDD_RAMDLG, ram_proc);
}

void datasettedlg_open(HWND owner) { run_dialog(owner, IDD_DATASETTEDLG, datasette_proc); }

// Runs a text request instead of a dialog procedure of its own: the box opens with the present
// speed, and the edited text comes back in the same request.
void speeddlg_run(HWND owner)
{
    strdlg_request request = {};
    request.owner = owner;
    request.template_id = IDD_SPEEDDLG;
    request.edit_id = IDC_SPEED_VALUE;
    uistr_copy(request.text, std::to_string(read_int("Speed")).c_str(), sizeof request.text);
    fullscreen_dialog_begin(owner);
    vsync_restart_speed_measure();
    strdlg_run(&request);
    fullscreen_dialog_end(owner);
    vsync_restart_speed_measure();
    int speed = 0;
    // The speed changes only if the dialog was accepted and its text parses; in all other cases
    // the stored value stays as it was.
    if (request.accepted && speeddlg_parse(request.text, &speed)) {
        resource_set_value("Speed", speed);
    }
}

void reudlg_open(HWND owner) { run_dialog(owner, IDD_REUDLG, reu_proc); }
void ide64dlg_open(HWND owner) { run_dialog(owner, IDD_IDE64DLG, ide64_proc); }
void ethdlg_open(HWND owner) { run_dialog(owner, IDD_ETHDLG, eth_proc); }
