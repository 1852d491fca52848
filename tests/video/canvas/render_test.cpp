/*
 * Renders a random draw buffer through video_render_dispatch and compares the result with a slow
 * reference that computes every target pixel on its own. The Renderer fixture owns the source, the
 * render configuration and a set of random colours, and render() returns a fresh target for a
 * rectangle. Colours are cut to the depth under test by set_depth, while PAL modes also need
 * build_pal_tables, which fills tables shared by the renderer and the reference. Further tests pin
 * down single rules: Scale2x on a lone pixel, PAL at 24 bits, calls that must write nothing, and
 * scan lines without shade.
 */
#include "video/canvas/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/resources.h"
#include "video/canvas/canvas.h"
#include "video/color.h"
#include "video/palette.h"
#include "video/vicii/vicii.h"

namespace {

// A draw buffer with margins on every side, as the raster allocates it.
struct source {
    // The filters read beyond the rectangle: up to two pixels left and right and one line above
    // and below. As at() checks no bounds, a test rectangle has to keep that distance from the
    // edges.
    static constexpr int pitch = 80;
    static constexpr int lines = 24;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(pitch * lines);
    uint8_t at(int x, int y) const { return pixels[y * pitch + x]; }
};

// Each row has 5 spare bytes and the buffer starts as 0xA5, so stray writes can be noticed. A
// 32-bit row of 37 pixels takes 37 * 4 + 5 = 153 bytes. The order of the members matters: pitch
// must be initialised before bytes, which uses it.
struct target {
    int depth;
    int pitch;
    std::vector<uint8_t> bytes;
    target(int d, int w, int h) : depth(d), pitch(w * d / 8 + 5), bytes(pitch * h, 0xA5) {}
    // Puts the pixel together byte by byte, lowest first, so 24-bit pixels and the odd pitch need
    // no aligned access.
    uint32_t pixel(int x, int y) const
    {
        uint32_t v = 0;
        for (int i = 0; i < depth / 8; i++) {
            v |= static_cast<uint32_t>(bytes[y * pitch + x * (depth / 8) + i]) << (8 * i);
        }
        return v;
    }
};

// Depth 32 is a case of its own because shifting a 32-bit value by 32 is undefined.
uint32_t depth_mask(int depth) { return depth == 32 ? 0xffffffffu : (1u << depth) - 1; }

// Width and height count target pixels, also in the doubled modes, where they cover about half as
// many source pixels. xs and ys are the start in the source, xt and yt in the target.
struct rect {
    int width, height, xs, ys, xt, yt;
};

class Renderer : public ::testing::Test {
protected:
    // The fixed seed gives the same picture and colours on every run. Pixels stay in 0 to 15, so
    // that a pair of them, one times 16 plus the other, fits the 256 colours.
    void SetUp() override
    {
        resource_init_registry("C64");
        ASSERT_EQ(video_register_color_resources(), 0);
        resource_set_factory_defaults();
        video_install_renderers();
        video_install_alt_renderer();
        std::mt19937 rng(1234);
        for (auto &p : src.pixels) {
            p = static_cast<uint8_t>(rng() % 16);
        }
        config = video_render_config{};
        for (int i = 0; i < 256; i++) {
            map_values[i] = rng();
        }
    }
    void TearDown() override
    {
        // The canvas exists only if a test built the PAL tables. Its palette goes first, as the
        // pointer is read from the canvas.
        if (canvas != nullptr) {
            palette_dispose(canvas->palette);
            video_dispose_canvas(canvas);
        }
        resource_free_registry();
    }

    void set_depth(int depth)
    {
        // Masks the stored random values anew for each depth, so map_values itself stays intact
        // and depths can be set in any order.
        for (int i = 0; i < 256; i++) {
            video_store_physical_color(config.physical_colors, i, map_values[i] & depth_mask(depth),
                                       depth);
        }
    }

    // Fills the gamma and PAL tables for a surface with 8-bit components.
    void build_pal_tables(int depth)
    {
        // At 16 bits the components are packed as 5, 6 and 5 bits: level 255 gives 0xF800, 0x07E0
        // and 0x001F. Other depths use one byte for each component.
        for (unsigned int l = 0; l < 256; l++) {
            if (depth == 16) {
                video_store_rgb_levels(l, (l >> 3) << 11, (l >> 2) << 5, l >> 3);
            } else {
                video_store_rgb_levels(l, l << 16, l << 8, l);
            }
        }
        // The canvas is kept between calls, so a test may build the tables for several depths and
        // TearDown still has one canvas to dispose of.
        if (canvas == nullptr) {
            canvas = video_allocate_canvas();
        }
        video_set_color_definition(canvas, &vicii_old_luminance_definition);
        ASSERT_EQ(video_update_colors(canvas), 0);
    }

    target render(int depth, const rect &r)
    {
        // The target reaches just to the rectangle's right and bottom edges; what lies left of xt
        // and above yt is margin.
        target t(depth, r.xt + r.width, r.yt + r.height);
        video_render_dispatch(&config, src.pixels.data(), t.bytes.data(), r.width, r.height, r.xs,
                              r.ys, r.xt, r.yt, source::pitch, t.pitch, depth);
        return t;
    }

    source src;
    video_render_config config;
    uint32_t map_values[256];
    video_canvas *canvas = nullptr;
};

// The reference: every target pixel computed on its own from the rules.
struct reference {
    // Source, configuration and rectangle are held by reference, so they must outlive this object
    // and keep their values while it is in use.
    const source &src;
    const video_render_config &config;
    const rect &r;
    int depth;
    int double_scan;

    uint32_t map(int index) const { return config.physical_colors[index & 0xff]; }

    uint32_t plain(int x, int y) const { return map(src.at(r.xs + x, r.ys + y)); }

    // Source position of a doubled target pixel and which half it is.
    void doubled(int x, int y, int *sx, int *sy, int *right, int *odd_row) const
    {
        // Only the parity of the target start counts. With xt = 3, x = 0 gives px = 1, the right
        // half of source pixel xs, and x = 1 gives px = 2, the left half of xs + 1.
        int px = (r.xt & 1) + x;
        int py = (r.yt & 1) + y;
        *sx = r.xs + px / 2;
        *sy = r.ys + py / 2;
        *right = px & 1;
        *odd_row = (r.yt + y) & 1;
    }

    uint32_t plain2(int x, int y) const
    {
        // Without double scan the even target rows take colour 0 and the odd rows show the
        // picture.
        int sx, sy, right, odd;
        doubled(x, y, &sx, &sy, &right, &odd);
        return (odd || double_scan) ? map(src.at(sx, sy)) : map(0);
    }

    uint32_t mix1(int x, int y) const
    {
        // The colour index joins the pixel up and to the left, as the high four bits, with the
        // pixel itself: 3 and 5 give 3 * 16 + 5 = 53.
        int sx = r.xs + x, sy = r.ys + y;
        return map(src.at(sx - 1, sy - 1) * 16 + src.at(sx, sy));
    }

    uint32_t mix2(int x, int y) const
    {
        int sx, sy, right, odd;
        doubled(x, y, &sx, &sy, &right, &odd);
        if (!odd && !double_scan) {
            return map(0);
        }
        return map(src.at(sx - 1, sy - 1) * 16 + src.at(sx, sy));
    }

    uint32_t scale(int x, int y) const
    {
        // Each quarter of a doubled pixel looks at the two neighbours on its own side. It takes
        // their colour if they agree and both opposite neighbours differ from it; otherwise it
        // keeps its own. The mapped colours are compared, not the indexes, and double_scan has no
        // influence.
        int sx, sy, right, odd;
        doubled(x, y, &sx, &sy, &right, &odd);
        int h = right ? 1 : -1;
        int v = odd ? 1 : -1;
        uint32_t p = map(src.at(sx, sy));
        uint32_t hs = map(src.at(sx + h, sy)), ho = map(src.at(sx - h, sy));
        uint32_t vs = map(src.at(sx, sy + v)), vo = map(src.at(sx, sy - v));
        return (hs == vs && ho != hs && vo != hs) ? hs : p;
    }

    struct idx {
        int r, g, b;
    };

    idx pal_indexes(int sx, int sy) const
    {
        // Luminance comes from the pixel and its two side neighbours. Each chroma value sums four
        // pixels, sx - 2 to sx + 1, on this line and the one above; the shift by 3 averages those
        // eight samples.
        const video_color_tables &t = video_get_color_tables();
        auto usum = [&](int line, int c) {
            int s = 0;
            for (int k = -2; k <= 1; k++) {
                s += c ? t.pal[src.at(sx + k, line)].v8 : t.pal[src.at(sx + k, line)].u8;
            }
            return s;
        };
        int yv = (t.pal[src.at(sx, sy)].y_centre + t.pal[src.at(sx - 1, sy)].y_side +
                  t.pal[src.at(sx + 1, sy)].y_side) >>
                 8;
        int u = (usum(sy - 1, 0) + usum(sy, 0)) >> 3;
        int v = (usum(sy - 1, 1) + usum(sy, 1)) >> 3;
        // The tables start at level -256, hence the offset: level 0 is entry 256, -300 is held at
        // 0 and 600 at 767.
        auto clampi = [](int i) { return std::clamp(i + 256, 0, 767); };
        return {clampi((yv + v) >> 8), clampi((256 * yv - 50 * u - 130 * v) >> 16),
                clampi((yv + u) >> 8)};
    }

    uint32_t pal1(int x, int y) const
    {
        const video_color_tables &t = video_get_color_tables();
        idx i = pal_indexes(r.xs + x, r.ys + y);
        // The components occupy separate bits, so OR puts the colour together.
        return t.gamma_red[i.r] | t.gamma_green[i.g] | t.gamma_blue[i.b];
    }

    uint32_t pal2(int x, int y) const
    {
        const video_color_tables &t = video_get_color_tables();
        int sx, sy, right, odd;
        doubled(x, y, &sx, &sy, &right, &odd);
        // The blank rows are the odd ones here, the reverse of plain2 and mix2.
        if (odd && !double_scan) {
            return map(0);
        }
        idx i = pal_indexes(sx, sy);
        // The right half lies between two source pixels, so it averages their table indexes, not
        // their colours: 300 and 303 give 301.
        if (right) {
            idx n = pal_indexes(sx + 1, sy);
            i = {(i.r + n.r) >> 1, (i.g + n.g) >> 1, (i.b + n.b) >> 1};
        }
        // With double scan the odd rows repeat the source line through the scan tables instead of
        // the gamma tables.
        if (odd) {
            return t.scan_red[i.r] | t.scan_green[i.g] | t.scan_blue[i.b];
        }
        return t.gamma_red[i.r] | t.gamma_green[i.g] | t.gamma_blue[i.b];
    }
};

enum class mode { plain1, plain2, scale2x, mix1, mix2, pal1, pal2 };

TEST_F(Renderer, EveryDepthAndModeAgreesWithThePerPixelReference)
{
    struct variant {
        const char *what;
        int type;
        int pal;
        int pal_mode;
        int scale2x;
        int double_scan;
        mode expected;
    };
    // Some rows fix which setting wins. For type 2, PAL emulation outranks Scale2x, as "mixing
    // 2x2" sets both and expects mix2; type 5 with both set still gives Scale2x.
    const variant variants[] = {
        {"1x1", 1, 0, 1, 0, 0, mode::plain1},
        {"plain 1x1 type 3", 3, 0, 1, 0, 0, mode::plain1},
        {"2x2", 2, 0, 1, 0, 0, mode::plain2},
        {"2x2 double scan", 2, 0, 1, 0, 1, mode::plain2},
        {"Scale2x", 2, 0, 1, 1, 1, mode::scale2x},
        {"second renderer 2x2", 5, 0, 1, 0, 1, mode::plain2},
        {"second renderer Scale2x", 5, 1, 1, 1, 0, mode::scale2x},
        {"mixing 1x1", 1, 1, 0, 0, 0, mode::mix1},
        {"mixing 2x2", 2, 1, 0, 1, 0, mode::mix2},
        {"mixing 2x2 double scan", 2, 1, 0, 0, 1, mode::mix2},
        {"full PAL 1x1", 1, 1, 1, 0, 0, mode::pal1},
        {"full PAL 2x2", 2, 1, 1, 0, 0, mode::pal2},
        {"full PAL 2x2 double scan", 2, 1, 1, 0, 1, mode::pal2},
    };
    const rect rects[] = {
        {37, 9, 10, 4, 0, 0},
        {36, 10, 12, 5, 3, 1},  // odd target start: half pixel and half line pair first
    };
    for (int depth : {8, 16, 24, 32}) {
        for (const variant &v : variants) {
            SCOPED_TRACE(std::string(v.what) + " at " + std::to_string(depth));
            ASSERT_EQ(resource_set_value("PALEmulation", v.pal), 0);
            ASSERT_EQ(resource_set_value("PALMode", v.pal_mode), 0);
            // The tables hold colours packed for one depth, so they are rebuilt for every PAL
            // variant at every depth.
            if (v.pal) {
                build_pal_tables(depth);
            }
            set_depth(depth);
            config.render_type = v.type;
            config.scale2x = v.scale2x;
            config.double_scan = v.double_scan;
            // Falling back from pal2 to mix2 also moves the blank rows from odd to even when
            // double scan is off.
            mode expected = v.expected;
            // Full PAL exists at 16 and 32 bits only.
            if (depth == 8 || depth == 24) {
                expected = expected == mode::pal1   ? mode::mix1
                           : expected == mode::pal2 ? mode::mix2
                                                    : expected;
            }
            for (const rect &r : rects) {
                target t = render(depth, r);
                reference ref{src, config, r, depth, v.double_scan};
                int mismatches = 0;
                for (int y = 0; y < r.height; y++) {
                    for (int x = 0; x < r.width; x++) {
                        uint32_t want = 0;
                        switch (expected) {
                        case mode::plain1:
                            want = ref.plain(x, y);
                            break;
                        case mode::plain2:
                            want = ref.plain2(x, y);
                            break;
                        case mode::scale2x:
                            want = ref.scale(x, y);
                            break;
                        case mode::mix1:
                            want = ref.mix1(x, y);
                            break;
                        case mode::mix2:
                            want = ref.mix2(x, y);
                            break;
                        case mode::pal1:
                            want = ref.pal1(x, y);
                            break;
                        case mode::pal2:
                            want = ref.pal2(x, y);
                            break;
                        }
                        // pixel() returns just the bits of this depth, so the expected value is
                        // cut to the same width.
                        want &= depth_mask(depth);
                        // The counter rises only on a mismatch, which limits the report to three
                        // pixels per rectangle.
                        if (t.pixel(r.xt + x, r.yt + y) != want && mismatches++ < 3) {
                            ADD_FAILURE() << "pixel " << x << "," << y << " is "
                                          << t.pixel(r.xt + x, r.yt + y) << ", want " << want;
                        }
                    }
                }
                // Nothing outside the rectangle is touched.
                EXPECT_EQ(t.bytes[(r.yt + r.height) * t.pitch - 1], 0xA5);
                // The first rectangle starts at column 0 and has no left margin; for the second
                // this looks at column 2 of row 1.
                if (r.xt > 0) {
                    EXPECT_EQ(t.pixel(r.xt - 1, r.yt), 0xA5A5A5A5u & depth_mask(depth));
                }
            }
        }
    }
}

TEST_F(Renderer, Scale2xTurnsAnIsolatedPixelIntoATwoByTwoBlock)
{
    std::fill(src.pixels.begin(), src.pixels.end(), 0);
    // The lone pixel is at source (20, 6). With the rectangle starting at (14, 2) it lands at (20
    // - 14) * 2 = 12 and (6 - 2) * 2 = 8, so the block covers columns 12 and 13 and rows 8 and 9.
    // Its neighbours are all equal, so no quarter of it is replaced.
    src.pixels[6 * source::pitch + 20] = 5;
    set_depth(32);
    config.render_type = 2;
    config.scale2x = 1;
    rect r{20, 12, 14, 2, 0, 0};
    target t = render(32, r);
    for (int y = 0; y < r.height; y++) {
        for (int x = 0; x < r.width; x++) {
            bool inside = (x == 12 || x == 13) && (y == 8 || y == 9);
            EXPECT_EQ(t.pixel(x, y), inside ? config.physical_colors[5] : config.physical_colors[0])
                << x << "," << y;
        }
    }
}

TEST_F(Renderer, FullPalAt24BitsEqualsMixing)
{
    ASSERT_EQ(resource_set_value("PALEmulation", 1), 0);
    build_pal_tables(32);
    set_depth(24);
    for (int type : {1, 2}) {
        config.render_type = type;
        rect r{30, 8, 10, 3, 1, 1};
        ASSERT_EQ(resource_set_value("PALMode", 1), 0);
        target full = render(24, r);
        ASSERT_EQ(resource_set_value("PALMode", 0), 0);
        target mixing = render(24, r);
        // Compares whole buffers, margins and spare bytes included, which works because both
        // targets start with the same fill.
        EXPECT_EQ(full.bytes, mixing.bytes) << "type " << type;
    }
}

TEST_F(Renderer, ZeroWidthOrUnknownDepthWritesNothing)
{
    set_depth(32);
    config.render_type = 1;
    target t(32, 8, 4);
    std::vector<uint8_t> before = t.bytes;
    // The first call has a valid depth but no width. The second has a valid rectangle, so the
    // depth of 15 alone must stop it.
    video_render_dispatch(&config, src.pixels.data(), t.bytes.data(), 0, 4, 8, 2, 0, 0,
                          source::pitch, t.pitch, 32);
    video_render_dispatch(&config, src.pixels.data(), t.bytes.data(), 8, 4, 8, 2, 0, 0,
                          source::pitch, t.pitch, 15);
    EXPECT_EQ(t.bytes, before);
}

TEST_F(Renderer, NoScanLineShadeMeansNoDoubleScan)
{
    ASSERT_EQ(resource_set_value("PALScanLineShade", 0), 0);
    set_depth(32);
    config.render_type = 2;
    config.double_scan = 1;
    rect r{8, 4, 10, 3, 0, 0};
    target t = render(32, r);
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(t.pixel(x, 0), config.physical_colors[0]);
        EXPECT_EQ(t.pixel(x, 1), config.physical_colors[src.at(10 + x / 2, 3)]);
    }
}

}  // namespace
