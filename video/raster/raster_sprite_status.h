// The sprites of a video chip as the raster engine sees them, and the
// sprite half of the line cache.
#pragma once

#include <cstdint>

struct raster;
struct raster_cache_entry;

// Working state of one sprite. Of these fields the line cache compares x, x_expanded, multicolor,
// in_background and color with its own copy.
struct raster_sprite {
    int x;
    int y;
    int x_expanded;
    int y_expanded;
    int x_shift;
    int x_shift_sum;
    int multicolor;
    int in_background;  // behind the graphics
    int color;
    int memptr;
    int memptr_inc;
    int exp_flag;
    int dma_flag;
};

// Per-sprite state of a line as last drawn.
struct raster_sprite_cache {
    int c1;  // multicolour 1
    int c2;  // multicolour 2
    int c3;  // colour
    // Copied from sprite_data for the line; a difference here alone marks the sprite as changed.
    uint32_t data;
    int x_expanded;
    int x;
    // 1 if the sprite was on the line when last compared. At 0 the cached x and width describe
    // nothing that needs wiping.
    int visible;
    int in_background;
    int multicolor;
};

using raster_sprite_draw_func = void (*)(uint8_t *line_ptr, uint8_t *gfx_msk);
using raster_sprite_cache_func = void (*)(raster_cache_entry *entry);
using raster_sprite_partial_func = void (*)(uint8_t *line_ptr, uint8_t *gfx_msk, int xs, int xe);

// Owned by the raster: raster_sprite_status_new allocates it with its arrays, and
// raster_sprite_status_destroy frees them all. draw_function and cache_function start out null and
// are tested before the cache routines call them.
struct raster_sprite_status {
    unsigned int num_sprites;
    raster_sprite *sprites;
    raster_sprite_draw_func draw_function;
    raster_sprite_cache_func cache_function;
    raster_sprite_partial_func draw_partial_function;
    uint8_t visible_msk;
    // Bit i stands for sprite i. The line cache takes a set bit to mean that the sprite is on the
    // line.
    uint8_t dma_msk;
    uint8_t new_dma_msk;
    int mc_sprite_color_1;
    int mc_sprite_color_2;
    uint8_t sprite_sprite_collisions;
    uint8_t sprite_background_collisions;
    uint32_t *sprite_data_1;
    uint32_t *sprite_data_2;
    // This pointer and the next own nothing. A clear sets them to sprite_data_1 and sprite_data_2,
    // and the arrays are freed through those two names.
    uint32_t *sprite_data;
    uint32_t *new_sprite_data;
    void (*cache_init_func)(raster_sprite_cache *);
};

void raster_sprite_status_new(raster *raster, unsigned int num_sprites);
void raster_clear_sprite_status(raster_sprite_status *status);
void raster_sprite_status_set_draw_function(raster_sprite_status *status,
                                            raster_sprite_draw_func func);
void raster_sprite_status_set_cache_function(raster_sprite_status *status,
                                             raster_sprite_cache_func func);
void raster_sprite_status_set_partial_function(raster_sprite_status *status,
                                               raster_sprite_partial_func func);
void raster_sprite_status_destroy(raster *raster);

void raster_enable_sprite_cache(raster *raster);
// The sprite-cache routines: changed or not, with the pixel range.
int raster_sprite_cache_fill(raster *raster, raster_cache_entry *entry, int *xs, int *xe);
int raster_sprite_cache_check(raster *raster, raster_cache_entry *entry, int *xs, int *xe);
void raster_sprite_cache_draw(raster *raster, raster_cache_entry *entry);
