// Full screen of the emulation window: the DirectDraw devices and their
// display modes, switching a window into and out of full screen, leaving it
// around modal dialogs and the console and monitor windows, and the mode's
// settings page.
#pragma once

#include <windows.h>

#include <ddraw.h>

#include <string>
#include <vector>

#include "services/fullscreenmath.h"

struct video_canvas;

// Called once at start: every DirectDraw driver and its modes.
int fullscreen_enumerate();
void fullscreen_free_modes();

// Switches the window into full screen in the mode of the keys; false when
// the mode cannot be set, which leaves the window as it was and
// "FullscreenEnabled" at 0.
bool fullscreen_enter(HWND window);
void fullscreen_leave(HWND window);
// Menu command: leaves or enters and sets "FullScreenEnabled".
void fullscreen_toggle(HWND window);
// Nested: full screen returns when the last suspension ends.
void fullscreen_suspend(HWND window);
void fullscreen_resume(HWND window);
// Around every modal dialog and message box.
void fullscreen_dialog_begin(HWND window);
void fullscreen_dialog_end(HWND window);

int fullscreen_is_enabled();
void fullscreen_get_mode(int *width, int *height, int *bitdepth, int *refresh_rate);
void fullscreen_validate_mode(int *device, int *width, int *height, int *bitdepth,
                              int *refresh_rate);

// The settings page (template IDD_FULLSCREEN_SETTINGS).
INT_PTR CALLBACK fullscreen_page_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam);

// What the program found, for the settings page and for tests.
const std::vector<fullscreen_mode> &fullscreen_modes();
std::vector<std::string> fullscreen_device_names();
// Active suspensions (0: not suspended).
int fullscreen_suspension_count();

// The DirectDraw calls of a switch that a host cannot always do; a test
// replaces them to make a mode switch fail or to count the refresh measure.
struct fullscreen_ddraw_calls {
    using set_mode_call = HRESULT (*)(IDirectDraw2 *dd2, int width, int height, int bitdepth,
                                      int refresh_rate);
    set_mode_call set_display_mode;
    HRESULT (*wait_vblank)(IDirectDraw *dd);
    float (*measure_refresh)(video_canvas *canvas);
};
// nullptr restores the real calls.
void fullscreen_set_ddraw_calls(const fullscreen_ddraw_calls *calls);
