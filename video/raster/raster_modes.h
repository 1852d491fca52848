// The draw modes of a video chip: five routines per mode that the raster
// engine calls to draw a line, straight from the chip or through the line
// cache.
#pragma once

struct raster_cache_entry;

// Compares the chip's data of the current line with the entry's copy,
// copies what differs and widens [*xs, *xe] (text columns) to it; with
// force copies all. Non-zero when the line must be redrawn.
using raster_fill_cache_func = int (*)(raster_cache_entry *entry, int *xs, int *xe, int force);
// Draws columns xs..xe of the current line from the entry's copy.
using raster_draw_cached_func = void (*)(raster_cache_entry *entry, int xs, int xe);
// Draws the whole graphics area of the current line from the chip's state.
using raster_draw_line_func = void (*)();
// Background of screen pixels xs..xe of the current line.
using raster_draw_background_func = void (*)(int xs, int xe);
// Foreground of text columns xs..xe of the current line.
using raster_draw_foreground_func = void (*)(int xs, int xe);

struct raster_mode {
    raster_fill_cache_func fill_cache;
    raster_draw_cached_func draw_line_cached;
    raster_draw_line_func draw_line;
    raster_draw_background_func draw_background;
    raster_draw_foreground_func draw_foreground;
};

struct raster_mode_table {
    unsigned int num_modes;
    raster_mode *modes;
    unsigned int idle_mode;
};

int raster_modes_init(raster_mode_table *table, unsigned int num_modes);
void raster_modes_set(raster_mode_table *table, unsigned int index,
                      raster_fill_cache_func fill_cache, raster_draw_cached_func draw_line_cached,
                      raster_draw_line_func draw_line, raster_draw_background_func draw_background,
                      raster_draw_foreground_func draw_foreground);
// 0, or -1 for an index beyond the table (the idle mode stays).
int raster_modes_set_idle_mode(raster_mode_table *table, unsigned int index);
void raster_modes_free(raster_mode_table *table);
