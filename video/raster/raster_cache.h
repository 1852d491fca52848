// The line cache: per screen line the key values and the chip's data as the
// line was last drawn, so unchanged lines and columns are not redrawn.
#pragma once

#include <cstdint>

#include "video/raster/raster_sprite_status.h"

struct raster;

constexpr int raster_cache_max_sprites = 8;

struct raster_cache_entry {
    int n;  // graphics line as last drawn
    int is_dirty;
    uint8_t scroll_gap_color;
    uint8_t idle_color;
    int xsmooth;
    int video_mode;
    int blank;
    int display_xstart;
    int display_xstop;
    unsigned int numsprites;
    unsigned int sprmask;
    raster_sprite_cache sprites[raster_cache_max_sprites];
    uint8_t *gfx_msk;  // 256 bytes of foreground bits
    uint8_t sprite_sprite_collisions;
    uint8_t sprite_background_collisions;
    int char_line;
    int open_right_border;
    int open_left_border;
    int border_color;  // 255 never matches
    // The draw modes' copy of the line's chip data.
    uint8_t foreground_data[256];
    uint8_t color_data_1[256];
    uint8_t color_data_2[256];
    uint8_t color_data_3[256];
    uint8_t background_data[256];
};

void raster_cache_entry_init(raster_cache_entry *entry, raster_sprite_status *status);
void raster_cache_entry_free(raster_cache_entry *entry);
void raster_cache_realloc(raster *raster, unsigned int num_lines);
// Draws the current line through the cache (timed changes absent, both
// borders closed).
void raster_draw_cached_line(raster *raster);
