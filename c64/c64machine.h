// The machine timing of the three video standards, the change of standard
// that every timing-dependent module follows, and the machine's own keys and
// options: video standard, system ROM names, emulator identification,
// KERNAL revision and the $DE00 ACIA.
#pragma once

#include "core/log.h"

struct machine_timing {
    int cycles_per_line;
    int cycles_per_frame;
    int cycles_per_second;
    double refresh_rate;  // frames per second
    int lines_per_frame;
};

enum : int {
    MACHINE_SYNC_PAL = -1,
    MACHINE_SYNC_NTSC = -2,
    MACHINE_SYNC_NTSCOLD = -3,
};

const machine_timing &machine_get_timing();
// Fills the record for the standard and notifies every module that depends
// on it, then requests a hard reset. An unknown standard keeps the record.
void machine_change_timing(int standard);
int c64_get_cycles_per_second();

int c64_machine_register_resources();
int c64_machine_register_options();
void c64_machine_free_resources();

// "MachineVideoStandard" (MACHINE_SYNC_*), which the VIC-II follows.
extern int c64_video_standard;
// Stored only; read by the I/O dispatch.
extern int c64_acia_de_enabled;
extern int c64_emuid_enabled;

// The machine's channel "C64", open from the machine init to its shutdown.
extern log_channel c64_log;

// Every step of the machine's fixed orders (init, reset, shutdown, key and
// option registration, timing change) is named to the observer before it
// runs, so the orders can be followed from outside. NULL: none.
using machine_step_observer = void (*)(const char *step);
void machine_set_step_observer(machine_step_observer observer);
void machine_note_step(const char *step);
