// Full screen of the emulation window: mode lists, switching, and leaving
// full screen around dialogs.
#pragma once

#include <windows.h>

int fullscreen_enumerate();
void fullscreen_free_modes();
void fullscreen_enter(HWND window);
void fullscreen_suspend(HWND window);
void fullscreen_dialog_begin(HWND window);
void fullscreen_dialog_end(HWND window);
