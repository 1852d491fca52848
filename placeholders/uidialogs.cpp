// Until the settings dialogs exist: they open nothing.
#ifdef _WIN32
#include "services/uidialogs.h"

void speeddlg_run(HWND) {}
void joydlg_open(HWND) {}
void sounddlg_open(HWND) {}
void datasettedlg_open(HWND) {}
void ramdlg_open(HWND) {}
void siddlg_open(HWND) {}
void reudlg_open(HWND) {}
void ide64dlg_open(HWND) {}
void ethdlg_open(HWND) {}
#endif
