// The dialogs that menu commands open on Windows: the file, text, snapshot,
// media and settings dialogs. Each is modal for its owner window.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

// A new string with the chosen file's full path (the caller frees it), or
// NULL when cancelled. Mode 0 opens an existing file, 1 saves. With an index
// the user may pick an entry of the contents preview.
char *filedlg_select(HWND owner, const char *title, unsigned int mask, int mode, int style,
                     int *index);
char *filedlg_select_file(HWND owner, const char *title, unsigned int mask, int mode, int style);
// A chosen file's path becomes the text of the owner dialog's control.
void filedlg_select_to_item(HWND owner, const char *title, unsigned int mask, int mode,
                            int control);
// The text read-only in a dialog of its own; line feeds need no CR.
void textdlg_show(HWND owner, const char *title, const char *caption, const char *text);
void textdlg_show_options(HWND owner);

// A one-line text input: the dialog's template and edit control, the text
// it starts with and the result, and whether the user pressed OK.
struct strdlg_request {
    HWND owner;
    int template_id;
    int edit_id;
    char text[256];
    int accepted;
};
void strdlg_run(strdlg_request *request);

void snapdlg_load(HWND owner);
void snapdlg_save(HWND owner);
void mediadlg_save(HWND owner);
void fliplistdlg_load(HWND owner);
void fliplistdlg_save(HWND owner);
// The console's log file, open for writing, or NULL when cancelled or it
// cannot be opened (the user was told).
FILE *consoledlg_open_log(HWND owner);

void periphdlg_open(HWND owner);
void speeddlg_run(HWND owner);
void joydlg_open(HWND owner);
void sounddlg_open(HWND owner);
void datasettedlg_open(HWND owner);
void ramdlg_open(HWND owner);

// The machine's settings dialogs.
void drivedlg_open(HWND owner);
void viciidlg_open(HWND owner);
INT_PTR CALLBACK viciidlg_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Chip rows of the video sheet; -1 for no second chip.
void videodlg_open(HWND owner, int chip, int second_chip);
void siddlg_open(HWND owner);
struct c64ui_rom;
void romdlg_open(HWND owner, int computer_page, int drive_page, int computer_set, int drive_set,
                 const c64ui_rom *roms);
// A ROM selection dialog; its parameter is the group of the ROM list.
INT_PTR CALLBACK romdlg_select_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void reudlg_open(HWND owner);
void ide64dlg_open(HWND owner);
void ethdlg_open(HWND owner);
#endif
