/*
 * Checks how a chip's settings reach its canvas, where the viewport lands for a given window size,
 * and which palette a canvas holds. The ChipKeys fixture registers the VICII resources and options
 * against one raster and creates its canvas; a test then sets a key by name and reads the effect
 * back from the raster or the canvas. The registry is shared state, so the fixture fills it before
 * a test and frees it afterwards. The ApplyPalette test needs none of this and works on a bare
 * canvas.
 */
#include "video/canvas/canvas.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/cmdline.h"
#include "core/resources.h"
#include "core/runmode.h"
#include "support/scratch_files.h"
#include "video/color.h"
#include "video/palette.h"
#include "video/raster/raster.h"
#include "video/raster/raster_resources.h"

namespace {

// Double size is allowed but off by default, so a test starts with the single_mode numbers. The
// render types expected below match these triples: 1 before VICIIDoubleSize is set, 2 after.
const video_chip_cap vicii_cap = {
    .dsize_allowed = 1,
    .dsize_default = 0,
    .dsize_limit_width = 0,
    .dsize_limit_height = 0,
    .dscan_allowed = 1,
    .scale2x_allowed = 1,
    .internal_palette_allowed = 1,
    .pal_emulation_allowed = 1,
    .palette_name = "default",
    .single_mode = {1, 1, 1},
    .double_mode = {2, 2, 2},
};

// The palette test counts on the second entry being computed as full white, red 255, which tells
// it apart from the 0x40 that the palette file gives.
const video_color_entry two_colors[2] = {{0, 0.0f, 0, "Black"}, {256, 0.0f, 0, "White"}};
const video_color_definition two_color_definition = {2, two_colors, 48.0f, -4.5f};

class ChipKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_set_console_mode(1);
        resource_init_registry("C64");
        cmdline_init();
        ASSERT_EQ(video_register_color_resources(), 0);
        // The raster is cleared before its address goes into the registration, and raster_prepare
        // has to run before r.canvas is used below.
        r = raster{};
        ASSERT_EQ(raster_register_chip_resources("VICII", &r, &vicii_cap), 0);
        ASSERT_EQ(raster_register_chip_options("VICII", &vicii_cap), 0);
        ASSERT_EQ(raster_prepare(&r, 1), 0);
        video_set_color_definition(r.canvas, &two_color_definition);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        raster_configure_geometry(&r, 384, 272, 384, 312, 320, 200, 40, 25, 32, 51, 0, 16, 287, 104,
                                  0);
        ASSERT_EQ(raster_create_canvas(&r), 0);
    }
    void TearDown() override
    {
        raster_destroy(&r);
        cmdline_free();
        resource_free_registry();
        main_set_console_mode(0);
    }
    // Registered by address, so setting a key changes this very object; it has to stay in place
    // until the registry is freed.
    raster r;
};

TEST_F(ChipKeys, DoubleSizeSelectsTheDoubledRenderMode)
{
    // Being a reference, it shows the state after the latest key change without being fetched
    // again.
    const video_render_config &rc = r.canvas->render_config;
    EXPECT_EQ(rc.render_type, 1);
    EXPECT_EQ(rc.double_size_x, 0);
    ASSERT_EQ(resource_set_value("VICIIDoubleSize", 1), 0);
    EXPECT_EQ(rc.render_type, 2);
    EXPECT_EQ(rc.double_size_x, 1);
    EXPECT_EQ(rc.double_size_y, 1);
    ASSERT_EQ(resource_set_value("VICIIDoubleScan", 0), 0);
    EXPECT_EQ(rc.double_scan, 0);
    ASSERT_EQ(resource_set_value("VICIIScale2x", 1), 0);
    EXPECT_EQ(rc.scale2x, 1);
    ASSERT_EQ(resource_set_value("VICIIVideoCache", 0), 0);
    EXPECT_EQ(r.cache_enabled, 0);
    EXPECT_EQ(r.dont_cache, 1);
}

TEST_F(ChipKeys, OptionsSetTheKeys)
{
    struct option_case {
        const char *option;
        const char *key;
        int value;
    };
    // A minus sets the key to 1 and a plus to 0, except for the palette pair, where two minus
    // options set opposite values. The options are looked up but not executed, so the keys keep
    // their values.
    const option_case cases[] = {
        {"-VICIIdsize", "VICIIDoubleSize", 1},       {"+VICIIdsize", "VICIIDoubleSize", 0},
        {"-VICIIdscan", "VICIIDoubleScan", 1},       {"+VICIIdscan", "VICIIDoubleScan", 0},
        {"-VICIIscale2x", "VICIIScale2x", 1},        {"+VICIIscale2x", "VICIIScale2x", 0},
        {"-VICIIextpal", "VICIIExternalPalette", 1}, {"-VICIIintpal", "VICIIExternalPalette", 0},
        {"-VICIIvcache", "VICIIVideoCache", 1},      {"+VICIIvcache", "VICIIVideoCache", 0},
    };
    for (const option_case &c : cases) {
        SCOPED_TRACE(c.option);
        int ambiguous = 0;
        const cmdline_option *o = cmdline_find_option(c.option, &ambiguous);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->resource_name, c.key);
        EXPECT_EQ(o->resource_value, c.value);
    }
    int ambiguous = 0;
    const cmdline_option *palette = cmdline_find_option("-VICIIpalette", &ambiguous);
    ASSERT_NE(palette, nullptr);
    EXPECT_STREQ(palette->resource_name, "VICIIPaletteFile");
    EXPECT_EQ(palette->takes_argument, 1);
}

TEST_F(ChipKeys, PaletteFileLoadsOnlyWithTheExternalPalette)
{
    // SetUp turned console mode on. TearDown sets it to 0 anyway, so nothing needs restoring here.
    main_set_console_mode(0);
    ScratchDir dir;
    std::string path = dir.file("bw.tpl");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the key is set. Its numbers are read as hexadecimal: the second line gives red 0x40 and
    // dither 1.
    std::ofstream(path) << "10 20 30 0\n40 50 60 1\n";
    ASSERT_EQ(resource_set_value("VICIIPaletteFile", path.c_str()), 0);
    EXPECT_EQ(r.canvas->palette->entries[1].red, 255);  // computed white
    ASSERT_EQ(resource_set_value("VICIIExternalPalette", 1), 0);
    EXPECT_EQ(r.canvas->palette->entries[1].red, 0x40);
    EXPECT_EQ(r.canvas->palette->entries[1].dither, 1);
    // A missing file fails and keeps the palette in use.
    EXPECT_LT(resource_set_value("VICIIPaletteFile", dir.file("none").c_str()), 0);
    EXPECT_EQ(r.canvas->palette->entries[0].green, 0x20);
}

TEST_F(ChipKeys, ViewportIsCentredOnTheGraphicsOrTheWindow)
{
    struct centre_case {
        unsigned int w, h;
        unsigned int x_offset, y_offset, first_x, first_line, last_line;
    };
    // Worked from the geometry in SetUp: 391 x 320 leaves (391 - 384) / 2 = 3 and (320 - 312) / 2
    // = 4 as offsets. For 352 x 240 the start is 32 - (352 - 320) / 2 = 16 and 51 - (240 - 200) /
    // 2 = 31, and the last line is 31 + 240 - 1 = 270.
    const centre_case cases[] = {
        // Larger than the screen: equal offsets, whole screen shown.
        {391, 320, 3, 4, 0, 0, 311},
        // Smaller: around the 320 x 200 graphics at (32, 51).
        {352, 240, 0, 0, 16, 31, 270},
        // Would start above the first line: starts at line 0.
        {352, 310, 0, 0, 16, 0, 309},
        // Shown lines wholly above the displayed ones (16 to 287) move down
        // to the first displayed line.
        {352, 280, 0, 0, 16, 16, 295},
    };
    for (const centre_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        r.canvas->draw_buffer.visible_width = c.w;
        r.canvas->draw_buffer.visible_height = c.h;
        video_center_viewport(r.canvas);
        const video_viewport &vp = r.canvas->viewport;
        EXPECT_EQ(vp.x_offset, c.x_offset);
        EXPECT_EQ(vp.y_offset, c.y_offset);
        EXPECT_EQ(vp.first_x, c.first_x);
        EXPECT_EQ(vp.first_line, c.first_line);
        EXPECT_EQ(vp.last_line, c.last_line);
    }
}

TEST(ApplyPalette, ReplacesTheOldPaletteAndKeepsTheOneInUse)
{
    video_canvas *canvas = video_allocate_canvas();
    EXPECT_EQ(video_apply_palette(canvas, nullptr), 0);
    EXPECT_EQ(canvas->palette, nullptr);
    color_palette *first = palette_allocate(2, nullptr);
    ASSERT_EQ(video_apply_palette(canvas, first), 0);
    EXPECT_EQ(canvas->palette, first);
    // Applying the palette in use again frees nothing (ASan would see it).
    ASSERT_EQ(video_apply_palette(canvas, first), 0);
    // Writing to the palette makes a wrongly freed one show up as a use after free.
    first->entries[1].red = 9;
    color_palette *second = palette_allocate(2, nullptr);
    // From here on first is a dangling pointer, since the replaced palette is released by the
    // call.
    ASSERT_EQ(video_apply_palette(canvas, second), 0);
    EXPECT_EQ(canvas->palette, second);
    // The palette is disposed of separately, and before the canvas, because its pointer is read
    // from there.
    palette_dispose(canvas->palette);
    video_dispose_canvas(canvas);
}

}  // namespace
