// VIC-II sprites: X positions with their wrap, the per-line sprite state,
// the sprite line buffer and the drawing of a line's sprites into the raster
// line with priority and collisions.
#pragma once

#include <cstdint>

struct raster_cache_entry;

// Builds the lookup tables and installs the drawing routines in the raster's
// sprite status.
void vicii_sprites_init();

// Sprite n's X register became value (0-511) with the beam at pixel beam.
void vicii_sprites_set_x_position(int n, int value, int beam);
// At every line end before the line is drawn.
void vicii_sprites_reset_line();

// One byte per pixel of the whole line (index pixel + 104), one bit per
// sprite that covers the pixel.
void vicii_sprites_clear_line_buffer();
void vicii_sprites_resize_line_buffer();
void vicii_sprites_free_line_buffer();

// Draws the sprites of the current line over pixels first to last (0 = the
// first pixel after the extra left border); mask is the line's foreground.
void vicii_sprites_draw_range(uint8_t *line, uint8_t *mask, int first, int last);
void vicii_sprites_draw_line(uint8_t *line, uint8_t *mask);
// A line taken from the cache still reports its collisions.
void vicii_sprites_merge_cached_collisions(raster_cache_entry *entry);

// memptr_inc of a Y-expanded sprite whose expansion is cleared in cycle 15,
// indexed by its memptr.
int vicii_sprites_crunch_increment(int memptr);
