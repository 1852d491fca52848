// Window-system-independent arithmetic of the DirectDraw canvas: pixel
// formats from colour masks, the 3-3-2 ramp of 8-bit modes, placing clip
// rectangles for the renderers, centring, refresh-rate samples and the
// DirectDraw result texts. The Windows canvas calls these; the native build
// tests them.
#pragma once

#include <cstdint>

// Where one colour component sits in a pixel: shift = position of the mask's
// lowest set bit, loss = 8 minus the run of set bits from there.
struct surface_component {
    int shift;
    int loss;
};

surface_component surface_mask_component(uint32_t mask);
// The bits of intensity level 0-255 for the component.
uint32_t surface_component_bits(surface_component c, unsigned int level);

struct surface_rgb {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// Entry i of the fixed 3-3-2 ramp that fills an 8-bit palette.
surface_rgb surface_ramp_332(unsigned int index);

// One clip rectangle as handed to the renderer. The renderers address
// doubled pixels by target position: when the rectangle's edge and its source
// coordinate differ in parity, the target starts one pixel (or line) earlier
// and the memory pointer one pixel (or line) later, so the same doubled pixel
// lands on the edge.
struct surface_render_area {
    int xs;
    int ys;
    int xt;
    int yt;
    int width;
    int height;
    long memory_offset;  // bytes from the locked surface's start
};

struct surface_rect {
    int left;
    int top;
    int right;
    int bottom;
};

// clip: a visible rectangle inside destination, both in screen coordinates;
// xs, ys: the source position of destination's top-left corner.
surface_render_area surface_place_clip(const surface_rect &clip, const surface_rect &destination,
                                       int xs, int ys, int double_size, int double_scan,
                                       int bytes_per_pixel, int pitch);

// Offset that centres a picture in a client area; halves truncate toward zero.
inline int surface_center_offset(int client, int picture) { return (client - picture) / 2; }

// Refresh rate from up to 16 vertical-blank periods: the four largest and
// the four smallest non-zero samples are dropped, the rest averaged (each
// counted one tick longer). 0.0 when nothing is left. average receives the
// average period.
double surface_refresh_from_samples(const int *samples, int count, int frequency, double *average);

// The text of a DirectDraw result code; "???" for unlisted codes.
const char *hostcanvas_error_text(uint32_t result);
