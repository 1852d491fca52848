/*
 * Draws the picture of an emulated video chip into a draw buffer line by line and shows the
 * changed part on the host when a frame is complete. The raster is prepared, given its geometry
 * and a canvas, and then raster_draw_line is called once per line. That call picks a drawing path
 * from the blanking, border and cache state and from the changes queued for the line, each a
 * variable with its new value and a position. The paths collect what they drew in one update
 * rectangle, which refresh_update_area clips to the viewport and passes on.
 */
#include "video/raster/raster.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/runmode.h"
#include "services/platform.h"
#include "video/color.h"
#include "video/gfxoutput/screenshot.h"
#include "video/palette.h"
#include "video/raster/raster_resources.h"

namespace {

// Realized rasters in creation order.
std::vector<raster *> raster_list_all;

// With either mode on nothing goes to the host, but lines are still drawn into the buffer, where a
// screenshot can read them.
bool host_output_enabled() { return !main_is_console_mode() && !main_is_player_mode(); }

raster_change_list &list_of(raster *r, raster_list which)
{
    return r->changes->lists[static_cast<int>(which)];
}

// Entries take effect in queue order, so the last of several changes to one variable wins.
void apply_and_empty(raster_change_list &list)
{
    for (int i = 0; i < list.count; i++) {
        raster_change_apply(list.entries[i]);
    }
    list.count = 0;
}

int screen_width(const raster *r) { return static_cast<int>(r->geometry->screen_width); }

// Fills screen pixels [from, to) of the current line, clipped to the line.
void fill_pixels(raster *r, int from, int to, int color)
{
    from = std::max(from, 0);
    to = std::min(to, screen_width(r));
    // Clipping can leave an empty or reversed range; a negative length would reach memset as a
    // huge size.
    if (to > from) {
        std::memset(r->draw_ptr + from, color, static_cast<size_t>(to - from));
    }
}

void add_whole_line(raster *r)
{
    // The last pixel is inclusive, and a screen width of 0 must not wrap around.
    raster_update_area_add(r->update_area, r->current_line, 0,
                           r->geometry->screen_width > 0 ? r->geometry->screen_width - 1 : 0);
}

bool has_sprite_drawing(const raster *r)
{
    return r->sprite_status != nullptr && r->sprite_status->draw_function != nullptr;
}

// Runs the sprite drawing for a line whose sprites are not shown, with the output going to a spare
// line. The offset leaves the same room on the left as draw_ptr has, for sprites that begin off
// the screen.
void draw_sprites_into_scratch(raster *r)
{
    if (has_sprite_drawing(r) && r->scratch_line != nullptr) {
        r->sprite_status->draw_function(r->scratch_line + r->geometry->extra_offscreen_border_left,
                                        r->empty_mask);
    }
}

// Draws a line whose state stays the same from end to end, back to front: scroll gap, graphics,
// sprites, then the closed borders, which cover whatever reaches under them.
void draw_direct(raster *r)
{
    raster_fill_scroll_gap(r);
    raster_mode *mode = raster_mode_in_force(r);
    if (mode != nullptr && mode->draw_line != nullptr) {
        mode->draw_line();
    }
    if (has_sprite_drawing(r)) {
        r->sprite_status->draw_function(r->draw_ptr, r->foreground_mask);
    }
    raster_draw_closed_borders(r);

    // All pixels are drawn by now; the entry only decides how much is reported. If nothing outside
    // the graphics can differ from the last time, the graphics columns are enough, otherwise the
    // whole line is added.
    raster_cache_entry &e = r->cache[r->current_line];
    bool sprite_dma = r->sprite_status != nullptr && r->sprite_status->dma_msk != 0;
    if (r->dont_cache || sprite_dma || e.is_dirty || e.blank || e.border_color != r->border_color ||
        e.open_left_border != r->open_left_border || e.open_right_border != r->open_right_border ||
        e.scroll_gap_color != static_cast<uint8_t>(r->scroll_gap_color) ||
        e.idle_color != static_cast<uint8_t>(r->idle_color)) {
        e.border_color = r->border_color;
        e.open_left_border = r->open_left_border;
        e.open_right_border = r->open_right_border;
        e.scroll_gap_color = static_cast<uint8_t>(r->scroll_gap_color);
        e.idle_color = static_cast<uint8_t>(r->idle_color);
        e.is_dirty = 0;
        e.blank = 0;
        add_whole_line(r);
    } else {
        unsigned int gx = r->geometry->gfx_position_x;
        raster_update_area_add(r->update_area, r->current_line, gx,
                               gx + r->geometry->gfx_width - 1);
    }
}

// Walks one list of timed changes over [first, last]: each segment before
// an entry's position is drawn with the state in force, then the entry is
// applied.
template <typename Draw, typename After>
void walk_segments(raster_change_list &list, int first, int last, Draw draw, After after_apply)
{
    // First pixel not yet drawn.
    int start = first;
    for (int i = 0; i < list.count; i++) {
        const raster_change &c = list.entries[i];
        // A position past the end is pulled to last + 1, so the change is still applied after the
        // line is drawn. Over 0 to 319, changes at 100 and 500 give the segments 0 to 99 and 100
        // to 319.
        int pos = std::min(c.position, last + 1);
        // Changes at the same position, or before the first pixel, are applied one after the other
        // with nothing drawn between them.
        if (pos > start) {
            draw(start, pos - 1);
            start = pos;
        }
        raster_change_apply(c);
        after_apply();
    }
    if (start <= last) {
        draw(start, last);
    }
}

// Paints the borders over the finished line in one walk through the border changes: left of
// display_first_x, across the display, then from display_last_x on. Every change is applied even
// where no border is painted, as later pixels and lines depend on it.
void draw_border_pass(raster *r)
{
    raster_change_list &list = list_of(r, raster_list::border);
    int i = 0;
    int first_x = r->display_first_x;
    if (r->open_left_border) {
        for (; i < list.count && list.entries[i].position <= first_x - 1; i++) {
            raster_change_apply(list.entries[i]);
        }
    } else {
        int fill_start = 0;
        // With first_x 32, colour 0 and a change to colour 2 at 10, pixels 0 to 9 get colour 0 and
        // 10 to 31 get colour 2.
        for (; i < list.count && list.entries[i].position <= first_x - 1; i++) {
            int pos = list.entries[i].position;
            if (pos > fill_start) {
                fill_pixels(r, fill_start, pos, r->border_color);
                fill_start = pos;
            }
            raster_change_apply(list.entries[i]);
        }
        fill_pixels(r, fill_start, first_x, r->border_color);
    }
    if (r->open_right_border) {
        for (; i < list.count; i++) {
            raster_change_apply(list.entries[i]);
        }
        return;
    }
    // Read after the left part's changes, so that one of them writing display_last_x already
    // counts.
    int last_x = r->display_last_x;
    // Changes across the display paint nothing; the last of them sets the colour the right border
    // begins with.
    for (; i < list.count && list.entries[i].position <= last_x; i++) {
        raster_change_apply(list.entries[i]);
    }
    int fill_start = last_x;
    for (; i < list.count; i++) {
        int pos = list.entries[i].position;
        if (pos > fill_start) {
            fill_pixels(r, fill_start, pos, r->border_color);
            fill_start = pos;
        }
        raster_change_apply(list.entries[i]);
    }
    fill_pixels(r, fill_start, screen_width(r), r->border_color);
}

// Draws a line whose state changes on the way, one layer after another: background, foreground,
// sprites, border. Each layer walks the line with its own list, so a change that matters to two
// layers must be queued for both.
void draw_with_changes(raster *r)
{
    int saved_idle = r->draw_idle_state;
    int saved_mode = r->video_mode;
    walk_segments(
        list_of(r, raster_list::background), 0, screen_width(r) - 1,
        [r](int xs, int xe) {
            raster_mode *m = raster_mode_in_force(r);
            if (m != nullptr && m->draw_background != nullptr) {
                m->draw_background(xs, xe);
            }
        },
        [] {});
    // The background walk may have changed these; the foreground must start from the state the
    // line began with and apply its own changes.
    r->draw_idle_state = saved_idle;
    r->video_mode = saved_mode;

    walk_segments(
        list_of(r, raster_list::foreground), 0, static_cast<int>(r->geometry->text_width) - 1,
        [r](int xs, int xe) {
            raster_mode *m = raster_mode_in_force(r);
            if (m != nullptr && m->draw_foreground != nullptr) {
                m->draw_foreground(xs, xe);
            }
            // A lowered scroll cuts only the segment that starts at the change.
            r->foreground_shift = 0;
        },
        [] {});
    // A change past the last segment is applied after the final draw and may have set the shift
    // again; it must not leak into the next line.
    r->foreground_shift = 0;

    raster_sprite_partial_func partial =
        r->sprite_status != nullptr ? r->sprite_status->draw_partial_function : nullptr;
    // Sprites are walked into the off-screen borders too: with 320 pixels and 32 extra on each
    // side, from -32 to 351, counted from draw_ptr.
    walk_segments(
        list_of(r, raster_list::sprites),
        -static_cast<int>(r->geometry->extra_offscreen_border_left),
        screen_width(r) + static_cast<int>(r->geometry->extra_offscreen_border_right) - 1,
        [r, partial](int xs, int xe) {
            if (partial != nullptr) {
                partial(r->draw_ptr, r->foreground_mask, xs, xe);
            }
        },
        [] {});

    draw_border_pass(r);

    // The walks leave the entries in place; kept, they would be applied again on the next line.
    for (int l = 0; l < 4; l++) {
        r->changes->lists[l].count = 0;
    }
    r->changes->changes_pending = 0;
    // An entry describes one state for a whole line, which this line did not have, so it must
    // count as changed the next time.
    r->cache[r->current_line].is_dirty = 1;
    add_whole_line(r);
}

// Fills a line that shows only the border. Sprites are still drawn, but into the scratch line.
void draw_blank(raster *r)
{
    raster_cache_entry &e = r->cache[r->current_line];
    bool done = false;
    if (r->changes->changes_pending) {
        // These layers are not visible here, but the lines below depend on their changes.
        apply_and_empty(list_of(r, raster_list::background));
        apply_and_empty(list_of(r, raster_list::foreground));
        apply_and_empty(list_of(r, raster_list::sprites));
        raster_change_list &border = list_of(r, raster_list::border);
        if (border.count > 0) {
            int fill_point = 0;
            for (int i = 0; i < border.count; i++) {
                int pos = border.entries[i].position;
                if (pos > fill_point) {
                    // The fill includes the pixel at pos, which the next fill, starting there,
                    // paints over in the new colour.
                    fill_pixels(r, fill_point, pos + 1, r->border_color);
                    fill_point = pos;
                }
                raster_change_apply(border.entries[i]);
            }
            if (fill_point < screen_width(r) - 1) {
                fill_pixels(r, fill_point, screen_width(r), r->border_color);
            }
            // The line may hold several colours. Storing the last one would make a later blank
            // line of that colour look unchanged and leave the old mixture standing.
            e.border_color = 255;
            e.blank = 1;
            border.count = 0;
            add_whole_line(r);
            done = true;
        }
    }
    if (!done) {
        // The fill is skipped only if the buffer is known to hold this very line: cache valid,
        // entry not dirty, last drawn blank and in the same colour.
        if (!r->dont_cache && !e.is_dirty && e.border_color == r->border_color && e.blank) {
            // Unchanged since the last frame.
        } else {
            e.border_color = r->border_color;
            e.blank = 1;
            e.is_dirty = 0;
            fill_pixels(r, 0, screen_width(r), r->border_color);
            add_whole_line(r);
        }
    }
    r->changes->changes_pending = 0;
    draw_sprites_into_scratch(r);
}

void refresh_update_area(raster *r)
{
    // The area is not emptied here, so what a skipped frame changed is shown with the next frame
    // that is not skipped.
    if (!host_output_enabled() || r->skip_frame || r->viewport->update == 0) {
        return;
    }
    if (r->dont_cache) {
        video_refresh_canvas(r->canvas);
        return;
    }
    raster_update_area *area = r->update_area;
    if (area->is_empty) {
        return;
    }
    int xs = static_cast<int>(area->min_x);
    int ys = static_cast<int>(area->min_line);
    // Both bounds are inclusive: pixels 10 to 19 are 10 wide.
    int w = static_cast<int>(area->max_x - area->min_x) + 1;
    int h = static_cast<int>(area->max_line - area->min_line) + 1;
    // The PAL renderers blur into neighbouring pixels and mix with the line below.
    if (video_get_color_settings().pal_emulation) {
        // Pixels 100 to 139, 40 wide, become 96 to 143, 48 wide.
        xs -= 4;
        w += 8;
        h += 1;
    }
    // From here xs and ys say where to read in the draw buffer, x and y where to draw on the
    // canvas.
    int x = xs - static_cast<int>(r->viewport->first_x);
    int y = ys - static_cast<int>(r->viewport->first_line);
    // x is negative, so the subtraction moves the source right and the addition shortens the
    // width: with x at -6 and w at 20, xs grows by 6 and w becomes 14.
    if (x < 0) {
        xs -= x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        ys -= y;
        h += y;
        y = 0;
    }
    // Buffer columns count from the extra left border, screen columns from behind it.
    xs += static_cast<int>(r->geometry->extra_offscreen_border_left);
    x += static_cast<int>(r->viewport->x_offset);
    y += static_cast<int>(r->viewport->y_offset);
    int vw = static_cast<int>(r->canvas->draw_buffer.visible_width);
    int vh = static_cast<int>(r->canvas->draw_buffer.visible_height);
    if (y <= vh && x <= vw) {
        w = std::min(w, vw - x);
        h = std::min(h, vh - y);
        // Clipping may leave nothing, for instance when the change lies wholly outside the
        // viewport.
        if (w > 0 && h > 0) {
            hostcanvas_refresh(r->canvas, static_cast<unsigned int>(xs),
                               static_cast<unsigned int>(ys), static_cast<unsigned int>(x),
                               static_cast<unsigned int>(y), static_cast<unsigned int>(w),
                               static_cast<unsigned int>(h));
        }
    }
    // Emptied even if all of it was clipped away, or the rectangle would go on growing from old
    // bounds.
    area->is_empty = 1;
}

void free_draw_buffer(raster *r)
{
    mem_free(r->draw_buffer_base);
    // The canvas's memory pointer lies inside this block, so the two are cleared together and only
    // the base is ever freed.
    r->draw_buffer_base = nullptr;
    r->canvas->draw_buffer.memory = nullptr;
}

void allocate_draw_buffer(raster *r)
{
    video_geometry &geo = *r->geometry;
    video_draw_buffer &db = r->canvas->draw_buffer;
    unsigned int line_length = raster_line_length(r);
    unsigned int height = geo.screen_height;
    // Before the size is known there is nothing to allocate; raster_create_canvas tries again if
    // no buffer exists by then.
    if (line_length == 0 || height == 0) {
        return;
    }
    // A guard line before, the spare line and a guard line after.
    size_t bytes = static_cast<size_t>(height + 3) * line_length;
    // 272 lines of 384 bytes take 275 * 384 = 105600 bytes, zeroed so that the picture starts out
    // in colour 0.
    r->draw_buffer_base = static_cast<uint8_t *>(mem_alloc_zeroed(bytes, 1));
    db.memory = r->draw_buffer_base + line_length;
    db.line_length = line_length;
    db.lines = height;
    db.pitch = line_length;
}

}  // namespace

// Kind 0 writes an int and all other kinds a pointer. The variable must be of that type and still
// exist when the change comes due.
void raster_change_apply(const raster_change &change)
{
    if (change.kind == 0) {
        *static_cast<int *>(change.variable) = change.int_value;
    } else {
        *static_cast<void **>(change.variable) = change.ptr_value;
    }
}

void raster_update_area_add(raster_update_area *area, unsigned int line, unsigned int x0,
                            unsigned int x1)
{
    // The bounds of an empty area are stale and must be overwritten, not merged.
    if (area->is_empty) {
        area->min_line = area->max_line = line;
        area->min_x = x0;
        area->max_x = x1;
        area->is_empty = 0;
        return;
    }
    area->min_x = std::min(area->min_x, x0);
    area->max_x = std::max(area->max_x, x1);
    area->min_line = std::min(area->min_line, line);
    area->max_line = std::max(area->max_line, line);
}

raster_mode *raster_mode_in_force(raster *r)
{
    unsigned int index =
        r->draw_idle_state ? r->modes.idle_mode : static_cast<unsigned int>(r->video_mode);
    // A negative video_mode turns into a large unsigned number and is caught here too; callers
    // must cope with NULL.
    if (index >= r->modes.num_modes) {
        return nullptr;
    }
    return &r->modes.modes[index];
}

void raster_fill_scroll_gap(raster *r)
{
    int gx = static_cast<int>(r->geometry->gfx_position_x);
    // Graphics scrolled right uncover pixels at their left edge: at position 32 with a scroll of
    // 3, pixels 32 to 34.
    if (r->scroll_x != 0) {
        fill_pixels(r, gx, gx + r->scroll_x, r->scroll_gap_color);
    }
    int open_color = r->draw_idle_state ? r->idle_color : r->scroll_gap_color;
    // Covers the gap a second time, so in idle state with an open left border the gap takes the
    // idle colour.
    if (r->open_left_border) {
        fill_pixels(r, 0, gx + r->scroll_x, open_color);
    }
    // Starts behind the shifted graphics: position 32, width 320 and scroll 3 give pixel 355.
    if (r->open_right_border) {
        fill_pixels(r, gx + static_cast<int>(r->geometry->gfx_width) + r->scroll_x, screen_width(r),
                    open_color);
    }
}

void raster_draw_closed_borders(raster *r)
{
    if (!r->open_left_border) {
        fill_pixels(r, 0, r->display_first_x, r->border_color);
    }
    // display_last_x is itself the first pixel of the right border.
    if (!r->open_right_border) {
        fill_pixels(r, r->display_last_x, screen_width(r), r->border_color);
    }
}

// Comes before the other calls, since it sets the geometry and viewport pointers and creates the
// change lists they use. A canvas already set by the caller is kept.
int raster_prepare(raster *r, unsigned int num_modes)
{
    if (r->canvas == nullptr) {
        r->canvas = video_allocate_canvas();
    }
    video_canvas *canvas = r->canvas;
    raster_modes_init(&r->modes, num_modes);
    r->update_area =
        static_cast<raster_update_area *>(mem_alloc_zeroed(1, sizeof(raster_update_area)));
    r->update_area->is_empty = 1;
    r->changes = static_cast<raster_changes *>(mem_alloc_zeroed(1, sizeof(raster_changes)));
    // A NULL cache makes raster_configure_geometry allocate one even if the height it is given
    // equals the stored one.
    r->cache = nullptr;
    r->cache_lines = 0;
    r->scratch_line = nullptr;
    r->scroll_x = r->scroll_y = 0;
    r->foreground_shift = r->background_shift = 0;
    r->border_color = r->background_color = r->idle_color = r->scroll_gap_color = 0;
    r->blank = r->blank_this_line = 0;
    r->open_left_border = r->open_right_border = 0;
    r->display_seen = r->blank_enabled = 0;
    r->display_first_line = r->display_last_line = 0;
    r->display_first_x = r->display_last_x = 0;
    r->draw_idle_state = 0;
    r->char_line = 0;
    r->video_mode = 0;
    r->skip_frame = 0;
    r->current_line = 0;
    r->cache_enabled = 0;
    // Nothing has been drawn yet, so no entry can be relied on until a frame's worth of lines is
    // done.
    r->dont_cache = 1;
    r->num_cached_lines = 0;
    std::memset(r->foreground_mask, 0, sizeof r->foreground_mask);
    std::memset(r->empty_mask, 0, sizeof r->empty_mask);
    r->viewport = &canvas->viewport;
    r->geometry = &canvas->geometry;
    r->realized = 0;
    r->draw_buffer_base = nullptr;
    canvas->initialized = 1;
    canvas->viewport.update = 1;
    return 0;
}

void raster_configure_geometry(raster *r, unsigned int canvas_width, unsigned int canvas_height,
                               unsigned int screen_width_px, unsigned int screen_height,
                               unsigned int gfx_width, unsigned int gfx_height,
                               unsigned int text_width, unsigned int text_height,
                               unsigned int gfx_position_x, unsigned int gfx_position_y,
                               int gfx_area_moves, unsigned int first_displayed_line,
                               unsigned int last_displayed_line, unsigned int extra_border_left,
                               unsigned int extra_border_right)
{
    video_geometry &geo = *r->geometry;
    // Must come before the block below, which overwrites the old height this test compares with.
    if (geo.screen_height != screen_height || r->cache == nullptr) {
        raster_cache_realloc(r, screen_height);
    }
    // These four values set the size of the buffer and the scratch line. Replacing the buffer
    // loses the picture, so calls that leave them alone keep it.
    if (geo.screen_width != screen_width_px || geo.screen_height != screen_height ||
        geo.extra_offscreen_border_left != extra_border_left ||
        geo.extra_offscreen_border_right != extra_border_right) {
        // Stored before the allocation, which works out its size from them.
        geo.screen_width = screen_width_px;
        geo.screen_height = screen_height;
        geo.extra_offscreen_border_left = extra_border_left;
        geo.extra_offscreen_border_right = extra_border_right;
        free_draw_buffer(r);
        allocate_draw_buffer(r);
        unsigned int line_length = raster_line_length(r);
        mem_free(r->scratch_line);
        r->scratch_line =
            static_cast<uint8_t *>(mem_alloc_zeroed(line_length ? line_length : 1, 1));
    }
    geo.gfx_width = gfx_width;
    geo.gfx_height = gfx_height;
    geo.text_width = text_width;
    geo.text_height = text_height;
    geo.gfx_position_x = gfx_position_x;
    geo.gfx_position_y = gfx_position_y;
    geo.gfx_area_moves = gfx_area_moves;
    geo.first_displayed_line = first_displayed_line;
    geo.last_displayed_line = last_displayed_line;
    r->canvas->draw_buffer.visible_width = canvas_width;
    r->canvas->draw_buffer.visible_height = canvas_height;
}

int raster_create_canvas(raster *r)
{
    r->realized = 1;
    if (host_output_enabled()) {
        unsigned int w = r->canvas->draw_buffer.visible_width;
        unsigned int h = r->canvas->draw_buffer.visible_height;
        video_canvas *created = hostcanvas_create(r->canvas, &w, &h, 1);
        // A raster that fails here is not listed, so raster_rebuild_canvases passes it by.
        if (created == nullptr) {
            return -1;
        }
        r->canvas = created;
        r->canvas->created = 1;
    }
    if (r->canvas->draw_buffer.memory == nullptr) {
        allocate_draw_buffer(r);
    }
    video_center_viewport(r->canvas);
    video_refresh_canvas(r->canvas);
    raster_list_all.push_back(r);
    return 0;
}

// Returns the line and display state to the start of a frame and drops queued changes without
// applying them. Colours, geometry, modes, buffer and cache stay.
void raster_reset(raster *r)
{
    for (auto &list : r->changes->lists) {
        list.count = 0;
    }
    r->changes->changes_pending = 0;
    r->current_line = 0;
    r->scroll_x = r->scroll_y = 0;
    r->foreground_shift = r->background_shift = 0;
    r->skip_frame = 0;
    r->display_seen = 0;
    r->blank = r->blank_this_line = 0;
    r->open_left_border = r->open_right_border = 0;
    r->blank_enabled = 0;
    r->draw_idle_state = 0;
    r->char_line = 0;
    r->video_mode = 0;
}

// Handles current_line and steps to the next. Every call advances the line and applies its
// changes, even if nothing can be drawn, so the state keeps pace with the chip.
void raster_draw_line(raster *r)
{
    video_geometry &geo = *r->geometry;
    uint8_t *memory = r->canvas->draw_buffer.memory;
    bool can_draw = memory != nullptr && r->cache != nullptr && r->current_line < r->cache_lines;
    if (memory != nullptr) {
        r->draw_ptr = memory + static_cast<size_t>(r->current_line) * raster_line_length(r) +
                      geo.extra_offscreen_border_left;
    }
    int line = static_cast<int>(r->current_line);
    // Blanking ends on the first display line and begins on the last, which is thus already blank.
    // If both are the same line, blanking wins.
    if (line == r->display_first_line && (!r->blank_enabled || r->display_seen)) {
        r->blank = 0;
    }
    if (line == r->display_last_line) {
        r->blank = 1;
    }

    if (!can_draw || r->current_line < geo.first_displayed_line ||
        r->current_line > geo.last_displayed_line) {
        draw_sprites_into_scratch(r);
        if (r->changes->changes_pending) {
            for (int l = 0; l < 4; l++) {
                apply_and_empty(r->changes->lists[l]);
            }
            r->changes->changes_pending = 0;
        }
    } else {
        // An open left border takes the drawing path even on a blank line, as there is more than
        // border to show.
        if ((!r->blank_this_line && !r->blank) || r->open_left_border) {
            if (r->changes->changes_pending) {
                // Queued changes need the segment walk; a disabled cache or an open border means
                // drawing in full; only the rest goes through the cache.
                draw_with_changes(r);
            } else if (!r->cache_enabled || r->open_left_border || r->open_right_border) {
                draw_direct(r);
            } else {
                raster_draw_cached_line(r);
            }
            if (r->draw_idle_state) {
                // Set after drawing, so the new gap colour counts from the next line on.
                r->scroll_gap_color = r->idle_color;
            }
        } else {
            draw_blank(r);
        }
        int before = r->num_cached_lines++;
        if (before + static_cast<int>(geo.first_displayed_line) ==
            static_cast<int>(geo.last_displayed_line)) {
            r->dont_cache = 0;
            r->num_cached_lines = 0;
        }
    }

    r->current_line++;
    if (r->current_line >= geo.screen_height) {
        r->current_line = 0;
        refresh_update_area(r);
    }
    // Applied after the step and the refresh, so these changes hold from the very start of the
    // next line.
    apply_and_empty(list_of(r, raster_list::next_line));
    // An open right border runs on into the next line as its open left border; the right one must
    // be opened anew on each line.
    r->open_left_border = r->open_right_border;
    r->open_right_border = 0;
    if (r->sprite_status != nullptr) {
        // The new mask takes over only now, so the finished line was drawn with the old one.
        r->sprite_status->dma_msk = r->sprite_status->new_dma_msk;
    }
    r->blank_this_line = 0;
}

void raster_skip_frame(raster *r, int skip) { r->skip_frame = skip; }

// Resets the count as well, so that a full set of displayed lines must be drawn before the cache
// is valid again.
void raster_force_repaint(raster *r)
{
    r->dont_cache = 1;
    r->num_cached_lines = 0;
}

// Repaints on either switch, as entries left from before may not match the buffer.
void raster_enable_cache(raster *r, int enable)
{
    r->cache_enabled = enable;
    raster_force_repaint(r);
}

void raster_set_canvas_refresh(raster *r, int enable) { r->viewport->update = enable; }

void raster_set_title(raster *r, const char *name)
{
    std::string title = std::string("TAVO: ") + name + " emulator";
    video_set_title(r->viewport, title.c_str());
}

void raster_rebuild_canvases()
{
    for (raster *r : raster_list_all) {
        video_canvas *canvas = r->canvas;
        // If the host refuses a palette, that canvas is left as it is and the others are still
        // rebuilt.
        if (canvas->palette != nullptr && hostcanvas_set_palette(canvas, canvas->palette) < 0) {
            continue;
        }
        raster_force_repaint(r);
        if (host_output_enabled()) {
            hostcanvas_resize(canvas, canvas->width, canvas->height);
        }
        video_center_viewport(canvas);
    }
}

// Fills in what the raster knows; screenshot_run_driver adds the picture size, y_offset, colour
// map and line converter. Buffer and palette are lent, not copied, so the record must not be used
// after either is replaced.
void raster_fill_screenshot(raster *r, screenshot_record *record)
{
    const video_geometry &geo = *r->geometry;
    record->palette = r->canvas->palette;
    record->draw_buffer = r->canvas->draw_buffer.memory;
    record->draw_buffer_line_size = r->canvas->draw_buffer.line_length;
    record->max_width = geo.screen_width;
    record->max_height = geo.screen_height;
    record->first_displayed_line = geo.first_displayed_line;
    record->last_displayed_line = geo.last_displayed_line;
    // Makes column 0 of the picture the first screen pixel, leaving out the extra border.
    record->x_offset = geo.extra_offscreen_border_left;
    record->size_width = 1;
    record->size_height = 1;
    record->dpi_x = 100;
    record->dpi_y = 100;
    record->first_shown_pixel = r->viewport->first_x + geo.extra_offscreen_border_left;
}

void raster_describe_draw_buffer(raster *r, raster_draw_buffer_info *out)
{
    const video_render_config &rc = r->canvas->render_config;
    out->draw_buffer = r->canvas->draw_buffer.memory;
    out->line_length = r->canvas->draw_buffer.line_length;
    out->x_offset = r->viewport->first_x + r->geometry->extra_offscreen_border_left;
    out->y_offset = r->geometry->first_displayed_line;
    // A first pixel of 8 and a border of 32 give 40, or 80 when the width is doubled.
    if (rc.double_size_x) {
        out->x_offset *= 2;
    }
    if (rc.double_size_y) {
        out->y_offset *= 2;
    }
}

void raster_destroy(raster *r)
{
    video_canvas *canvas = r->canvas;
    // Comes first, because freeing the buffer also clears the pointer inside the canvas, which
    // must still exist.
    if (canvas != nullptr) {
        free_draw_buffer(r);
    }
    // The entries are released one by one before the array that holds them, while cache_lines
    // still tells how many there are.
    for (unsigned int i = 0; i < r->cache_lines; i++) {
        raster_cache_entry_free(&r->cache[i]);
    }
    mem_free(r->cache);
    r->cache = nullptr;
    r->cache_lines = 0;
    raster_modes_free(&r->modes);
    mem_free(r->changes);
    r->changes = nullptr;
    mem_free(r->scratch_line);
    r->scratch_line = nullptr;
    mem_free(r->update_area);
    r->update_area = nullptr;
    raster_release_chip_resources(r);
    if (canvas != nullptr) {
        palette_dispose(canvas->palette);
        // Cleared before the canvas is destroyed, so that it carries no pointer to the freed
        // palette.
        canvas->palette = nullptr;
        hostcanvas_destroy(canvas);
    }
    r->canvas = nullptr;
    // Keeps raster_rebuild_canvases from reaching a destroyed raster. One that was never listed
    // passes through unharmed.
    raster_list_all.erase(std::remove(raster_list_all.begin(), raster_list_all.end(), r),
                          raster_list_all.end());
}

// The single source of the distance between lines, used both to size the buffer and to find a line
// in it: 32 + 320 + 32 gives 384.
unsigned int raster_line_length(const raster *r)
{
    const video_geometry &geo = *r->geometry;
    return geo.extra_offscreen_border_left + geo.screen_width + geo.extra_offscreen_border_right;
}
