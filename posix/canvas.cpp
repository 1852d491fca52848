// The native console build has no platform canvas: the emulation draws into
// the draw buffer only.
#include "services/platform.h"
#include "video/canvas/canvas.h"

void hostcanvas_prepare(video_canvas *canvas) { canvas->platform = nullptr; }

video_canvas *hostcanvas_create(video_canvas *, unsigned int *, unsigned int *, int)
{
    return nullptr;
}

void hostcanvas_destroy(video_canvas *canvas) { video_dispose_canvas(canvas); }

void hostcanvas_refresh(video_canvas *, unsigned int, unsigned int, unsigned int, unsigned int,
                        unsigned int, unsigned int)
{
}

void hostcanvas_resize(video_canvas *, unsigned int, unsigned int) {}

int hostcanvas_set_palette(video_canvas *canvas, color_palette *palette)
{
    canvas->palette = palette;
    return 0;
}
