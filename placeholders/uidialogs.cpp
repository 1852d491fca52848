// Until the settings dialogs exist: they open nothing.
#ifdef _WIN32
#include "services/uidialogs.h"

void periphdlg_open(HWND) {}
void speeddlg_run(HWND) {}
void joydlg_open(HWND) {}
void sounddlg_open(HWND) {}
void datasettedlg_open(HWND) {}
void ramdlg_open(HWND) {}
void drivedlg_open(HWND) {}
void viciidlg_open(HWND) {}
void videodlg_open(HWND, int, int) {}
void siddlg_open(HWND) {}
void romdlg_open(HWND, int, int, int, int, const c64ui_rom *) {}
void reudlg_open(HWND) {}
void ide64dlg_open(HWND) {}
void ethdlg_open(HWND) {}
#endif
