// Least menu commands until the command module exists: Exit, About and the
// full-screen toggle.
#include "win32/uicmd.h"

#include "core/resources.h"
#include "win32/fullscreen.h"
#include "win32/host.h"
#include "win32/ui.h"

void ui_dispatch_command(WPARAM wparam, LPARAM, HWND window)
{
    switch (LOWORD(wparam)) {
    case IDM_EXIT:
        PostMessageA(window, WM_CLOSE, 0, 0);
        break;
    case IDM_ABOUT:
        fullscreen_dialog_begin(window);
        DialogBoxParamA(host_instance(), MAKEINTRESOURCEA(IDD_ABOUT), window, ui_about_dialog_proc,
                        0);
        fullscreen_dialog_end(window);
        break;
    case IDM_TOGGLE_FULLSCREEN:
        fullscreen_toggle(window);
        break;
    default:
        break;
    }
}

void ui_update_check_marks(HWND window)
{
    int enabled = 0;
    resource_get_value("FullScreenEnabled", &enabled);
    CheckMenuItem(GetMenu(window), IDM_TOGGLE_FULLSCREEN,
                  MF_BYCOMMAND | (enabled ? MF_CHECKED : MF_UNCHECKED));
}
