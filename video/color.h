// Colour generation: a video chip's colour definition (luminance and colour
// angle per colour) turned into the canvas palette with the user's
// saturation, contrast, brightness and gamma, and the lookup tables of the
// PAL-emulation renderers.
#pragma once

#include <cstdint>

struct video_canvas;

struct video_color_entry {
    float luminance;  // 0 to 256
    float angle;      // degrees
    int direction;    // -1, 0 or 1
    const char *name;
};

struct video_color_definition {
    unsigned int num_entries;
    const video_color_entry *entries;
    float saturation;
    float phase;  // degrees
};

// Per colour: luminance and chroma in 1/256 units and the two blur products.
struct video_pal_color {
    int32_t y8;
    int32_t u8;
    int32_t v8;
    int32_t y_side;
    int32_t y_centre;
};

// Component values -256 to 511 map to index value + 256.
constexpr int video_gamma_table_size = 768;

struct video_color_tables {
    uint32_t red_levels[256];
    uint32_t green_levels[256];
    uint32_t blue_levels[256];
    uint32_t gamma_red[video_gamma_table_size];
    uint32_t gamma_green[video_gamma_table_size];
    uint32_t gamma_blue[video_gamma_table_size];
    uint32_t scan_red[video_gamma_table_size];
    uint32_t scan_green[video_gamma_table_size];
    uint32_t scan_blue[video_gamma_table_size];
    video_pal_color pal[256];
};

// The values of the colour keys.
struct video_color_settings {
    int saturation;
    int contrast;
    int brightness;
    int gamma;
    int pal_emulation;
    int pal_scanline_shade;
    int pal_blur;
    int pal_mode;
};

const video_color_tables &video_get_color_tables();
const video_color_settings &video_get_color_settings();

int video_register_color_resources();
void video_set_color_canvas(video_canvas *canvas);
void video_set_color_definition(video_canvas *canvas, const video_color_definition *definition);
// Recomputes the canvas palette: 0, or -1 (the canvas keeps its palette).
int video_update_colors(video_canvas *canvas);
void video_store_rgb_levels(unsigned int level, uint32_t red, uint32_t green, uint32_t blue);
void video_rebuild_gamma_tables();
