// Until the event history exists: nothing is recorded, nothing plays back.
#include "core/event.h"

int event_resources_init() { return 0; }
int event_cmdline_options_init() { return 0; }
void event_init() {}
void event_shutdown() {}
void event_record(int, const void *, int) {}
void event_record_attach_image(unsigned int, const char *, int) {}
int event_is_recording() { return 0; }
int event_is_playing_back() { return 0; }
void event_reset_hook() {}
int event_snapshot_write(snapshot *, int) { return 0; }
int event_snapshot_read(snapshot *, int) { return 0; }
