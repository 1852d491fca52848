// Frame pacing: keeps the emulation at the chosen speed and measures it.
#pragma once

#include "core/types.h"

// Starts the speed measure afresh and suspends sound; called after anything
// that held the emulation still for a while (reset, dialogs, snapshot loads).
void vsync_restart_speed_measure();

struct video_canvas;
// Called by the video chip at the end of every frame with its canvas and
// whether the frame just ended was skipped: 1 when the next one is to be
// skipped.
int vsync_do_frame(video_canvas *canvas, int skipped);

int vsync_register_resources();
int vsync_register_options();
// Stores the machine's per-frame hook and its main clock, which the speed
// measure reads; returns the host timer's ticks per second.
long vsync_init(void (*machine_hook)(), const CLOCK *main_clock);
void vsync_set_timing(double refresh_rate, int cycles_per_second);

// The sound core found its buffer drained: the adaptation starts afresh.
void vsync_resync();
// Sound was switched on; returns 0.
int vsync_sound_enabled();
// The main clock was pulled back by the amount.
void vsync_clock_pullback(CLOCK amount);
// Back to the state before init (shutdown and tests).
void vsync_shutdown();

// The host timer and display operations the pacer uses; natively the
// hostsync_* functions of the platform. Tests put a fake in their place.
struct vsync_host_timer {
    int (*init)();  // ticks per second
    int (*now)();
    void (*sleep)(int ticks);
    void (*mark_vblank)();
    void (*wait_vblank)(video_canvas *canvas, float refresh_rate, int frames);
    int (*vblank_enabled)();
    void (*show_speed)(double speed, double frames_per_second, int warp);
    void (*poll_events)();
    void (*frame_done)();
};
// NULL restores the platform's timer.
void vsync_set_host_timer(const vsync_host_timer *timer);
