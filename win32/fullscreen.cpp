// Least full screen until the full-screen module exists: no modes are
// listed and the window always stays a window.
#include "win32/fullscreen.h"

int fullscreen_enumerate() { return 0; }
void fullscreen_free_modes() {}
void fullscreen_enter(HWND) {}
void fullscreen_suspend(HWND) {}
void fullscreen_dialog_begin(HWND) {}
void fullscreen_dialog_end(HWND) {}
