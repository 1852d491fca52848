// What the frame pacer (core/vsync) calls outside the core: the sound core's
// speed settings, suspension and once-a-frame flush, and the host display
// rate a canvas measured.
#pragma once

struct video_canvas;

// Once per frame with the pacer's "Speed" (0 in warp mode): the pacing
// correction in seconds.
double sound_flush_buffer(int relative_speed);
void sound_pause_output();
void sound_apply_relative_speed(int percent);
void sound_apply_warp_mode(int warp);

// The refresh rate of the host display the canvas is shown on, 0 while
// unmeasured.
float video_canvas_refresh_rate(const video_canvas *canvas);
