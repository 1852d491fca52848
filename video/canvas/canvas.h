// The video canvas: the drawing target of one video chip (draw buffer of
// palette indexes, render configuration, viewport, geometry, palette), the
// centring of the emulated screen in the window, palette installation and
// the per-chip video keys and options.
#pragma once

#include <cstdint>

struct color_palette;
struct video_color_definition;
struct raster;

struct video_render_mode {
    int size_x;
    int size_y;
    int render_type;
};

// What a video chip allows; supplied by the chip.
struct video_chip_cap {
    int dsize_allowed;
    int dsize_default;
    unsigned int dsize_limit_width;   // 0: none
    unsigned int dsize_limit_height;  // 0: none
    int dscan_allowed;
    int scale2x_allowed;
    int internal_palette_allowed;
    int pal_emulation_allowed;
    const char *palette_name;
    video_render_mode single_mode;
    video_render_mode double_mode;
};

struct video_render_config {
    const video_chip_cap *cap;
    int render_type;  // 1 to 5
    int double_size_x;
    int double_size_y;
    int double_scan;
    int scale2x;
    // Pixel value of every palette index in the surface's format.
    uint32_t physical_colors[256];
    int external_palette;
    const char *palette_file_name;
    const video_color_definition *color_definition;
};

struct video_draw_buffer {
    uint8_t *memory;  // NULL until allocated
    unsigned int line_length;
    unsigned int lines;
    unsigned int pitch;
    unsigned int visible_width;
    unsigned int visible_height;
};

struct video_viewport {
    char *title;
    unsigned int x_offset;
    unsigned int y_offset;
    unsigned int first_line;
    unsigned int last_line;
    unsigned int first_x;
    int update;  // 0: frame-end refreshes suppressed
};

struct video_geometry {
    unsigned int screen_width;
    unsigned int screen_height;
    unsigned int gfx_width;
    unsigned int gfx_height;
    unsigned int text_width;
    unsigned int text_height;
    unsigned int gfx_position_x;
    unsigned int gfx_position_y;
    int gfx_area_moves;
    unsigned int first_displayed_line;
    unsigned int last_displayed_line;
    unsigned int extra_offscreen_border_left;
    unsigned int extra_offscreen_border_right;
};

struct video_chip_resources;

struct video_canvas {
    int initialized;
    int created;
    char *title;
    unsigned int width;
    unsigned int height;
    unsigned int depth;
    float refresh_rate;
    video_render_config render_config;
    video_draw_buffer draw_buffer;
    video_viewport viewport;
    video_geometry geometry;
    color_palette *palette;
    video_chip_resources *chip_resources;
    void *platform;  // owned by the host layer
};

video_canvas *video_allocate_canvas();
void video_dispose_canvas(video_canvas *canvas);
void video_center_viewport(video_canvas *canvas);
void video_refresh_canvas(video_canvas *canvas);
// Installs a new palette: 0, or -1 with the old palette kept and the new
// one freed. A NULL palette changes nothing.
int video_apply_palette(video_canvas *canvas, color_palette *palette);
void video_render_canvas_area(video_canvas *canvas, uint8_t *target, int width, int height, int xs,
                              int ys, int xt, int yt, int target_pitch, int depth);
void video_set_title(video_viewport *viewport, const char *text);
void video_store_physical_color(uint32_t *color_map, unsigned int index, uint32_t value,
                                unsigned int depth);

int video_register_chip_resources(const char *chip_prefix, raster *raster,
                                  const video_chip_cap *cap);
int video_register_chip_options(const char *chip_prefix, const video_chip_cap *cap);
void video_release_chip_resources(video_canvas *canvas);
int video_register_platform_resources();
void video_release_platform_resources();
