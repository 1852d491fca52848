// The console program has no status bar: attach messages, the tape deck
// and drive states are not shown.
#include "services/statusbar.h"

void ui_show_disk_attach(int, const char *) {}
void ui_show_tape_attach(const char *) {}
void ui_show_tape_presence(int) {}
void ui_show_tape_motor(int) {}
void ui_show_tape_mode(int) {}
void ui_show_tape_counter(int) {}
void ui_set_drive_fields(unsigned int, const int *) {}
void ui_show_drive_led(int, int) {}
void ui_show_drive_track(int, int, int) {}
