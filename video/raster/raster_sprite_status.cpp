/*
 * Holds the sprite state of a raster and finds out whether the sprites of a cached line have
 * changed. raster_sprite_cache_fill compares the current sprites with the copy in the cache entry,
 * updates that copy and gives the pixel range touched. raster_sprite_cache_check passes the result
 * to the graphics mode in force, then redraws the line or leaves it. Collisions are stored in the
 * entry after drawing, so that a line left alone can still report them. raster_enable_sprite_cache
 * hooks these routines into the raster.
 */
#include "video/raster/raster_sprite_status.h"

#include <algorithm>
#include <cstring>

#include "core/lib.h"
#include "video/raster/raster.h"

namespace {

void clear_sprite(raster_sprite *s)
{
    std::memset(s, 0, sizeof *s);
    s->x = 8;
}

void clear_sprite_cache(raster_sprite_cache *c) { std::memset(c, 0, sizeof *c); }

// An x-expanded sprite is 48 pixels wide, a normal one 24: at x 100 the ends are 148 and 124.
int right_end(int x, int x_expanded) { return x + (x_expanded ? 48 : 24); }

}  // namespace

// Keeps num_sprites, the arrays and the drawing functions. The count and the arrays must be set
// before the call, since the clearing loops rely on them.
void raster_clear_sprite_status(raster_sprite_status *s)
{
    s->visible_msk = 0;
    s->dma_msk = 0;
    s->new_dma_msk = 0;
    s->mc_sprite_color_1 = 0;
    s->mc_sprite_color_2 = 0;
    s->sprite_sprite_collisions = 0;
    s->sprite_background_collisions = 0;
    // With no sprites one element is still cleared, matching the minimum of one that
    // raster_sprite_status_new allocates.
    std::memset(s->sprite_data_1, 0, sizeof(uint32_t) * (s->num_sprites ? s->num_sprites : 1));
    std::memset(s->sprite_data_2, 0, sizeof(uint32_t) * (s->num_sprites ? s->num_sprites : 1));
    s->sprite_data = s->sprite_data_1;
    s->new_sprite_data = s->sprite_data_2;
    for (unsigned int i = 0; i < s->num_sprites; i++) {
        clear_sprite(&s->sprites[i]);
    }
    s->cache_init_func = clear_sprite_cache;
}

void raster_sprite_status_new(raster *r, unsigned int num_sprites)
{
    auto *s =
        static_cast<raster_sprite_status *>(mem_alloc_zeroed(1, sizeof(raster_sprite_status)));
    unsigned int n = num_sprites ? num_sprites : 1;
    s->num_sprites = num_sprites;
    s->sprites = static_cast<raster_sprite *>(mem_alloc_zeroed(n, sizeof(raster_sprite)));
    s->sprite_data_1 = static_cast<uint32_t *>(mem_alloc_zeroed(n, sizeof(uint32_t)));
    s->sprite_data_2 = static_cast<uint32_t *>(mem_alloc_zeroed(n, sizeof(uint32_t)));
    raster_clear_sprite_status(s);
    r->sprite_status = s;
}

void raster_sprite_status_set_draw_function(raster_sprite_status *s, raster_sprite_draw_func f)
{
    s->draw_function = f;
}

void raster_sprite_status_set_cache_function(raster_sprite_status *s, raster_sprite_cache_func f)
{
    s->cache_function = f;
}

void raster_sprite_status_set_partial_function(raster_sprite_status *s,
                                               raster_sprite_partial_func f)
{
    s->draw_partial_function = f;
}

void raster_sprite_status_destroy(raster *r)
{
    raster_sprite_status *s = r->sprite_status;
    if (s == nullptr) {
        return;
    }
    mem_free(s->sprites);
    mem_free(s->sprite_data_1);
    mem_free(s->sprite_data_2);
    mem_free(s);
    // Clearing the pointer makes a second call return early instead of freeing twice.
    r->sprite_status = nullptr;
}

void raster_enable_sprite_cache(raster *r)
{
    r->sprite_check_cache = raster_sprite_cache_check;
    r->sprite_draw_cached = raster_sprite_cache_draw;
    r->sprite_fill_cache = raster_sprite_cache_fill;
}

// Returns 1 if a sprite differs from the entry's copy, otherwise 0. Without a change the range
// stays empty, with xs at the screen width and xe at 0.
int raster_sprite_cache_fill(raster *r, raster_cache_entry *e, int *xs, int *xe)
{
    raster_sprite_status *s = r->sprite_status;
    int width = static_cast<int>(r->geometry->screen_width);
    int first = width;
    int last = 0;
    bool any = false;
    if (s == nullptr) {
        *xs = first;
        *xe = last;
        return 0;
    }
    unsigned int n = std::min<unsigned int>(s->num_sprites, raster_cache_max_sprites);
    e->numsprites = n;
    e->sprmask = 0;
    auto extend = [&](int from, int to) {
        from = std::max(from, 0);
        to = std::max(to, 0);
        first = std::min(first, from);
        last = std::max(last, to);
        any = true;
    };
    for (unsigned int i = 0; i < n; i++) {
        const raster_sprite &sp = s->sprites[i];
        raster_sprite_cache &c = e->sprites[i];
        if (s->dma_msk & (1u << i)) {
            e->sprmask |= 1u << i;
            bool changed = false;
            int from = sp.x;
            int to = right_end(sp.x, sp.x_expanded);
            // After a move the old span counts too, as the sprite has to be wiped there. This must
            // run before the updates below, because it needs visible and x_expanded as last
            // cached. A normal sprite going from x 100 to 110 gives the range 100 to 134.
            if (sp.x != c.x) {
                if (c.visible) {
                    from = std::min(c.x, sp.x);
                    to = std::max(to, right_end(c.x, c.x_expanded));
                }
                c.x = sp.x;
                changed = true;
            }
            auto update = [&](int &cached, int value) {
                if (cached != value) {
                    cached = value;
                    changed = true;
                }
            };
            // A sprite that was absent has visible at 0, so its return counts as a change even
            // with the same position and data.
            update(c.visible, 1);
            update(c.x_expanded, sp.x_expanded);
            update(c.multicolor, sp.multicolor);
            update(c.c1, s->mc_sprite_color_1);
            update(c.c2, s->mc_sprite_color_2);
            update(c.in_background, sp.in_background);
            update(c.c3, sp.color);
            if (c.data != s->sprite_data[i]) {
                c.data = s->sprite_data[i];
                changed = true;
            }
            if (changed) {
                extend(from, to);
            }
        } else if (c.visible) {
            // The sprite has left the line, so its old span has to be redrawn without it.
            c.visible = 0;
            extend(c.x, right_end(c.x, c.x_expanded));
        }
    }
    *xs = first;
    *xe = last >= width ? width - 1 : last;
    return any ? 1 : 0;
}

// Returns 1 if the line was redrawn. Only then are *xs and *xe written, so the caller must not
// read them after a 0.
int raster_sprite_cache_check(raster *r, raster_cache_entry *e, int *xs, int *xe)
{
    const video_geometry &geo = *r->geometry;
    int first_col = static_cast<int>(geo.text_width);
    int last_col = 0;
    int sxs = 0;
    int sxe = 0;
    // Runs before the mode's fill_cache, which takes the answer as an argument. The call also
    // brings the entry's sprite copy up to date, so a second call for the same line would find no
    // change.
    bool sprite_changed = r->sprite_status != nullptr && raster_sprite_cache_fill(r, e, &sxs, &sxe);
    raster_mode *mode = raster_mode_in_force(r);
    bool redraw = false;
    if (mode != nullptr && mode->fill_cache != nullptr) {
        redraw = mode->fill_cache(e, &first_col, &last_col, sprite_changed ? 1 : 0) != 0;
    }
    raster_sprite_status *s = r->sprite_status;
    if (redraw) {
        if (mode->draw_line_cached != nullptr) {
            mode->draw_line_cached(e, first_col, last_col);
        }
        raster_fill_scroll_gap(r);
        if (s != nullptr && s->draw_function != nullptr && e->gfx_msk != nullptr) {
            s->draw_function(r->draw_ptr, e->gfx_msk);
            e->sprite_sprite_collisions = s->sprite_sprite_collisions;
            e->sprite_background_collisions = s->sprite_background_collisions;
        }
        // Closed borders are drawn after the sprites, so that they cover sprites reaching into
        // them.
        raster_draw_closed_borders(r);
        // Columns are 8 pixels wide: with gfx_position_x 32, scroll_x 3 and columns 5 to 6 the
        // range is 75 to 90.
        int base = static_cast<int>(geo.gfx_position_x) + r->scroll_x;
        int from = base + first_col * 8;
        int to = base + last_col * 8 + 7;
        if (sprite_changed) {
            if (r->open_left_border) {
                from = 0;
            }
            if (r->open_right_border) {
                to = static_cast<int>(geo.screen_width) - 1;
            }
            from = std::min(from, sxs);
            to = std::max(to, sxe);
            // The display limits are applied last, so they also cut a range widened by an open
            // border or a sprite.
            from = std::max(from, r->display_first_x);
            to = std::min(to, r->display_last_x);
        }
        *xs = from;
        *xe = to;
    } else if (s != nullptr && s->cache_function != nullptr) {
        s->cache_function(e);
    }
    // With unchanged sprites the collisions of the last drawing still hold, and they are taken
    // from the entry.
    if (!sprite_changed && s != nullptr) {
        s->sprite_sprite_collisions = e->sprite_sprite_collisions;
        s->sprite_background_collisions = e->sprite_background_collisions;
    }
    return redraw ? 1 : 0;
}

void raster_sprite_cache_draw(raster *r, raster_cache_entry *e)
{
    raster_sprite_status *s = r->sprite_status;
    if (s != nullptr && s->draw_function != nullptr && e->gfx_msk != nullptr) {
        s->draw_function(r->draw_ptr, e->gfx_msk);
        // Kept in the entry for raster_sprite_cache_check, which reports them when the sprites
        // have not changed.
        e->sprite_sprite_collisions = s->sprite_sprite_collisions;
        e->sprite_background_collisions = s->sprite_background_collisions;
    }
}
