// The Windows user interface: the emulation windows and the hidden main
// window, the modal boxes, the pause state and the message pumps. Every pump
// runs on the program's only thread; a WM_QUIT seen by any of them ends the
// process.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/lib.h"

// Resource identifiers of win32/tavo.rc.
#include "win32/resource.h"

constexpr int UI_WINDOW_SLOTS = 4;

HWND ui_open_canvas_window(const char *title, int width, int height, int no_status_bar);
void ui_resize_window(HWND window, int width, int height);
HWND ui_main_window();
// The slot of an emulation window, or -1.
int ui_window_slot(HWND window);
// Canvas width and height last requested for the window of that slot.
void ui_window_canvas_size(int slot, int *width, int *height);
LRESULT CALLBACK ui_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK ui_about_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

int ui_message_box(const char *text, const char *title, UINT style);
void ui_info_box(const char *format, ...) TAVO_PRINTF(1, 2);
int ui_ask_extend_image();

// Every window title becomes "%s (%s)" with its title and the state; NULL
// restores the bare titles.
void ui_set_all_titles(const char *state);
int ui_is_paused();
// Set by the pause command, which then queues ui_pause_loop as a CPU trap.
void ui_set_paused(int paused);
void ui_pause_loop(uint16_t address, void *data);

void ui_wait_message();
void ui_dispatch_pending();

void ui_atexit_cleanup();
