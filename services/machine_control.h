// Machine-control services of the main program: reset requests, the reset
// the CPU performs when it takes RESET, the CPU-jam question, and the main
// CPU's timing objects.
#pragma once

#include <cstdint>

#include "core/lib.h"

enum : int { MACHINE_RESET_SOFT = 0, MACHINE_RESET_HARD = 1 };

// Recorded as an event and ignored while the event history plays back.
void machine_request_reset(int mode);
// The same without the playback test and without recording.
void machine_replay_reset(int mode);
// Called by the CPU loop when it acknowledges RESET.
void machine_reset_all();

// What the CPU does after a jam: 0 go on, 1 reset, 2 hard reset, 3 monitor.
enum : int { JAM_NONE = 0, JAM_RESET = 1, JAM_HARD_RESET = 2, JAM_MONITOR = 3 };
int machine_ask_jam_action(const char *format, ...) TAVO_PRINTF(1, 2);

void maincpu_early_init();
void maincpu_init_timing();
void maincpu_clock_pullback(uint32_t amount);
// Frees the main CPU's timing objects and monitor record (shutdown).
void maincpu_shutdown_timing();
