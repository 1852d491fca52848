// Event history: recording and playback of input events.
#pragma once

int event_resources_init();
int event_cmdline_options_init();
void event_init();
void event_shutdown();
// Records an event of type 0 to 8 at the current main CPU clock.
void event_record(int type, const void *data, int size);
// Records the attach of an image to a unit (1 the tape, 8 to 11 the disks).
void event_record_attach_image(unsigned int unit, const char *name, int read_only);
int event_is_recording();
int event_is_playing_back();
void event_reset_hook();
struct snapshot;
// The "EVENT" module: nothing is written or read, and 0 returned, when the
// event mode is 0. 0 or -1.
int event_snapshot_write(snapshot *s, int event_mode);
int event_snapshot_read(snapshot *s, int event_mode);
