// The console program shows no recording or playback state.
#include "services/statusbar.h"

void ui_show_recording(int) {}
void ui_show_playback(int, const char *) {}
void ui_show_event_time(int, int) {}
