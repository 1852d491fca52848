// Event history: every input that reaches the machine recorded with the main
// CPU clock between a start and an end snapshot, and replayed at the same
// clocks. Start, stop, playback and milestone requests run as CPU traps,
// between two instructions; while a playback runs the input modules ignore
// host input.
#pragma once

struct snapshot;

// How a recording starts ("EventStartMode").
enum : int {
    EVENT_START_MODE_FILE_SAVE = 0,
    EVENT_START_MODE_FILE_LOAD = 1,
    EVENT_START_MODE_RESET = 2,
    EVENT_START_MODE_PLAYBACK = 3,
};

int event_resources_init();
int event_cmdline_options_init();
// Opens the channel "Event" and creates the alarm "Event" of the main CPU.
void event_init();
// Frees the key strings, the list and the image map.
void event_shutdown();

// Records an event of type 0 to 8 at the current main CPU clock (nothing
// unless recording).
void event_record(int type, const void *data, int size);
// Records the attach of an image to a unit (1 the tape, 8 to 11 the disks);
// the image's bytes go with the first attach of each path.
void event_record_attach_image(unsigned int unit, const char *name, int read_only);

// Requests: 0 queued, -1 refused.
int event_record_start();
int event_record_stop();
int event_playback_start();
int event_playback_stop();
int event_set_milestone();
int event_return_to_milestone();

int event_is_recording();
int event_is_playing_back();

// The "EVENT" module; both do nothing with event mode 0. 0 or -1.
int event_snapshot_write(snapshot *s, int event_mode);
int event_snapshot_read(snapshot *s, int event_mode);

// Called by every machine reset after its components were reset.
void event_reset_hook();
