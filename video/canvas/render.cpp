/*
 * Turns palette indexes into surface pixels with separate loops for plain, doubled, Scale2x and
 * PAL output. video_render_dispatch chooses a renderer by render type; the renderer packs the
 * coordinates into an area, and by_depth turns the run-time depth into a template argument for the
 * loop, which writes its pixels through put or an aligned store. The renderers of types 1, 2, 4
 * and 5 sit in file-wide pointers that start null, so a setter or installer has to run before
 * those types draw. The full PAL loops share one set of line buffers and take picture pixels from
 * the colour tables instead of the colour map.
 */
#include "video/canvas/render.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "video/canvas/canvas.h"
#include "video/color.h"

namespace {

video_render_func main_renderer = nullptr;
video_render_func alt_renderer = nullptr;
video_render_func type4_renderer = nullptr;

// One target pixel of B bytes; 24-bit pixels lowest byte first.
template <int B>
inline void put(uint8_t *p, uint32_t v)
{
    if constexpr (B == 1) {
        *p = static_cast<uint8_t>(v);
    } else if constexpr (B == 2) {
        uint16_t w = static_cast<uint16_t>(v);
        // Copying bytes instead of storing through a uint16_t pointer keeps the write valid at odd
        // addresses.
        std::memcpy(p, &w, 2);
    } else if constexpr (B == 3) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

template <int B>
inline void fill(uint8_t *t, int w, uint32_t v)
{
    for (int i = 0; i < w; i++) {
        put<B>(t + i * B, v);
    }
}

// trg already includes xt and yt. They are kept for their lowest bit, which tells the doubled
// loops which half of a pixel or line pair comes first.
struct area {
    const uint32_t *map;
    const uint8_t *src;  // first source pixel
    uint8_t *trg;        // first target pixel
    int width;
    int height;
    int xt;
    int yt;
    int pitchs;
    int pitcht;
};

area make_area(const video_render_config *c, const uint8_t *src, uint8_t *trg, int width,
               int height, int xs, int ys, int xt, int yt, int pitchs, int pitcht, int bytes)
{
    // The products are widened to ptrdiff_t before multiplying, so a large pitch times a row
    // number does not overflow int. The source offset needs no pixel size because a source pixel
    // is one byte.
    return {c->physical_colors,
            src + static_cast<ptrdiff_t>(pitchs) * ys + xs,
            trg + static_cast<ptrdiff_t>(pitcht) * yt + static_cast<ptrdiff_t>(xt) * bytes,
            width,
            height,
            xt,
            yt,
            pitchs,
            pitcht};
}

template <int B>
void plain_1x1(const area &a)
{
    const uint8_t *s = a.src;
    uint8_t *t = a.trg;
    for (int y = 0; y < a.height; y++) {
        if constexpr (B == 4) {
            uint32_t *t32 = reinterpret_cast<uint32_t *>(t);
            // Whole-word stores need an aligned row start. The test is repeated per row because a
            // pitch that is not a multiple of 4 changes the alignment from one row to the next.
            if (reinterpret_cast<uintptr_t>(t) % 4 == 0) {
                for (int x = 0; x < a.width; x++) {
                    t32[x] = a.map[s[x]];
                }
            } else {
                for (int x = 0; x < a.width; x++) {
                    put<4>(t + x * 4, a.map[s[x]]);
                }
            }
        } else {
            for (int x = 0; x < a.width; x++) {
                put<B>(t + x * B, a.map[s[x]]);
            }
        }
        s += a.pitchs;
        t += a.pitcht;
    }
}

// One target row of a doubled line: target pixel i shows source pixel
// (phase + i) / 2, phase 1 starting with the right half of the first one.
template <int B, typename Pixel>
inline void doubled_row(uint8_t *t, int w, int phase, Pixel pixel)
{
    // With w = 5, phase 0 gives source pixels 0 0 1 1 2 and phase 1 gives 0 1 1 2 2. w must be at
    // least 1, since phase 1 writes its first pixel unchecked; video_render_dispatch turns smaller
    // widths away.
    int i = 0;
    int k = 0;
    if (phase) {
        put<B>(t, pixel(0));
        i = 1;
        k = 1;
    }
    for (; i + 1 < w; i += 2, k++) {
        uint32_t v = pixel(k);
        put<B>(t + i * B, v);
        put<B>(t + (i + 1) * B, v);
    }
    if (i < w) {
        put<B>(t + i * B, pixel(k));
    }
}

template <int B>
void plain_2x2(const area &a, int double_scan)
{
    const uint8_t *s = a.src;
    uint8_t *t = a.trg;
    int phase = a.xt & 1;
    for (int row = 0; row < a.height; row++) {
        bool odd = ((a.yt + row) & 1) != 0;
        if (odd || double_scan) {
            doubled_row<B>(t, a.width, phase, [&](int k) { return a.map[s[k]]; });
        } else {
            fill<B>(t, a.width, a.map[0]);
        }
        if (odd) {
            s += a.pitchs;
        }
        t += a.pitcht;
    }
}

// A source pixel becomes four, and each quarter looks at the two neighbours it touches: left or
// right by column parity, above or below by line parity. It takes their colour when both agree and
// the two opposite neighbours differ from it; otherwise it keeps the pixel's own. The source must
// be readable one pixel and one line beyond the area on every side.
template <int B>
void scale2x(const area &a)
{
    const uint8_t *s = a.src;
    uint8_t *t = a.trg;
    int phase = a.xt & 1;
    for (int row = 0; row < a.height; row++) {
        bool odd = ((a.yt + row) & 1) != 0;
        const uint8_t *vs = odd ? s + a.pitchs : s - a.pitchs;
        const uint8_t *vo = odd ? s - a.pitchs : s + a.pitchs;
        for (int i = 0; i < a.width; i++) {
            int k = (phase + i) >> 1;
            int side = ((phase + i) & 1) ? 1 : -1;
            // Colours are compared after the map lookup, so two indexes with the same pixel value
            // count as equal.
            uint32_t p = a.map[s[k]];
            uint32_t hs = a.map[s[k + side]];
            uint32_t ho = a.map[s[k - side]];
            uint32_t v_same = a.map[vs[k]];
            uint32_t v_other = a.map[vo[k]];
            put<B>(t + i * B, (hs == v_same && ho != hs && v_other != hs) ? hs : p);
        }
        if (odd) {
            s += a.pitchs;
        }
        t += a.pitcht;
    }
}

// PAL mixing: the pixel and its upper-left neighbour pick one entry of the
// 256-entry PAL palette.
inline uint8_t mix_index(const uint8_t *above, const uint8_t *line, int k)
{
    // The upper-left index fills the high four bits and the pixel's own the low four, the order in
    // which palette_from_definition lays out 16 colours: 2 at the upper left and 5 here give 37.
    // Both must be below 16, or their bits overlap.
    return static_cast<uint8_t>((above[k - 1] << 4) + line[k]);
}

template <int B>
void mixing_1x1(const area &a)
{
    const uint8_t *s = a.src;
    uint8_t *t = a.trg;
    for (int y = 0; y < a.height; y++) {
        // The line above and the column to the left are read even for the first row and pixel, so
        // the source needs readable memory there.
        const uint8_t *above = s - a.pitchs;
        for (int x = 0; x < a.width; x++) {
            put<B>(t + x * B, a.map[mix_index(above, s, x)]);
        }
        s += a.pitchs;
        t += a.pitcht;
    }
}

template <int B>
void mixing_2x2(const area &a, int double_scan)
{
    const uint8_t *s = a.src;
    uint8_t *t = a.trg;
    int phase = a.xt & 1;
    for (int row = 0; row < a.height; row++) {
        bool odd = ((a.yt + row) & 1) != 0;
        // Both target lines of a pair mix with the same previous source line, because s moves on
        // after the odd one.
        const uint8_t *above = s - a.pitchs;
        if (odd || double_scan) {
            doubled_row<B>(t, a.width, phase, [&](int k) { return a.map[mix_index(above, s, k)]; });
        } else {
            fill<B>(t, a.width, a.map[0]);
        }
        if (odd) {
            s += a.pitchs;
        }
        t += a.pitcht;
    }
}

// Full PAL: per source line the blurred luminance and the four-tap chroma
// sums, mixed with the previous line's sums, become gamma-table indexes.
struct pal_line_buffers {
    std::vector<int32_t> y, u_prev, v_prev, u_cur, v_cur;
    std::vector<int16_t> ri, gi, bi;

    void reserve(size_t n)
    {
        // The size of y stands for all the vectors because they grow together. They do not shrink,
        // so later areas reuse the memory.
        if (y.size() < n) {
            for (auto *v : {&y, &u_prev, &v_prev, &u_cur, &v_cur}) {
                v->resize(n);
            }
            for (auto *v : {&ri, &gi, &bi}) {
                v->resize(n);
            }
        }
    }
};
// Shared by the full PAL loops, so two of them must not run at the same time. Chroma sums carry
// over from line to line within an area, and each area starts by refilling the previous ones.
pal_line_buffers pal_buffers;

// Reads from two pixels before the line to one past position n - 1. The sums stay undivided;
// pal_build_line adds those of two lines, eight samples, and shifts by 3 to get the mean.
void pal_chroma_sums(const video_pal_color *pal, const uint8_t *line, int n, int32_t *u, int32_t *v)
{
    for (int k = 0; k < n; k++) {
        const uint8_t *p = line + k;
        u[k] = pal[p[-2]].u8 + pal[p[-1]].u8 + pal[p[0]].u8 + pal[p[1]].u8;
        v[k] = pal[p[-2]].v8 + pal[p[-1]].v8 + pal[p[0]].v8 + pal[p[1]].v8;
    }
}

inline int16_t table_index(int32_t value)
{
    // The gamma tables start at component -256, so 0 lands on index 256 and -300 is held at index
    // 0. Clamping here lets the loops index the tables without a check.
    return static_cast<int16_t>(std::clamp(value + 256, 0, video_gamma_table_size - 1));
}

// Builds the current line's sums and the component indexes of n positions,
// then makes the current sums the previous ones.
void pal_build_line(const video_pal_color *pal, const uint8_t *line, int n)
{
    pal_line_buffers &b = pal_buffers;
    pal_chroma_sums(pal, line, n, b.u_cur.data(), b.v_cur.data());
    for (int k = 0; k < n; k++) {
        const uint8_t *p = line + k;
        // The centre and side weights add up to 256, so the shift by 8 brings the luminance back
        // to 8 fraction bits, the scale of u and v.
        int32_t y = (pal[p[0]].y_centre + pal[p[-1]].y_side + pal[p[1]].y_side) >> 8;
        int32_t u = (b.u_prev[k] + b.u_cur[k]) >> 3;
        int32_t v = (b.v_prev[k] + b.v_cur[k]) >> 3;
        b.ri[k] = table_index((y + v) >> 8);
        b.bi[k] = table_index((y + u) >> 8);
        // 50/256 and 130/256 approximate the green factors 0.195 and 0.510 of
        // palette_entry_from_yuv. These products carry 16 fraction bits, hence the larger shift.
        b.gi[k] = table_index((256 * y - 50 * u - 130 * v) >> 16);
    }
    // After the swap a source line must not be built again: a second call would mix its chroma
    // with itself instead of with the line above.
    std::swap(b.u_prev, b.u_cur);
    std::swap(b.v_prev, b.v_cur);
}

template <int B>
void full_pal_1x1(const area &a)
{
    const video_color_tables &tab = video_get_color_tables();
    pal_line_buffers &b = pal_buffers;
    b.reserve(static_cast<size_t>(a.width) + 5);
    const uint8_t *s = a.src;
    uint8_t *t = a.trg;
    // Primes the previous sums from the line above the area, so a partial redraw gets the same
    // chroma as a full one.
    pal_chroma_sums(tab.pal, s - a.pitchs, a.width, b.u_prev.data(), b.v_prev.data());
    for (int y = 0; y < a.height; y++) {
        pal_build_line(tab.pal, s, a.width);
        for (int x = 0; x < a.width; x++) {
            put<B>(t + x * B,
                   tab.gamma_red[b.ri[x]] | tab.gamma_green[b.gi[x]] | tab.gamma_blue[b.bi[x]]);
        }
        s += a.pitchs;
        t += a.pitcht;
    }
}

// Even target columns show a source position and odd ones the mean of it and the next. Width 5
// with phase 1 ends between source positions 2 and 3, so n is (5 >> 1) + 2 = 4.
template <int B>
void full_pal_2x2(const area &a, int double_scan)
{
    const video_color_tables &tab = video_get_color_tables();
    pal_line_buffers &b = pal_buffers;
    int phase = a.xt & 1;
    // Source positions of the row, plus one for the mean at the right end.
    int n = ((phase + a.width - 1) >> 1) + 2;
    b.reserve(static_cast<size_t>(n) + 5);
    const uint8_t *s = a.src;
    uint8_t *t = a.trg;
    pal_chroma_sums(tab.pal, s - a.pitchs, n, b.u_prev.data(), b.v_prev.data());
    bool built = false;
    for (int row = 0; row < a.height; row++) {
        bool odd = ((a.yt + row) & 1) != 0;
        // Both target lines of a pair use the same component indexes. The flag limits
        // pal_build_line to one call per source line and is cleared when s advances.
        if (!built) {
            pal_build_line(tab.pal, s, n);
            built = true;
        }
        const uint32_t *tr;
        const uint32_t *tg;
        const uint32_t *tb;
        // The even line gets full brightness and the odd one the shaded tables, or colour 0
        // without double scan. In plain_2x2 and mixing_2x2 it is the even line that goes blank.
        if (!odd) {
            tr = tab.gamma_red;
            tg = tab.gamma_green;
            tb = tab.gamma_blue;
        } else {
            tr = tab.scan_red;
            tg = tab.scan_green;
            tb = tab.scan_blue;
        }
        if (!odd || double_scan) {
            for (int i = 0; i < a.width; i++) {
                int k = (phase + i) >> 1;
                int r = b.ri[k];
                int g = b.gi[k];
                int bl = b.bi[k];
                if ((phase + i) & 1) {
                    // Averaging table indexes rather than finished pixels keeps the packed
                    // components apart and applies gamma after the interpolation.
                    r = (r + b.ri[k + 1]) >> 1;
                    g = (g + b.gi[k + 1]) >> 1;
                    bl = (bl + b.bi[k + 1]) >> 1;
                }
                put<B>(t + i * B, tr[r] | tg[g] | tb[bl]);
            }
        } else {
            fill<B>(t, a.width, a.map[0]);
        }
        if (odd) {
            s += a.pitchs;
            built = false;
        }
        t += a.pitcht;
    }
}

// The loops are wrapped in op_ structs because a class template can be a template argument and a
// function template cannot. A depth other than 8, 16, 24 or 32 draws nothing.
template <template <int> class Op, typename... Args>
void by_depth(int depth, Args &&...args)
{
    switch (depth) {
    case 8:
        Op<1>::run(args...);
        break;
    case 16:
        Op<2>::run(args...);
        break;
    case 24:
        Op<3>::run(args...);
        break;
    case 32:
        Op<4>::run(args...);
        break;
    default:
        break;
    }
}

template <int B>
struct op_plain_1x1 {
    static void run(const area &a) { plain_1x1<B>(a); }
};
template <int B>
struct op_plain_2x2 {
    static void run(const area &a, int ds) { plain_2x2<B>(a, ds); }
};
template <int B>
struct op_scale2x {
    static void run(const area &a) { scale2x<B>(a); }
};
template <int B>
struct op_mixing_1x1 {
    static void run(const area &a) { mixing_1x1<B>(a); }
};
template <int B>
struct op_mixing_2x2 {
    static void run(const area &a, int ds) { mixing_2x2<B>(a, ds); }
};
// Full PAL exists at 16 and 32 bits; 8 and 24 bits fall back to mixing.
template <int B>
struct op_pal_1x1 {
    static void run(const area &a)
    {
        if constexpr (B == 2 || B == 4) {
            full_pal_1x1<B>(a);
        } else {
            mixing_1x1<B>(a);
        }
    }
};
template <int B>
struct op_pal_2x2 {
    static void run(const area &a, int ds)
    {
        if constexpr (B == 2 || B == 4) {
            full_pal_2x2<B>(a, ds);
        } else {
            mixing_2x2<B>(a, ds);
        }
    }
};

int bytes_of(int depth) { return depth / 8; }

void render_main(const video_render_config *config, const uint8_t *src, uint8_t *trg, int width,
                 int height, int xs, int ys, int xt, int yt, int pitchs, int pitcht, int depth)
{
    const video_color_settings &cs = video_get_color_settings();
    // An external palette is allocated with one entry per colour and no mixed ones, so the PAL
    // loops are bypassed for it.
    bool pal = cs.pal_emulation && !config->external_palette;
    // A scan line shade of 0 switches double scan off, which makes the doubled loops fill
    // alternate lines with colour 0.
    int double_scan = cs.pal_scanline_shade > 0 ? config->double_scan : 0;
    area a =
        make_area(config, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht, bytes_of(depth));
    if (config->render_type == 1) {
        if (!pal) {
            by_depth<op_plain_1x1>(depth, a);
        } else if (cs.pal_mode == 1) {
            by_depth<op_pal_1x1>(depth, a);
        } else {
            by_depth<op_mixing_1x1>(depth, a);
        }
    } else if (config->render_type == 2) {
        if (!pal) {
            if (config->scale2x) {
                by_depth<op_scale2x>(depth, a);
            } else {
                by_depth<op_plain_2x2>(depth, a, double_scan);
            }
        } else if (cs.pal_mode == 1) {
            by_depth<op_pal_2x2>(depth, a, double_scan);
        } else {
            by_depth<op_mixing_2x2>(depth, a, double_scan);
        }
    }
}

// Leaves the colour settings out: no PAL emulation, and double scan straight from the
// configuration whatever the shade. Output is doubled without a look at the render type.
void render_alt(const video_render_config *config, const uint8_t *src, uint8_t *trg, int width,
                int height, int xs, int ys, int xt, int yt, int pitchs, int pitcht, int depth)
{
    area a =
        make_area(config, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht, bytes_of(depth));
    if (config->scale2x) {
        by_depth<op_scale2x>(depth, a);
    } else {
        by_depth<op_plain_2x2>(depth, a, config->double_scan);
    }
}

}  // namespace

void video_render_dispatch(const video_render_config *config, const uint8_t *src, uint8_t *trg,
                           int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                           int pitcht, int depth)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    video_render_func func = nullptr;
    switch (config->render_type) {
    case 1:
    case 2:
        func = main_renderer;
        break;
    // Type 3 needs no installed renderer and ignores the scaling, double scan and PAL settings.
    case 3: {
        area a = make_area(config, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                           bytes_of(depth));
        by_depth<op_plain_1x1>(depth, a);
        return;
    }
    case 4:
        func = type4_renderer;
        break;
    case 5:
        func = alt_renderer;
        break;
    default:
        break;
    }
    // A type whose renderer is not set leaves the target as it was.
    if (func != nullptr) {
        func(config, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht, depth);
    }
}

void video_set_main_renderer(video_render_func func) { main_renderer = func; }

void video_set_alt_renderer(video_render_func func) { alt_renderer = func; }

void video_set_type4_renderer(video_render_func func) { type4_renderer = func; }

// render_main serves types 1 and 2 through one pointer and tells them apart itself.
void video_install_renderers() { video_set_main_renderer(render_main); }

void video_install_alt_renderer() { video_set_alt_renderer(render_alt); }
