/*
 * Checks the pixel and timing arithmetic of the drawing surface: colour masks, the 3-3-2 palette,
 * clip placement, centring, the refresh rate and the DirectDraw error texts. Every function works
 * from plain numbers, so no window or display is needed. The colour tests go through two steps,
 * first turning a mask into a shift and a loss, then using these to place an 8-bit level in a
 * pixel.
 */
#include "services/surfacemath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The shift is the position of the lowest mask bit, and the loss is 8 less the number of mask
// bits, but not below 0. A level is shifted right by the loss, then left by the shift: for 5-6-5
// green, 0x84 >> 2 = 0x21 and 0x21 << 5 = 0x0420. An empty mask has loss 8, which shifts even 255
// down to 0.
TEST(SurfaceMath, MasksGiveShiftsAndLosses)
{
    struct row {
        uint32_t mask;
        int shift;
        int loss;
        uint32_t full_level;  // bits of level 255
        uint32_t level_0x84;
    };
    const row rows[] = {
        {0xF800, 11, 3, 0xF800, 0x8000},  // 5-6-5 red
        {0x07E0, 5, 2, 0x07E0, 0x0420},   // 5-6-5 green
        {0x001F, 0, 3, 0x001F, 0x0010},   // 5-6-5 blue
        {0x7C00, 10, 3, 0x7C00, 0x4000},  // 5-5-5 red
        {0x00FF0000, 16, 0, 0x00FF0000, 0x00840000},
        {0x000000FF, 0, 0, 0xFF, 0x84},
        {0x0000FFFF, 0, 0, 0xFF, 0x84},  // wider than 8 bits: nothing lost
        {0, 0, 8, 0, 0},                 // no mask: the component stays dark
    };
    for (const row &r : rows) {
        const surface_component c = surface_mask_component(r.mask);
        EXPECT_EQ(c.shift, r.shift) << std::hex << r.mask;
        EXPECT_EQ(c.loss, r.loss) << std::hex << r.mask;
        EXPECT_EQ(surface_component_bits(c, 255), r.full_level) << std::hex << r.mask;
        EXPECT_EQ(surface_component_bits(c, 0x84), r.level_0x84) << std::hex << r.mask;
    }
}

// The index holds three bits of red, three of green and two of blue, from the top. Each field is
// scaled to 0..255 and rounded down: 0x49 is red 2, green 2, blue 1, giving 2 * 255 / 7 = 72 twice
// and 85. Multiplying a rounded step of 36 would make full red 252 instead of 255.
TEST(SurfaceMath, Ramp332)
{
    struct row {
        unsigned int index;
        int red, green, blue;
    };
    const row rows[] = {{0, 0, 0, 0},        {5, 0, 36, 85},    {0xE0, 255, 0, 0},
                        {0x1C, 0, 255, 0},   {0x03, 0, 0, 255}, {0x49, 72, 72, 85},
                        {255, 255, 255, 255}};
    for (const row &r : rows) {
        const surface_rgb c = surface_ramp_332(r.index);
        EXPECT_EQ(c.red, r.red) << r.index;
        EXPECT_EQ(c.green, r.green) << r.index;
        EXPECT_EQ(c.blue, r.blue) << r.index;
    }
}

TEST(SurfaceMath, ClipRectanglesAtSingleAndDoubleSize)
{
    // Rectangles are left, top, right, bottom. The expected area lists source x and y, target x
    // and y, width, height and a byte offset into the target memory.
    struct row {
        const char *what;
        surface_rect clip;
        surface_rect destination;
        int xs, ys, double_size, double_scan;
        surface_render_area expected;
    };
    const surface_rect dest{100, 50, 500, 350};
    // At single size the source moves by as much as the clip edge lies inside the destination: 32
    // + 300 - 100 = 232. At double size the sum is halved: (64 + 200) / 2 = 132. If the sum and
    // the clip edge differ in parity, the target starts one pixel earlier and the offset grows by
    // one pixel, as with 65 + 201 = 266 against edge 301. Lines do the same with one pitch, but
    // only when double_scan is set; otherwise the source line is not halved, as in 70 + 10 = 80.
    const row rows[] = {
        {"1x whole", dest, dest, 32, 35, 0, 0, {32, 35, 100, 50, 400, 300, 0}},
        {"1x partly covered",
         {300, 60, 500, 200},
         dest,
         32,
         35,
         0,
         0,
         {232, 45, 300, 60, 200, 140, 0}},
        {"2x equal parity",
         {300, 60, 500, 200},
         dest,
         64,
         70,
         1,
         1,
         {132, 40, 300, 60, 200, 140, 0}},
        {"2x odd edge, even source",
         {301, 60, 500, 200},
         dest,
         65,
         70,
         1,
         0,
         {133, 80, 300, 60, 199, 140, 4}},
        {"2x even edge, odd source",
         {300, 60, 500, 200},
         dest,
         65,
         70,
         1,
         0,
         {132, 80, 299, 60, 200, 140, 4}},
        {"2x odd line, even source line",
         {300, 61, 500, 200},
         dest,
         64,
         71,
         1,
         1,
         {132, 41, 300, 60, 200, 139, 2560}},
        {"2x both odd, equal parity",
         {301, 61, 500, 200},
         dest,
         64,
         70,
         1,
         1,
         {132, 40, 301, 61, 199, 139, 0}},
        {"2x both differ",
         {301, 61, 500, 200},
         dest,
         65,
         71,
         1,
         1,
         {133, 41, 300, 60, 199, 139, 2564}},
    };
    for (const row &r : rows) {
        // The last two arguments are the bytes per pixel and the pitch, so both shifts together
        // give 4 + 2560 = 2564.
        const surface_render_area a = surface_place_clip(r.clip, r.destination, r.xs, r.ys,
                                                         r.double_size, r.double_scan, 4, 2560);
        EXPECT_EQ(a.xs, r.expected.xs) << r.what;
        EXPECT_EQ(a.ys, r.expected.ys) << r.what;
        EXPECT_EQ(a.xt, r.expected.xt) << r.what;
        EXPECT_EQ(a.yt, r.expected.yt) << r.what;
        EXPECT_EQ(a.width, r.expected.width) << r.what;
        EXPECT_EQ(a.height, r.expected.height) << r.what;
        EXPECT_EQ(a.memory_offset, r.expected.memory_offset) << r.what;
    }
}

TEST(SurfaceMath, CentringTruncatesTowardZero)
{
    EXPECT_EQ(surface_center_offset(800, 768), 16);
    EXPECT_EQ(surface_center_offset(769, 768), 0);
    // A window smaller than the picture: -1/2 is 0, not -1.
    EXPECT_EQ(surface_center_offset(767, 768), 0);
    // -3 / 2 is -1 in C++, where rounding down would give -2.
    EXPECT_EQ(surface_center_offset(765, 768), -1);
}

TEST(SurfaceMath, RefreshRateTrimsOutliersAndIgnoresZeros)
{
    const int steady[16] = {999, 999, 999, 999, 999, 999, 999, 999,
                            999, 999, 999, 999, 999, 999, 999, 999};
    double average = 0.0;
    // The average is the trimmed mean plus one, 999 + 1 = 1000, and the rate is 60000 / 1000.
    EXPECT_DOUBLE_EQ(surface_refresh_from_samples(steady, 16, 60000, &average), 60.0);
    EXPECT_DOUBLE_EQ(average, 1000.0);

    // Zeros are never the smallest sample: 100 and 200 are dropped, not them.
    const int with_zeros[16] = {0,    0,    100,  200,  1999, 1999, 1999, 1999,
                                1999, 1999, 1999, 1999, 1999, 1999, 1999, 1999};
    // The zeros are left out of the mean too; counting them would pull it below 1999.
    EXPECT_DOUBLE_EQ(surface_refresh_from_samples(with_zeros, 16, 100000, &average), 50.0);
    EXPECT_DOUBLE_EQ(average, 2000.0);

    // One huge sample (a missed blank) cannot pull the rate down.
    const int spike[16] = {999, 999, 999, 999, 999, 999, 999, 999,
                           999, 999, 999, 999, 999, 999, 999, 50000};
    // The average is optional, so null is accepted for it.
    EXPECT_DOUBLE_EQ(surface_refresh_from_samples(spike, 16, 60000, nullptr), 60.0);

    const int none[16] = {};
    // With no usable sample the rate is 0 rather than the result of a division.
    EXPECT_DOUBLE_EQ(surface_refresh_from_samples(none, 16, 60000, &average), 0.0);
}

TEST(SurfaceMath, DirectDrawErrorTexts)
{
    struct row {
        uint32_t code;
        const char *text;
    };
    const row rows[] = {
        {0x80004001u, "Unsupported."},
        {0x80004005u, "Undefined"},
        {0x8007000Eu, "Out of memory."},
        {0x80070057u, "Invalid params."},
        {0x88760000u | 5, "This object is already initialized."},
        {0x88760000u | 435, "Access to surface refused (no DCI provider)."},
        {0x88760000u | 450, "Surface lost."},
        {0x88760000u | 540, "Was still drawing."},
        {0x88760000u | 680, "Not page-locked."},
        {0x88760000u | 451, "???"},
        {0x88780000u | 450, "???"},  // another facility
        {0, "???"},
    };
    for (const row &r : rows) {
        // Without the std::string, EXPECT_EQ would compare two pointers instead of the characters.
        EXPECT_EQ(std::string(hostcanvas_error_text(r.code)), r.text) << std::hex << r.code;
    }
}

}  // namespace
