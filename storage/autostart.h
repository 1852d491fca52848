// Autostart: a disk, tape, snapshot or program file named by the user is
// attached, the machine reset, and LOAD and RUN typed through the keyboard
// buffer once BASIC's "READY." is on the screen (or the snapshot restored),
// as a person at the keyboard would. The screen is looked at once a frame.
//
// autostart_init, autostart_autodetect, autostart_frame_step,
// autostart_reset, autostart_reset_pending and autostart_shutdown are
// declared in services/storage.h. Every entry point returns 0 when armed,
// -1 otherwise; a failed one leaves autostart turned off.
#pragma once

#include <cstdint>

#include "services/storage.h"

// The steps of autodetect on their own. The program name may be NULL; a
// non-zero program number picks the name of that file of the image's
// listing (counted from 1). A run mode other than 0 loads without RUN.
int autostart_disk(const char *file_name, const char *program_name, int program_number,
                   int run_mode);
int autostart_tape(const char *file_name, const char *program_name, int program_number,
                   int run_mode);
int autostart_snapshot(const char *file_name);
int autostart_prg(const char *file_name, int run_mode);
// Whatever is in the tape deck (1) or unit 8 (8), loaded with "*" and run.
int autostart_device(int device);
// Stops a running autostart.
void autostart_disable();

// 0 when the text is on the screen line above the cursor (the cursor line
// itself with current_line set), 2 while it may still come (typed keys
// waiting, the cursor not at the line start or not blinking, a space where
// the text differs), 1 for other text.
int autostart_screen_check(const char *text, int current_line);

// The serial traps' callbacks: the load's first bus command, its end of
// file; and the CPU trap that restores the snapshot.
void autostart_disk_attention();
void autostart_load_finished();
void autostart_snapshot_trap(uint16_t address, void *data);
