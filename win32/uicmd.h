// Menu commands of the emulation windows.
#pragma once

#include <windows.h>

void ui_dispatch_command(WPARAM wparam, LPARAM lparam, HWND window);
void ui_update_check_marks(HWND window);
