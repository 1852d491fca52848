// The console program has no status bar: attach messages are not shown.
#include "services/statusbar.h"

void ui_show_disk_attach(int, const char *) {}
void ui_show_tape_attach(const char *) {}
