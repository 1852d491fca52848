/*
 * Turns colour masks and intensity levels into pixel bits, places clip rectangles for doubled
 * rendering, works out a refresh rate from period samples and looks up result texts. The functions
 * keep no state between calls and need no order. Component bits build on the shift and loss taken
 * from a mask; the other functions stand alone.
 */
#include "services/surfacemath.h"

#include <vector>

// Counts the zero bits below the mask's lowest run, then the run itself: 0x07E0 gives shift 5 and
// loss 2. Bits above a gap in the mask are not counted.
surface_component surface_mask_component(uint32_t mask)
{
    // Without this return the first loop would never end on an empty mask. The loss of 8 makes
    // surface_component_bits return 0 for it.
    if (mask == 0) {
        return {0, 8};
    }
    int shift = 0;
    while ((mask & 1u) == 0) {
        mask >>= 1;
        shift++;
    }
    int width = 0;
    while ((mask & 1u) != 0) {
        mask >>= 1;
        width++;
    }
    // A component wider than 8 bits keeps all its bits: no negative loss.
    return {shift, width >= 8 ? 0 : 8 - width};
}

// Low bits that do not fit are cut, not rounded: level 200 with loss 3 and shift 11 becomes 25 <<
// 11, or 0xC800. The limit also drops level bits above the eighth.
uint32_t surface_component_bits(surface_component c, unsigned int level)
{
    const uint32_t limit = 0xffu >> c.loss;
    return ((level >> c.loss) & limit) << c.shift;
}

// Scales each field to the full 0-255 range, which a plain shift would not reach: index 0x25 gives
// 36, 36, 85, and 0xFF gives 255 three times.
surface_rgb surface_ramp_332(unsigned int index)
{
    return {uint8_t(((index >> 5) & 7) * 255 / 7), uint8_t(((index >> 2) & 7) * 255 / 7),
            uint8_t((index & 3) * 255 / 3)};
}

surface_render_area surface_place_clip(const surface_rect &clip, const surface_rect &destination,
                                       int xs, int ys, int double_size, int double_scan,
                                       int bytes_per_pixel, int pitch)
{
    surface_render_area a{};
    a.xs = xs + (clip.left - destination.left);
    a.ys = ys + (clip.top - destination.top);
    a.width = clip.right - clip.left;
    a.height = clip.bottom - clip.top;
    a.xt = clip.left;
    a.yt = clip.top;
    if (double_size) {
        // Parity is compared before xs is halved, as halving loses it. With xt 100 and xs 1, xt
        // becomes 99, the offset grows by one pixel and xs becomes 0, so xt and offset together
        // still name pixel 100. The width stays as it was.
        if ((a.xt & 1) != (a.xs & 1)) {
            a.xt--;
            a.memory_offset += bytes_per_pixel;
        }
        a.xs /= 2;
    }
    if (double_scan) {
        if ((a.yt & 1) != (a.ys & 1)) {
            a.yt--;
            a.memory_offset += pitch;
        }
        a.ys /= 2;
    }
    return a;
}

// Works on a copy, so the caller's samples stay as they are. Sixteen samples of 999 at frequency
// 60000 leave eight, each counted as 1000, and give 60.0. Eight or fewer non-zero samples leave
// nothing to average and give 0.0.
double surface_refresh_from_samples(const int *samples, int count, int frequency, double *average)
{
    std::vector<int> s(samples, samples + count);
    // Ties drop the first such sample; zero samples never count as smallest.
    auto drop_largest = [&s] {
        int best = -1;
        for (int i = 0; i < int(s.size()); i++) {
            if (best < 0 || s[i] > s[best]) {
                best = i;
            }
        }
        if (best >= 0) {
            s.erase(s.begin() + best);
        }
    };
    auto drop_smallest_nonzero = [&s] {
        int best = -1;
        for (int i = 0; i < int(s.size()); i++) {
            if (s[i] != 0 && (best < 0 || s[i] < s[best])) {
                best = i;
            }
        }
        if (best >= 0) {
            s.erase(s.begin() + best);
        }
    };
    for (int round = 0; round < 4; round++) {
        drop_largest();
        drop_smallest_nonzero();
    }
    double sum = 0.0;
    int n = 0;
    for (int v : s) {
        if (v != 0) {
            sum += double(v) + 1.0;
            n++;
        }
    }
    if (average != nullptr) {
        *average = n != 0 ? sum / n : 0.0;
    }
    if (n == 0 || sum <= 0.0) {
        return 0.0;
    }
    return double(frequency) * n / sum;
}

namespace {

struct error_text {
    uint32_t code;
    const char *text;
};

// n goes into the low 16 bits and is written in decimal in the table: dd(430) is 0x887601AE.
constexpr uint32_t dd(uint32_t n) { return 0x88760000u | n; }

constexpr error_text error_texts[] = {
    {0x80004001u, "Unsupported."},
    {0x80004005u, "Undefined"},
    {0x8007000Eu, "Out of memory."},
    {0x80070057u, "Invalid params."},
    {dd(5), "This object is already initialized."},
    {dd(10), "Cannot attach surface."},
    {dd(20), "Cannot detach surface."},
    {dd(40), "Support unavailable."},
    {dd(55), "Unexpected exception."},
    {dd(90), "Height needs to be aligned."},
    {dd(95), "New params doesn't match existing primary surface."},
    {dd(100), "Device doesn't have requested capabilities."},
    {dd(110), "Provided clip-list not supported."},
    {dd(120), "Mode not supported."},
    {dd(130), "Invalid object."},
    {dd(145), "Device doesn't support requested pixel format."},
    {dd(150), "Invalid RECT."},
    {dd(160), "Surface locked."},
    {dd(170), "No 3d capabilities."},
    {dd(180), "No alpha h/w."},
    {dd(205), "No clip-list."},
    {dd(210), "No colour-conversion h/w."},
    {dd(212), "No cooperative level set"},
    {dd(215), "No colour-key."},
    {dd(225), "No exclusive mode"},
    {dd(230), "No flipping hardware"},
    {dd(340), "No ZBuffer hardware"},
    {dd(360), "out of caps"},
    {dd(380), "out of video memory."},
    {dd(387), "Palette busy."},
    {dd(400), "No source colour-key provided."},
    {dd(430), "Surface busy."},
    {dd(435), "Access to surface refused (no DCI provider)."},
    {dd(450), "Surface lost."},
    {dd(510), "Unsupported format."},
    {dd(540), "Was still drawing."},
    {dd(561), "Invalid GUID."},
    {dd(563), "No DirectDraw hardware available"},
    {dd(565), "No emulation layer available"},
    {dd(567), "Can't set a clip-list for a Clipper which is attached to an HWND."},
    {dd(568), "No Clipper attached."},
    {dd(570), "HWND has been subclassed."},
    {dd(571), "HWND already set for cooperative level."},
    {dd(574), "Cannot use BLTFAST with Clipper attached to surface."},
    {dd(575), "No blit h/w."},
    {dd(579), "Overlay position illegal."},
    {dd(581), "Already in exclusive mode."},
    {dd(583), "Cannot duplicate."},
    {dd(584), "Not locked."},
    {dd(585), "Cannot create DC Device Context."},
    {dd(588), "Can't restore an implicitly created surface."},
    {dd(590), "Unsupported mode."},
    {dd(592), "Wrong type of surface."},
    {dd(620), "Surface already has a Device Context."},
    {dd(640), "PageLock failure."},
    {dd(660), "PageUnlock failure."},
    {dd(680), "Not page-locked."},
};

}  // namespace

// Scans the table from the top, so the order of rows does not matter while the codes are unique.
// The text is static: the caller must not free it.
const char *hostcanvas_error_text(uint32_t result)
{
    for (const error_text &e : error_texts) {
        if (e.code == result) {
            return e.text;
        }
    }
    return "???";
}
