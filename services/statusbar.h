// What the storage layer shows in the status bar.
#pragma once

// With a non-empty name the image attached to unit drive_index + 8,
// otherwise that unit's detach.
void ui_show_disk_attach(int drive_index, const char *name);
// With a non-empty name the image attached as the tape, otherwise its
// detach.
void ui_show_tape_attach(const char *name);
