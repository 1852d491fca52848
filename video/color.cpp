/*
 * Derives a chip's palette and the PAL lookup tables from its colour definition and the user's
 * colour settings. Most setters store a limited value and then run video_update_colors on the one
 * registered canvas, which rebuilds the tables, makes a palette and hands it to
 * video_apply_palette. The gamma tables are built from the per-level pixel values, so
 * video_store_rgb_levels has to fill those first. The renderers read the same tables and settings
 * through the two getters.
 */
#include "video/color.h"

#include <algorithm>
#include <cmath>

#include "core/resources.h"
#include "core/runmode.h"
#include "video/canvas/canvas.h"
#include "video/palette.h"

namespace {

video_color_tables tables;
video_color_settings settings;
// The canvas whose palette follows the setters. While it is null, a changed setting is just
// stored.
video_canvas *color_canvas = nullptr;

int clamp_key(int value, int maximum) { return std::clamp(value, 0, maximum); }

struct yuv {
    float y;
    float u;
    float v;
};

yuv definition_yuv(const video_color_definition &def, const video_color_entry &entry)
{
    // The angle is in degrees; the constant is pi / 180. Dividing by 0.493111 and 0.877283 undoes
    // the usual U and V scaling, so u is blue minus luminance and v is red minus luminance.
    // Direction 0 gives a grey, and a negative one turns the hue by 180 degrees.
    double a = (static_cast<double>(entry.angle) + def.phase) * 0.017453292519943295;
    float u = static_cast<float>(std::cos(a) * def.saturation / 0.493111);
    float v = static_cast<float>(std::sin(a) * def.saturation / 0.877283);
    if (entry.direction == 0) {
        u = v = 0.0f;
    } else if (entry.direction < 0) {
        u = -u;
        v = -v;
    }
    return {entry.luminance, u, v};
}

// The gamma curve 255^(1 - g) x v^g on a component, 0 for v <= 0.
float gamma_correct(float v, float g)
{
    if (v <= 0.0f) {
        return 0.0f;
    }
    // The first factor keeps 255 fixed for any g, as 255^(1 - g) x 255^g = 255. With g = 0.5, 64
    // becomes the root of 255 x 64, about 127.
    float k = static_cast<float>(std::pow(255.0, 1.0 - g) * std::pow(static_cast<double>(v), g));
    return k < 0.0f ? 0.0f : k;
}

uint8_t to_level(float k)
{
    // Contrast and brightness can push a component past 255, which would wrap in the cast without
    // the cap.
    int level = static_cast<int>(k);
    return static_cast<uint8_t>(std::min(level, 255));
}

// For these four settings 1000 is neutral. Brightness 0 to 2000 becomes an offset of -128 to +128;
// the others become factors from 0 to 2.
float factor_s() { return settings.saturation / 1000.0f; }
float factor_c() { return settings.contrast / 1000.0f; }
float factor_b() { return (settings.brightness - 1000) * 0.128f; }
float factor_g() { return settings.gamma / 1000.0f; }

void palette_entry_from_yuv(palette_entry *e, float y, float u, float v)
{
    float s = factor_s();
    float c = factor_c();
    float b = factor_b();
    float g = factor_g();
    float us = s * u;
    float vs = s * v;
    // Brightness is added before contrast multiplies, and gamma comes last.
    // video_rebuild_gamma_tables uses the same order, and the two must stay in step for both PAL
    // modes to show matching colours.
    float r = (y + vs + b) * c;
    float gr = (y - 0.19519264f * us - 0.5095466f * vs + b) * c;
    float bl = (y + us + b) * c;
    e->red = to_level(gamma_correct(r, g));
    e->green = to_level(gamma_correct(gr, g));
    e->blue = to_level(gamma_correct(bl, g));
    e->dither = 0;
}

void rebuild_pal_tables(const video_color_definition &def)
{
    // w is the weight of each side pixel out of 256. Blur 500 gives 32, leaving 192 for the
    // centre; the maximum of 1000 gives 64 and 128.
    int w = settings.pal_blur * 64 / 1000;
    unsigned int n = std::min(def.num_entries, 256u);
    for (unsigned int i = 0; i < n; i++) {
        yuv c = definition_yuv(def, def.entries[i]);
        video_pal_color &p = tables.pal[i];
        // These are fixed-point values with 8 fraction bits. Saturation is already included in u8
        // and v8, as 1000 x 0.256 = 256, while brightness, contrast and gamma come later from the
        // gamma tables.
        p.y8 = static_cast<int32_t>(c.y * 256.0f);
        p.u8 = static_cast<int32_t>(settings.saturation * 0.256f * c.u);
        p.v8 = static_cast<int32_t>(settings.saturation * 0.256f * c.v);
        p.y_side = p.y8 * w;
        p.y_centre = p.y8 * (256 - 2 * w);
    }
}

color_palette *palette_from_definition(const video_color_definition &def)
{
    unsigned int n = def.num_entries;
    // Mixing needs n x n entries, and 16 x 16 = 256 is the most a one-byte index can reach, so
    // larger definitions get a plain palette.
    if (!settings.pal_emulation || n > 16) {
        color_palette *p = palette_allocate(n, nullptr);
        for (unsigned int i = 0; i < n; i++) {
            yuv c = definition_yuv(def, def.entries[i]);
            palette_entry_from_yuv(&p->entries[i], c.y, c.u, c.v);
        }
        return p;
    }
    // Entry i x n + j: the luminance of colour j with the mean chroma of
    // colours i and j, the mix of a pixel with its upper-left neighbour.
    color_palette *p = palette_allocate(n * n, nullptr);
    for (unsigned int i = 0; i < n; i++) {
        yuv ci = definition_yuv(def, def.entries[i]);
        for (unsigned int j = 0; j < n; j++) {
            yuv cj = definition_yuv(def, def.entries[j]);
            palette_entry_from_yuv(&p->entries[i * n + j], cj.y, (ci.u + cj.u) / 2.0f,
                                   (ci.v + cj.v) / 2.0f);
        }
    }
    return p;
}

int update_color_canvas() { return video_update_colors(color_canvas); }

// The new value stays stored even when the update returns -1.
int set_clamped(int *variable, int value, int maximum)
{
    *variable = clamp_key(value, maximum);
    return update_color_canvas();
}

int set_saturation(int value, int) { return set_clamped(&settings.saturation, value, 2000); }
int set_contrast(int value, int) { return set_clamped(&settings.contrast, value, 2000); }
int set_brightness(int value, int) { return set_clamped(&settings.brightness, value, 2000); }
int set_gamma(int value, int) { return set_clamped(&settings.gamma, value, 2000); }

int set_scanline_shade(int value, int)
{
    settings.pal_scanline_shade = clamp_key(value, 1000);
    // The shade goes into the scan tables, not into palette entries. The result is dropped, so the
    // setter reports success even if no palette could be installed.
    update_color_canvas();
    return 0;
}

int set_blur(int value, int)
{
    settings.pal_blur = clamp_key(value, 1000);
    update_color_canvas();
    return 0;
}

int set_pal_emulation(int value, int)
{
    int old = settings.pal_emulation;
    settings.pal_emulation = std::max(value, 0);
    // The old value must come back on failure: render_main tests this setting and would otherwise
    // index the kept palette in the wrong layout.
    if (update_color_canvas() < 0) {
        settings.pal_emulation = old;
        return -1;
    }
    return 0;
}

int set_pal_mode(int value, int)
{
    // No update is needed, because the tables and the mixed palette are built whatever the mode;
    // the next rendering picks its loop by the new value.
    settings.pal_mode = std::max(value, 0);
    return 0;
}

const resource_declaration color_resources[] = {
    resource_int("ColorSaturation", 1000, &settings.saturation, set_saturation),
    resource_int("ColorContrast", 1000, &settings.contrast, set_contrast),
    resource_int("ColorBrightness", 1000, &settings.brightness, set_brightness),
    resource_int("ColorGamma", 880, &settings.gamma, set_gamma),
    resource_int("PALEmulation", 0, &settings.pal_emulation, set_pal_emulation),
    resource_int("PALScanLineShade", 667, &settings.pal_scanline_shade, set_scanline_shade),
    resource_int("PALBlur", 500, &settings.pal_blur, set_blur),
    resource_int("PALMode", 1, &settings.pal_mode, set_pal_mode),
    RESOURCE_END,
};

}  // namespace

const video_color_tables &video_get_color_tables() { return tables; }

const video_color_settings &video_get_color_settings() { return settings; }

int video_register_color_resources() { return resource_register_table(color_resources); }

void video_set_color_canvas(video_canvas *canvas) { color_canvas = canvas; }

void video_set_color_definition(video_canvas *canvas, const video_color_definition *definition)
{
    // Only the pointer is kept, so the definition must outlive its use by the canvas. Colours
    // change at the next video_update_colors.
    canvas->render_config.color_definition = definition;
}

int video_update_colors(video_canvas *canvas)
{
    if (canvas == nullptr || canvas->render_config.color_definition == nullptr) {
        return 0;
    }
    const video_color_definition &def = *canvas->render_config.color_definition;
    color_palette *palette;
    if (canvas->render_config.external_palette) {
        palette = palette_allocate(def.num_entries, nullptr);
        // Console and player mode skip the file, so a missing palette name is no error there.
        if (!main_is_console_mode() && !main_is_player_mode()) {
            const char *name = canvas->render_config.palette_file_name;
            if (name == nullptr || palette_read_file(name, palette) < 0) {
                palette_dispose(palette);
                return -1;
            }
        }
    } else {
        // The gamma and PAL tables are rebuilt only on this path, since render_main does not use
        // PAL emulation with an external palette.
        video_rebuild_gamma_tables();
        rebuild_pal_tables(def);
        palette = palette_from_definition(def);
    }
    // The palette is handed over here even on failure, so it must not be disposed of afterwards.
    return video_apply_palette(canvas, palette);
}

void video_store_rgb_levels(unsigned int level, uint32_t red, uint32_t green, uint32_t blue)
{
    // Higher levels have no slot in the tables and are ignored. The gamma tables hold copies of
    // these values, so a change shows after the next rebuild.
    if (level > 255) {
        return;
    }
    tables.red_levels[level] = red;
    tables.green_levels[level] = green;
    tables.blue_levels[level] = blue;
}

void video_rebuild_gamma_tables()
{
    float c = factor_c();
    float b = factor_b();
    float g = factor_g();
    float shade = settings.pal_scanline_shade / 1000.0f;
    for (int i = 0; i < video_gamma_table_size; i++) {
        // Index i stands for component i - 256, matching table_index. With neutral settings and
        // gamma 1000, component 100 gives level 100.
        float v = (static_cast<float>(i - 256) + b) * c;
        float k = gamma_correct(v, g);
        uint8_t level = to_level(k);
        tables.gamma_red[i] = tables.red_levels[level];
        tables.gamma_green[i] = tables.green_levels[level];
        tables.gamma_blue[i] = tables.blue_levels[level];
        // The shade applies after gamma and before rounding down: level 100 at shade 667 gives 66.
        uint8_t scan = to_level(k * shade);
        tables.scan_red[i] = tables.red_levels[scan];
        tables.scan_green[i] = tables.green_levels[scan];
        tables.scan_blue[i] = tables.blue_levels[scan];
    }
}
