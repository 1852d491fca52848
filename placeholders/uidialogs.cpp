// Until the settings dialogs exist: they open nothing.
#ifdef _WIN32
#include "services/uidialogs.h"

void periphdlg_open(HWND) {}
void drivedlg_open(HWND) {}
void viciidlg_open(HWND) {}
void videodlg_open(HWND, int, int) {}
void romdlg_open(HWND, int, int, int, int, const c64ui_rom *) {}
#endif
