// The DirectDraw half of a video canvas as the window code and the frame
// timer see it.
#pragma once

#include <windows.h>

struct video_canvas;

enum class hostcanvas_change { system_colors, display, palette_realise, palette_changed };

// Set by the window procedure; the next render takes notice.
void hostcanvas_note_change(hostcanvas_change change);
void hostcanvas_repaint(HWND window, HDC dc, int x, int y, int width, int height);
void hostcanvas_render_blit(video_canvas *canvas, int xs, int ys, int xc, int yc, int width,
                            int height);
int hostcanvas_alloc_colors(video_canvas *canvas);
float hostcanvas_measure_refresh(video_canvas *canvas);
video_canvas *hostcanvas_find_window(HWND window, int *index);
// Blocks until the display's next vertical blank begins; false when the
// canvas has no DirectDraw to ask.
bool hostcanvas_wait_vblank(video_canvas *canvas);
