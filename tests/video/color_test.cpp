/*
 * Drives the colour code through its resource keys and reads back the canvas palette, the gamma
 * tables and the physical colour map. The fixture binds one canvas and a four-colour definition; a
 * key change then shows up in the canvas palette without a further call. Expected colours come
 * from a separate floating-point formula, compared with a tolerance of 1.
 */
#include "video/color.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/resources.h"
#include "core/runmode.h"
#include "video/canvas/canvas.h"
#include "video/palette.h"

namespace {

// Red and Cyan share an angle but have opposite directions, so their chroma cancels out; Black and
// White have direction 0 and no chroma at all.
const video_color_entry colors[4] = {
    {0, -45.0f, 0, "Black"},
    {256, 157.5f, 0, "White"},
    {56, 112.5f, 1, "Red"},
    {191, 112.5f, -1, "Cyan"},
};
const video_color_definition definition = {4, colors, 48.0f, -4.5f};

class Colors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry must exist before the colour keys are registered, and the factory defaults
        // come last so that they apply to a canvas that already has its definition.
        resource_init_registry("C64");
        ASSERT_EQ(video_register_color_resources(), 0);
        canvas = video_allocate_canvas();
        video_set_color_canvas(canvas);
        video_set_color_definition(canvas, &definition);
        ASSERT_EQ(resource_set_factory_defaults(), 0);
    }
    void TearDown() override
    {
        // The colour code lets go of the canvas before anything is freed, and the palette goes
        // before the canvas because it is reached through it.
        video_set_color_canvas(nullptr);
        palette_dispose(canvas->palette);
        video_dispose_canvas(canvas);
        resource_free_registry();
        main_set_console_mode(0);
    }
    const palette_entry &entry(unsigned int i) const { return canvas->palette->entries[i]; }

    video_canvas *canvas = nullptr;
};

// The plain conversion with the factory gamma curve 255^0.12 x v^0.88.
int expected_component(double v)
{
    if (v <= 0) {
        return 0;
    }
    // The curve maps 255 to itself; 56 gives about 67.2, cut to 67. White's 256 lands just above
    // 255 and is capped.
    return std::min(255, static_cast<int>(std::pow(255.0, 0.12) * std::pow(v, 0.88)));
}

TEST_F(Colors, FactoryPaletteIsTheYuvConversionWithTheGammaCurve)
{
    ASSERT_NE(canvas->palette, nullptr);
    ASSERT_EQ(canvas->palette->num_entries, 4u);
    for (unsigned int i = 0; i < 4; i++) {
        SCOPED_TRACE(colors[i].name);
        // For Red the angle is 112.5 - 4.5 = 108 degrees, so u is about -30.1 and v about 52.0.
        // With luminance 56 that makes red 108, green 35 and blue 26 before the gamma curve.
        double a = (colors[i].angle - 4.5) * 0.017453292519943295;
        double u = colors[i].direction * std::cos(a) * 48.0 / 0.493111;
        double v = colors[i].direction * std::sin(a) * 48.0 / 0.877283;
        double y = colors[i].luminance;
        EXPECT_NEAR(entry(i).red, expected_component(y + v), 1);
        EXPECT_NEAR(entry(i).green, expected_component(y - 0.19519264 * u - 0.5095466 * v), 1);
        EXPECT_NEAR(entry(i).blue, expected_component(y + u), 1);
        EXPECT_EQ(entry(i).dither, 0);
        EXPECT_EQ(entry(i).name, nullptr);
    }
    EXPECT_EQ(entry(0).red, 0);
    EXPECT_EQ(entry(1).green, 255);
}

TEST_F(Colors, SaturationZeroGivesGreys)
{
    ASSERT_EQ(resource_set_value("ColorSaturation", 0), 0);
    for (unsigned int i = 0; i < 4; i++) {
        EXPECT_EQ(entry(i).red, entry(i).green) << i;
        EXPECT_EQ(entry(i).green, entry(i).blue) << i;
    }
    EXPECT_GT(entry(3).red, entry(2).red);
}

TEST_F(Colors, KeysAreClampedAndBrightnessZeroDarkens)
{
    struct clamp_case {
        const char *key;
        int value;
        int stored;
    };
    const clamp_case cases[] = {
        {"ColorSaturation", -5, 0}, {"ColorContrast", 3000, 2000},
        {"ColorGamma", 2001, 2000}, {"PALScanLineShade", 1500, 1000},
        {"PALBlur", -1, 0},         {"ColorBrightness", 0, 0},
    };
    for (const clamp_case &c : cases) {
        ASSERT_EQ(resource_set_value(c.key, c.value), 0) << c.key;
        int stored = -1;
        ASSERT_EQ(resource_get_value(c.key, &stored), 0);
        EXPECT_EQ(stored, c.stored) << c.key;
    }
    // The cases above left both at 2000; at 1000 the result is the plain difference, 256 - 128 =
    // 128 for White. Red has lost its chroma to saturation 0, so 56 - 128 is negative and gives 0.
    ASSERT_EQ(resource_set_value("ColorContrast", 1000), 0);
    ASSERT_EQ(resource_set_value("ColorGamma", 1000), 0);
    // Brightness 0 subtracts 128 before contrast: everything below is black.
    EXPECT_EQ(entry(2).red, 0);
    EXPECT_EQ(entry(1).red, 128);
}

TEST_F(Colors, PalEmulationInstallsTheMixedPalette)
{
    // A copy of the plain entries, since PALEmulation replaces the canvas palette they are read
    // from.
    color_palette *plain = palette_allocate(4, nullptr);
    for (unsigned int i = 0; i < 4; i++) {
        plain->entries[i] = entry(i);
    }
    ASSERT_EQ(resource_set_value("PALEmulation", 1), 0);
    ASSERT_EQ(canvas->palette->num_entries, 16u);
    // Entry i x 4 + j: luminance of j, mean chroma of i and j.
    for (unsigned int j = 0; j < 4; j++) {
        EXPECT_EQ(entry(j * 4 + j).red, plain->entries[j].red);
        EXPECT_EQ(entry(j * 4 + j).blue, plain->entries[j].blue);
    }
    // Red next to black keeps half its chroma: less red than red.
    EXPECT_LT(entry(0 * 4 + 2).red, plain->entries[2].red);
    ASSERT_EQ(resource_set_value("PALMode", 0), 0);
    ASSERT_EQ(canvas->palette->num_entries, 16u);
    ASSERT_EQ(resource_set_value("PALEmulation", 0), 0);
    EXPECT_EQ(canvas->palette->num_entries, 4u);
    palette_dispose(plain);
}

TEST_F(Colors, FailingPaletteFileKeepsPaletteAndRestoresPalEmulation)
{
    color_palette *before = canvas->palette;
    canvas->render_config.external_palette = 1;
    canvas->render_config.palette_file_name = "/nonexistent/palette";
    EXPECT_EQ(video_update_colors(canvas), -1);
    EXPECT_EQ(canvas->palette, before);
    // The key change fails because the palette cannot be rebuilt, and the stored value stays 0.
    EXPECT_EQ(resource_set_value("PALEmulation", 1), -1);
    int value = -1;
    ASSERT_EQ(resource_get_value("PALEmulation", &value), 0);
    EXPECT_EQ(value, 0);

    // In console mode the external palette is not read: all entries zero.
    main_set_console_mode(1);
    EXPECT_EQ(video_update_colors(canvas), 0);
    ASSERT_EQ(canvas->palette->num_entries, 4u);
    EXPECT_EQ(entry(1).red, 0);
}

TEST_F(Colors, GammaAndScanLineTablesHoldTheLevelBits)
{
    for (unsigned int l = 0; l < 256; l++) {
        video_store_rgb_levels(l, l << 16, l << 8, l);
    }
    ASSERT_EQ(resource_set_value("ColorGamma", 1000), 0);
    ASSERT_EQ(resource_set_value("PALScanLineShade", 500), 0);
    video_rebuild_gamma_tables();
    const video_color_tables &t = video_get_color_tables();
    // Index 256 stands for level 0, which leaves room for results outside the byte range: -10
    // gives level 0 and 400 gives 255. A shade of 500 halves level 100 to 50.
    EXPECT_EQ(t.gamma_red[256 + 100], 100u << 16);
    EXPECT_EQ(t.gamma_green[256 - 10], 0u);
    EXPECT_EQ(t.gamma_blue[256 + 400], 255u);
    EXPECT_EQ(t.scan_green[256 + 100], 50u << 8);
}

TEST(PhysicalColor, StoredValueIsWidenedForTheDepth)
{
    struct widen {
        unsigned int depth;
        uint32_t value;
        uint32_t stored;
    };
    // Depth 8 stores the low byte twice and depth 16 the low 16 bits twice; depth 24 drops the top
    // byte and depth 32 keeps everything.
    const widen cases[] = {
        {8, 0x1234AB, 0xABAB},
        {16, 0x12F00D, 0xF00DF00D},
        {24, 0x89ABCDEF, 0xABCDEF},
        {32, 0x89ABCDEF, 0x89ABCDEF},
    };
    uint32_t map[256] = {};
    for (const widen &c : cases) {
        video_store_physical_color(map, 7, c.value, c.depth);
        EXPECT_EQ(map[7], c.stored) << c.depth;
    }
}

}  // namespace
