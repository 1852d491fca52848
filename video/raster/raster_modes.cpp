/*
 * Manages the table of draw routines, indexed by mode number. raster_modes_init must run first, as
 * the setters check indexes against the size it stores.
 */
#include "video/raster/raster_modes.h"

#include "core/lib.h"

// Slots start zeroed, so a mode never set has null routines. A count of 0 still allocates one
// slot, but every index is refused.
int raster_modes_init(raster_mode_table *table, unsigned int num_modes)
{
    table->num_modes = num_modes;
    table->modes = static_cast<raster_mode *>(
        mem_alloc_zeroed(num_modes ? num_modes : 1, sizeof(raster_mode)));
    table->idle_mode = 0;
    return 0;
}

void raster_modes_set(raster_mode_table *table, unsigned int index,
                      raster_fill_cache_func fill_cache, raster_draw_cached_func draw_line_cached,
                      raster_draw_line_func draw_line, raster_draw_background_func draw_background,
                      raster_draw_foreground_func draw_foreground)
{
    // An index out of range is ignored without any report to the caller.
    if (index >= table->num_modes) {
        return;
    }
    table->modes[index] = {fill_cache, draw_line_cached, draw_line, draw_background,
                           draw_foreground};
}

int raster_modes_set_idle_mode(raster_mode_table *table, unsigned int index)
{
    if (index >= table->num_modes) {
        return -1;
    }
    table->idle_mode = index;
    return 0;
}

void raster_modes_free(raster_mode_table *table)
{
    mem_free(table->modes);
    table->modes = nullptr;
    // With the count at 0, later setter calls are refused instead of writing through the null
    // table.
    table->num_modes = 0;
    table->idle_mode = 0;
}
