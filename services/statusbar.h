// What the storage layer shows in the status bar.
#pragma once

// With a non-empty name the image attached to unit drive_index + 8,
// otherwise that unit's detach.
void ui_show_disk_attach(int drive_index, const char *name);
// With a non-empty name the image attached as the tape, otherwise its
// detach.
void ui_show_tape_attach(const char *name);
// The datasette: a TAP image in the deck, the motor running, the deck's
// mode (0 stop, 1 play, 2 forward, 3 rewind, 4 record) and its counter
// (0-999).
void ui_show_tape_presence(int present);
void ui_show_tape_motor(int motor);
void ui_show_tape_mode(int mode);
void ui_show_tape_counter(int counter);

// The drive fields: units in the mask (bit 0 unit 8) get a field, each LED
// lit green (colour 1) or red (0).
void ui_set_drive_fields(unsigned int drive_mask, const int *led_colors);
void ui_show_drive_led(int drive_index, int state);
// half_track 2 is track 1; unit_base 8, or 0 for the two mechanisms of a
// dual drive.
void ui_show_drive_track(int drive_index, int unit_base, int half_track);

// The event history: recording on or off, a playback with the release text
// of the program that recorded it, and the seconds played so far of the
// total (0 while recording).
void ui_show_recording(int recording);
void ui_show_playback(int playing, const char *release);
void ui_show_event_time(int current_seconds, int total_seconds);
