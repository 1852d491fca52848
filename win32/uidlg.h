// Hooks every settings dialog and property sheet calls: a place to adapt
// their windows (fonts, sizes) to the host in one spot. Today they leave
// everything as the templates made it.
#pragma once

#include <windows.h>
#include <prsht.h>

// Called with each settings dialog and page window at its init.
void uidlg_adjust_dialog(HWND window);
// Called with a property sheet's header before the sheet is shown.
void uidlg_adjust_sheet(PROPSHEETHEADER *header);

// Ends the dialog when the command is OK or Cancel (the caller has stored
// what OK stores first); whether it did.
bool uidlg_end_on_button(HWND dialog, WPARAM wparam);
