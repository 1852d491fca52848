/*
 * Closes a modal dialog on OK or Cancel, with the button's identifier as its result.
 */
#include "win32/uidlg.h"

void uidlg_adjust_dialog(HWND) {}

void uidlg_adjust_sheet(PROPSHEETHEADER *) {}

bool uidlg_end_on_button(HWND dialog, WPARAM wparam)
{
    const int id = LOWORD(wparam);
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(dialog, id);
        return true;
    }
    return false;
}
