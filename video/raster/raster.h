// The raster engine: the chip-independent half of video output. A video chip
// keeps its picture state here and calls raster_draw_line at the end of every
// raster line; the engine draws the line into the canvas's draw buffer with
// the chip's draw modes, applies timed mid-line changes at their pixel, skips
// lines the cache shows unchanged, and refreshes the changed area at frame end.
#pragma once

#include <cstdint>

#include "video/canvas/canvas.h"
#include "video/raster/raster_cache.h"
#include "video/raster/raster_modes.h"
#include "video/raster/raster_sprite_status.h"

struct screenshot_record;

struct raster_change {
    int position;  // pixel of the screen line; text column in the foreground list
    int kind;      // 0 integer variable, 1 pointer variable
    void *variable;
    int int_value;
    void *ptr_value;
};

constexpr int raster_change_max = 512;

struct raster_change_list {
    int count;
    raster_change entries[raster_change_max];
};

enum class raster_list : int { background = 0, foreground, border, sprites, next_line };
constexpr int raster_num_lists = 5;

struct raster_changes {
    // In order: background, foreground, border, sprites, next line.
    raster_change_list lists[raster_num_lists];
    int changes_pending;
};

struct raster_update_area {
    unsigned int min_x;
    unsigned int min_line;
    unsigned int max_x;
    unsigned int max_line;
    int is_empty;
};

struct raster {
    video_viewport *viewport;
    video_geometry *geometry;
    raster_mode_table modes;
    raster_sprite_status *sprite_status;
    raster_changes *changes;
    video_canvas *canvas;
    uint8_t *draw_ptr;
    uint8_t *scratch_line;
    int scroll_x;
    int scroll_y;
    int foreground_shift;
    int background_shift;
    int skip_frame;
    unsigned int current_line;
    int border_color;
    int background_color;
    int idle_color;
    int scroll_gap_color;
    int blank;
    int blank_this_line;
    int open_right_border;
    int open_left_border;
    int display_seen;
    int blank_enabled;
    int display_first_line;
    int display_last_line;
    int display_first_x;
    int display_last_x;
    int draw_idle_state;
    int char_line;
    int video_mode;
    raster_cache_entry *cache;
    unsigned int cache_lines;
    int cache_enabled;
    int dont_cache;
    int num_cached_lines;
    raster_update_area *update_area;
    uint8_t foreground_mask[256];
    uint8_t empty_mask[256];
    int (*sprite_check_cache)(raster *, raster_cache_entry *, int *xs, int *xe);
    void (*sprite_draw_cached)(raster *, raster_cache_entry *);
    int (*sprite_fill_cache)(raster *, raster_cache_entry *, int *xs, int *xe);
    int realized;
    // Draw buffer as allocated: a guard line before the first line, so
    // renderers may read the line above and below any drawn line.
    uint8_t *draw_buffer_base;
};

// Timed changes: appending to one of the first four lists marks the line as
// having changes. A full list applies the change at once rather than overrun.
void raster_change_apply(const raster_change &change);

inline void raster_add_change(raster *r, raster_list which, const raster_change &change)
{
    raster_change_list &list = r->changes->lists[static_cast<int>(which)];
    if (list.count >= raster_change_max) {
        raster_change_apply(change);
        return;
    }
    list.entries[list.count++] = change;
    if (which != raster_list::next_line) {
        r->changes->changes_pending = 1;
    }
}

inline void raster_add_int_change(raster *r, raster_list which, int position, int *variable,
                                  int value)
{
    raster_add_change(r, which, {position, 0, variable, value, nullptr});
}

inline void raster_add_ptr_change(raster *r, raster_list which, int position, void **variable,
                                  void *value)
{
    raster_add_change(r, which, {position, 1, variable, 0, value});
}

int raster_prepare(raster *raster, unsigned int num_modes);
void raster_configure_geometry(raster *raster, unsigned int canvas_width,
                               unsigned int canvas_height, unsigned int screen_width,
                               unsigned int screen_height, unsigned int gfx_width,
                               unsigned int gfx_height, unsigned int text_width,
                               unsigned int text_height, unsigned int gfx_position_x,
                               unsigned int gfx_position_y, int gfx_area_moves,
                               unsigned int first_displayed_line, unsigned int last_displayed_line,
                               unsigned int extra_border_left, unsigned int extra_border_right);
int raster_create_canvas(raster *raster);
void raster_reset(raster *raster);
void raster_draw_line(raster *raster);
void raster_skip_frame(raster *raster, int skip);
void raster_force_repaint(raster *raster);
void raster_enable_cache(raster *raster, int enable);
void raster_set_canvas_refresh(raster *raster, int enable);
void raster_set_title(raster *raster, const char *name);
void raster_rebuild_canvases();
void raster_fill_screenshot(raster *raster, screenshot_record *record);

struct raster_draw_buffer_info {
    uint8_t *draw_buffer;
    unsigned int line_length;
    unsigned int x_offset;
    unsigned int y_offset;
};
void raster_describe_draw_buffer(raster *raster, raster_draw_buffer_info *out);
void raster_destroy(raster *raster);
unsigned int raster_line_length(const raster *raster);

// Used by the line cache: the parts of direct drawing it shares.
void raster_update_area_add(raster_update_area *area, unsigned int line, unsigned int x0,
                            unsigned int x1);
void raster_fill_scroll_gap(raster *raster);
void raster_draw_closed_borders(raster *raster);
raster_mode *raster_mode_in_force(raster *raster);
