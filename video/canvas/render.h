// Renderers: a rectangle of a draw buffer (one palette index per pixel)
// converted into surface memory of 8, 16, 24 or 32 bits per pixel through
// the render configuration's physical colour map, 1 x 1 or doubled, with
// double scan, Scale2x or PAL emulation.
#pragma once

#include <cstdint>

struct video_render_config;

// Width and height count target pixels; xs, ys address the first source
// pixel, xt, yt the first target pixel (odd values start with the second
// half of a doubled pixel or line pair).
using video_render_func = void (*)(const video_render_config *config, const uint8_t *src,
                                   uint8_t *trg, int width, int height, int xs, int ys, int xt,
                                   int yt, int pitchs, int pitcht, int depth);

void video_render_dispatch(const video_render_config *config, const uint8_t *src, uint8_t *trg,
                           int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                           int pitcht, int depth);

void video_set_main_renderer(video_render_func func);
void video_set_alt_renderer(video_render_func func);
void video_set_type4_renderer(video_render_func func);
void video_install_renderers();
void video_install_alt_renderer();
