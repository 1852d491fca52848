// The console program has no status bar: attach messages and the tape
// deck are not shown.
#include "services/statusbar.h"

void ui_show_disk_attach(int, const char *) {}
void ui_show_tape_attach(const char *) {}
void ui_show_tape_presence(int) {}
void ui_show_tape_motor(int) {}
void ui_show_tape_mode(int) {}
void ui_show_tape_counter(int) {}
