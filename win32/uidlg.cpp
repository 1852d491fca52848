#include "win32/uidlg.h"

void uidlg_adjust_dialog(HWND) {}

void uidlg_adjust_sheet(PROPSHEETHEADER *) {}
