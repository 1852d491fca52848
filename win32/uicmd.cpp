// Least menu commands until the command module exists: Exit and About.
#include "win32/uicmd.h"

#include "win32/host.h"
#include "win32/ui.h"

void ui_dispatch_command(WPARAM wparam, LPARAM, HWND window)
{
    switch (LOWORD(wparam)) {
    case IDM_EXIT:
        PostMessageA(window, WM_CLOSE, 0, 0);
        break;
    case IDM_ABOUT:
        DialogBoxParamA(host_instance(), MAKEINTRESOURCEA(IDD_ABOUT), window, ui_about_dialog_proc, 0);
        break;
    default:
        break;
    }
}

void ui_update_check_marks(HWND) {}
