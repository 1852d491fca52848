/*
 * Keeps one entry per screen line with the values the line was last drawn from, and redraws the
 * line only when they differ. raster_cache_realloc builds the entries, each dirty so that its
 * first draw is a full one. raster_draw_cached_line compares the engine's state with the entry,
 * then either redraws the whole line or leaves the decision to a sprite check. The pixels touched
 * go into the update area.
 */
#include "video/raster/raster_cache.h"

#include <algorithm>
#include <cstring>

#include "core/lib.h"
#include "video/raster/raster.h"

// The entry must be fresh or already freed, since clearing it drops any gfx_msk pointer it held.
void raster_cache_entry_init(raster_cache_entry *entry, raster_sprite_status *status)
{
    std::memset(entry, 0, sizeof *entry);
    entry->is_dirty = 1;
    if (status != nullptr) {
        for (auto &s : entry->sprites) {
            status->cache_init_func(&s);
        }
        entry->gfx_msk = static_cast<uint8_t *>(mem_alloc_zeroed(256, 1));
    }
}

void raster_cache_entry_free(raster_cache_entry *entry)
{
    mem_free(entry->gfx_msk);
    entry->gfx_msk = nullptr;
}

void raster_cache_realloc(raster *r, unsigned int num_lines)
{
    // The masks go first because the entries hold the pointers to them; cache_lines must still be
    // the old count here.
    for (unsigned int i = 0; i < r->cache_lines; i++) {
        raster_cache_entry_free(&r->cache[i]);
    }
    mem_free(r->cache);
    r->cache = static_cast<raster_cache_entry *>(
        mem_alloc_zeroed(num_lines ? num_lines : 1, sizeof(raster_cache_entry)));
    r->cache_lines = num_lines;
    for (unsigned int i = 0; i < num_lines; i++) {
        raster_cache_entry_init(&r->cache[i], r->sprite_status);
    }
}

void raster_draw_cached_line(raster *r)
{
    raster_mode *mode = raster_mode_in_force(r);
    raster_cache_entry &e = r->cache[r->current_line];
    const video_geometry &geo = *r->geometry;
    int mode_index = r->draw_idle_state ? static_cast<int>(r->modes.idle_mode) : r->video_mode;
    int n = static_cast<int>(r->current_line) - static_cast<int>(geo.gfx_position_y) - r->scroll_y;

    // The entry keeps the gap and idle colours in 8 bits, so the engine's ints are narrowed before
    // comparing; otherwise -1, stored as 255, would never match.
    bool key_changed = e.is_dirty || r->dont_cache || e.n != n || e.xsmooth != r->scroll_x ||
                       e.video_mode != mode_index || e.char_line != r->char_line ||
                       e.border_color != r->border_color ||
                       e.display_xstart != r->display_first_x ||
                       e.display_xstop != r->display_last_x ||
                       e.scroll_gap_color != static_cast<uint8_t>(r->scroll_gap_color) ||
                       e.idle_color != static_cast<uint8_t>(r->idle_color) || e.blank ||
                       (e.open_right_border && !r->open_right_border) ||
                       (e.open_left_border && !r->open_left_border);

    bool changed = false;
    int xs = 0;
    int xe = 0;
    if (key_changed) {
        e.n = n;
        e.xsmooth = r->scroll_x;
        e.video_mode = mode_index;
        e.char_line = r->char_line;
        e.border_color = r->border_color;
        e.display_xstart = r->display_first_x;
        e.display_xstop = r->display_last_x;
        e.scroll_gap_color = static_cast<uint8_t>(r->scroll_gap_color);
        e.idle_color = static_cast<uint8_t>(r->idle_color);
        e.open_right_border = r->open_right_border;
        e.open_left_border = r->open_left_border;
        e.blank = 0;

        raster_fill_scroll_gap(r);
        if (r->sprite_status != nullptr && r->sprite_fill_cache != nullptr) {
            int sxs;
            int sxe;
            r->sprite_fill_cache(r, &e, &sxs, &sxe);
        }
        // A forced fill copies every column, so the span starts as the full text width, for
        // example 0 to 39 for 40 columns.
        int cs = 0;
        int ce = static_cast<int>(geo.text_width) - 1;
        if (mode != nullptr && mode->fill_cache != nullptr) {
            mode->fill_cache(&e, &cs, &ce, 1);
        }
        if (mode != nullptr && mode->draw_line_cached != nullptr) {
            mode->draw_line_cached(&e, cs, ce);
        }
        // Sprites go over the finished graphics, and the borders are drawn after both.
        if (r->sprite_status != nullptr && r->sprite_draw_cached != nullptr) {
            r->sprite_draw_cached(r, &e);
        }
        xs = 0;
        xe = static_cast<int>(geo.screen_width) - 1;
        raster_draw_closed_borders(r);
        changed = true;
    } else if (r->sprite_check_cache != nullptr) {
        changed = r->sprite_check_cache(r, &e, &xs, &xe) != 0;
    } else {
        changed = raster_sprite_cache_check(r, &e, &xs, &xe) != 0;
    }

    // An empty span is dropped here, before the casts could turn a negative bound into a huge one.
    if (changed && xe >= xs) {
        raster_update_area_add(r->update_area, r->current_line, static_cast<unsigned int>(xs),
                               static_cast<unsigned int>(xe));
    }
    e.is_dirty = 0;
}
