// The status bar below the picture of every emulation window and the title's
// speed display. Values stay from start to exit, so a bar created later shows
// the current state at once.
#pragma once

#include <windows.h>

void statusbar_init();
void statusbar_create(HWND window);
void statusbar_destroy_all();
// Height in pixels the window keeps below the picture.
int statusbar_height();
void statusbar_on_size(HWND window, UINT message, WPARAM wparam, LPARAM lparam, int slot);
void statusbar_draw_item(WPARAM wparam, LPARAM lparam);

void statusbar_set_text(const char *text);
void statusbar_set_drive_fields(unsigned int drive_mask, const int *led_colors);
void statusbar_set_drive_track(int drive_index, int unit_base, double track);
void statusbar_set_drive_led(int drive_index, int state);
void statusbar_set_tape_presence(int present);
void statusbar_set_tape_motor(int motor);
void statusbar_set_tape_mode(int mode);
void statusbar_set_tape_counter(int counter);
void statusbar_set_joystick(const unsigned char *joystick);
void statusbar_set_event_mode(int mode);
void statusbar_set_event_time(int current_seconds, int total_seconds);

void ui_show_speed(float speed, float frame_rate, int warp);
void ui_show_status_text(const char *text);
void ui_set_drive_fields(unsigned int drive_mask, const int *led_colors);
void ui_show_drive_led(int drive_index, int state);
void ui_show_drive_track(int drive_index, int unit_base, int half_track);
