// The DirectDraw half of a video canvas as the window code and the frame
// timer see it.
#pragma once

#include <windows.h>

#include <ddraw.h>

struct video_canvas;
struct color_palette;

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

// Full-screen switching replaces a canvas's DirectDraw objects and surfaces.
// While the creating flag is set, nothing is drawn; while the full-screen
// flag is set, the client size is the canvas's own instead of the window's.
void hostcanvas_set_creating(int creating);
void hostcanvas_set_fullscreen_active(int active);
IDirectDraw *hostcanvas_directdraw(video_canvas *canvas);
// Releases the palette and surfaces, then DirectDraw2 and DirectDraw.
void hostcanvas_release_directdraw(video_canvas *canvas);
// The canvas takes over both references.
void hostcanvas_attach_directdraw(video_canvas *canvas, IDirectDraw *dd, IDirectDraw2 *dd2);
// Primary surface, clipper and off-screen surface of that size; 1, or 0
// when the primary surface cannot be created (then nothing is created).
int hostcanvas_create_surfaces(video_canvas *canvas, int width, int height);
// The canvas takes the depth; 8-bit modes get a DirectDraw palette on the
// primary surface; then the colours are allocated. 0 or -1.
int hostcanvas_setup_colors(video_canvas *canvas, int depth);
void hostcanvas_get_client_size(video_canvas *canvas, int *width, int *height);
void hostcanvas_set_client_size(video_canvas *canvas, int width, int height);
// Repaints that area of the window through the primary surface's device
// context, which in full screen covers the whole mode.
void hostcanvas_repaint_primary(video_canvas *canvas, int width, int height);
