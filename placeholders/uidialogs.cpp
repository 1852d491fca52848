// Until the dialogs exist: file dialogs answer as cancelled, the others open
// nothing.
#ifdef _WIN32
#include "services/uidialogs.h"

char *filedlg_select(HWND, const char *, unsigned int, int, int, int *) { return nullptr; }
char *filedlg_select_file(HWND, const char *, unsigned int, int, int) { return nullptr; }
void textdlg_show(HWND, const char *, const char *, const char *) {}
void textdlg_show_options(HWND) {}
void snapdlg_load(HWND) {}
void snapdlg_save(HWND) {}
void mediadlg_save(HWND) {}
void fliplistdlg_load(HWND) {}
void fliplistdlg_save(HWND) {}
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
