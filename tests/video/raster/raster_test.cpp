/*
 * Drives the raster line by line with a tiny fake video chip and compares the pixels in the draw
 * buffer with computed ones. The chip's callbacks paint from a global pointer and a global array
 * of column bytes, so the pointer must name the raster being drawn. Tests set raster fields or
 * queue timed changes between lines, draw on to a chosen line, and then inspect that line, the
 * update area or the cache. One test runs the same scene with and without the cache and requires
 * equal pictures.
 */
#include "video/raster/raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runmode.h"

namespace {

// A small screen: 48 x 10 pixels, graphics of 4 columns from x 8, lines 1
// to 8 displayed, 8 pixels of extra border on each side.
constexpr int screen_w = 48;
constexpr int screen_h = 10;
constexpr int gfx_x = 8;
constexpr int gfx_w = 32;
constexpr int columns = 4;
constexpr int extra = 8;

// The fake chip: each text column shows its data byte on its first four
// pixels and the background colour on the other four.
raster *chip = nullptr;
uint8_t column_data[columns];

// Address of a column's first pixel on the line being drawn; with no scrolling, column 2 starts at
// pixel 8 + 16 = 24.
uint8_t *cell(int column) { return chip->draw_ptr + gfx_x + chip->scroll_x + column * 8; }

// The range is in columns, both ends included. Background pixels are left alone, so the background
// has to be painted before this.
void draw_foreground(int xs, int xe)
{
    for (int c = xs; c <= xe; c++) {
        std::memset(cell(c), column_data[c], 4);
    }
}

// Here the range is in pixels, not columns, and includes xe, hence the + 1.
void draw_background(int xs, int xe)
{
    std::memset(chip->draw_ptr + xs, chip->background_color, xe - xs + 1);
}

void draw_line()
{
    for (int c = 0; c < columns; c++) {
        std::memset(cell(c), column_data[c], 4);
        std::memset(cell(c) + 4, chip->background_color, 4);
    }
}

// Copies what differs into the entry and widens the caller's column range to cover it. If only
// column 2 changes, that range must grow to include 2; with no change it is left untouched and the
// result is 0. A new background colour counts as a change in every column, since each cell shows
// four background pixels.
int fill_cache(raster_cache_entry *e, int *xs, int *xe, int force)
{
    int changed = 0;
    if (force || e->background_data[0] != chip->background_color) {
        e->background_data[0] = static_cast<uint8_t>(chip->background_color);
        force = 1;
    }
    for (int c = 0; c < columns; c++) {
        if (force || e->foreground_data[c] != column_data[c]) {
            e->foreground_data[c] = column_data[c];
            *xs = std::min(*xs, c);
            *xe = std::max(*xe, c);
            changed = 1;
        }
    }
    return changed;
}

// Paints from the entry rather than from the live column data, so a cache that missed a change
// shows up as wrong pixels.
void draw_cached(raster_cache_entry *e, int xs, int xe)
{
    for (int c = xs; c <= xe; c++) {
        std::memset(cell(c), e->foreground_data[c], 4);
        std::memset(cell(c) + 4, e->background_data[0], 4);
    }
}

class Raster : public ::testing::Test {
protected:
    void SetUp() override
    {
        main_set_console_mode(1);
        for (int c = 0; c < columns; c++) {
            // Values from 16 up stay apart from the small border, background and gap colours, so a
            // pixel's value tells where it came from.
            column_data[c] = static_cast<uint8_t>(16 + c);
        }
        make(&r);
    }
    void TearDown() override
    {
        raster_destroy(&r);
        // Most tests leave the second raster unprepared, and it must then not be destroyed.
        if (other_made) {
            raster_destroy(&other);
        }
        main_set_console_mode(0);
        chip = nullptr;
    }

    static void make(raster *target)
    {
        *target = raster{};
        ASSERT_EQ(raster_prepare(target, 1), 0);
        raster_modes_set(&target->modes, 0, fill_cache, draw_cached, draw_line, draw_background,
                         draw_foreground);
        raster_configure_geometry(target, screen_w, screen_h, screen_w, screen_h, gfx_w, 8, columns,
                                  1, gfx_x, 1, 0, 1, 8, extra, extra);
        ASSERT_EQ(raster_create_canvas(target), 0);
        target->display_first_x = 8;
        target->display_last_x = 40;
        target->display_first_line = 1;
        target->display_last_line = 9;
        target->border_color = 1;
        target->background_color = 2;
        target->scroll_gap_color = 3;
    }

    // Draws lines until line `until` has been drawn (and the frame wraps
    // when it is the last).
    void draw_to(raster *target, unsigned int until)
    {
        chip = target;
        while (true) {
            unsigned int line = target->current_line;
            raster_draw_line(target);
            if (line == until) {
                break;
            }
        }
    }

    void draw_frame(raster *target) { draw_to(target, screen_h - 1); }

    // Skips the extra border at the left of the buffer and returns a copy, so later drawing does
    // not alter a line already taken.
    std::vector<uint8_t> line_pixels(raster *target, unsigned int line)
    {
        const video_draw_buffer &db = target->canvas->draw_buffer;
        const uint8_t *p = db.memory + line * db.line_length + extra;
        return std::vector<uint8_t>(p, p + screen_w);
    }

    raster r;
    raster other;
    bool other_made = false;
};

TEST_F(Raster, LineShowsBordersGraphicsAndBlankLines)
{
    draw_frame(&r);
    std::vector<uint8_t> line = line_pixels(&r, 3);
    for (int x = 0; x < screen_w; x++) {
        int want;
        if (x < 8 || x >= 40) {
            want = 1;
        } else {
            int in_cell = (x - gfx_x) % 8;
            // Pixel 24 is the first of column 2 and shows 18; pixel 28 is the fifth of that cell
            // and shows the background.
            want = in_cell < 4 ? 16 + (x - gfx_x) / 8 : 2;
        }
        EXPECT_EQ(line[x], want) << "x " << x;
    }
    // Blanked lines (the display window never opened) and a line outside
    // the displayed range.
    r.display_first_line = 5;
    r.display_last_line = 7;
    r.blank = 1;
    draw_frame(&r);
    EXPECT_EQ(line_pixels(&r, 4), std::vector<uint8_t>(screen_w, 1));
    EXPECT_EQ(line_pixels(&r, 5)[gfx_x], 16);
    EXPECT_EQ(line_pixels(&r, 7), std::vector<uint8_t>(screen_w, 1));
    EXPECT_EQ(line_pixels(&r, 9), std::vector<uint8_t>(screen_w, 0));
}

TEST_F(Raster, TimedChangeSplitsTheLineExactlyAtItsPosition)
{
    struct split {
        raster_list list;
        int position;
        int *variable;
        int value;
        int first_pixel;  // pixels the variable colours on this line
        int last_pixel;
    };
    const split cases[] = {
        // Background pixels are the last four of each cell.
        {raster_list::background, 0, &r.background_color, 7, 8, 39},
        {raster_list::background, 13, &r.background_color, 7, 13, 39},
        {raster_list::background, 30, &r.background_color, 7, 30, 39},
        {raster_list::border, 0, &r.border_color, 9, 0, 47},
        {raster_list::border, 3, &r.border_color, 9, 3, 47},
        {raster_list::border, 44, &r.border_color, 9, 44, 47},
    };
    for (const split &c : cases) {
        SCOPED_TRACE("position " + std::to_string(c.position));
        r.background_color = 2;
        r.border_color = 1;
        draw_to(&r, 2);
        raster_add_int_change(&r, c.list, c.position, c.variable, c.value);
        EXPECT_TRUE(r.changes->changes_pending);
        draw_to(&r, 3);
        std::vector<uint8_t> changed = line_pixels(&r, 3);
        *c.variable = c.list == raster_list::border ? 1 : 2;
        draw_to(&r, 4);
        raster_update_area *area = r.update_area;
        std::vector<uint8_t> plain = line_pixels(&r, 4);
        for (int x = 0; x < screen_w; x++) {
            // Picks out the pixels that show the variable at all. For the background change at 13,
            // cell 0 has background at 12 to 15: pixel 12 keeps 2, and 13 to 15 turn to 7.
            bool coloured_pixel = plain[x] == *c.variable;
            bool after = x >= c.first_pixel && x <= c.last_pixel;
            int want = coloured_pixel && after ? c.value : plain[x];
            EXPECT_EQ(changed[x], want) << "x " << x;
        }
        EXPECT_FALSE(r.changes->changes_pending);
        EXPECT_FALSE(area->is_empty);
        draw_frame(&r);
    }
}

TEST_F(Raster, BorderChangeSplitsABlankLineAndForcesItsRedraw)
{
    draw_to(&r, 2);
    r.blank_this_line = 1;
    raster_add_int_change(&r, raster_list::border, 10, &r.border_color, 5);
    // Background is not visible on a blank line, yet the change must still reach the variable for
    // the lines that follow.
    raster_add_int_change(&r, raster_list::background, 4, &r.background_color, 6);
    draw_to(&r, 3);
    std::vector<uint8_t> line = line_pixels(&r, 3);
    for (int x = 0; x < screen_w; x++) {
        EXPECT_EQ(line[x], x < 10 ? 1 : 5) << "x " << x;
    }
    EXPECT_EQ(r.background_color, 6);
    EXPECT_EQ(r.blank_this_line, 0);
    // 255 matches neither border colour used here, so the split line cannot be mistaken for one
    // filled with a single colour. Otherwise the next frame could keep the ten pixels of colour 1
    // at its left.
    EXPECT_EQ(r.cache[3].border_color, 255);

    // The same blank line without changes in the next frame is filled again.
    draw_to(&r, 2);
    r.blank_this_line = 1;
    draw_to(&r, 3);
    EXPECT_EQ(line_pixels(&r, 3), std::vector<uint8_t>(screen_w, 5));
}

TEST_F(Raster, ForegroundChangeAppliesFromItsColumnAndNextLineChangeFromTheNextLine)
{
    draw_to(&r, 2);
    raster_add_int_change(&r, raster_list::foreground, 2, &r.scroll_gap_color, 5);
    raster_add_int_change(&r, raster_list::next_line, 0, &r.border_color, 6);
    EXPECT_EQ(r.changes->lists[4].count, 1);
    draw_to(&r, 3);
    EXPECT_EQ(r.scroll_gap_color, 5);
    EXPECT_EQ(line_pixels(&r, 3)[0], 1);
    draw_to(&r, 4);
    EXPECT_EQ(line_pixels(&r, 4)[0], 6);
}

TEST_F(Raster, CachedLineRedrawsAndRefreshesOnlyTheChangedColumn)
{
    raster_enable_cache(&r, 1);
    // The first frame fills the cache; the comparisons below need its entries to be valid.
    draw_frame(&r);
    EXPECT_EQ(r.dont_cache, 0);
    // A frame without changes adds nothing to the update area.
    r.update_area->is_empty = 1;
    draw_frame(&r);
    EXPECT_TRUE(r.update_area->is_empty);

    column_data[2] = 40;
    draw_to(&r, 4);
    const raster_update_area &a = *r.update_area;
    ASSERT_FALSE(a.is_empty);
    EXPECT_EQ(a.min_line, 1u);
    EXPECT_EQ(a.max_line, 4u);
    EXPECT_EQ(a.min_x, static_cast<unsigned int>(gfx_x + 16));
    EXPECT_EQ(a.max_x, static_cast<unsigned int>(gfx_x + 23));
    EXPECT_EQ(line_pixels(&r, 4)[gfx_x + 16], 40);

    // A forced repaint redraws whole lines once.
    raster_force_repaint(&r);
    r.update_area->is_empty = 1;
    draw_to(&r, 9);
    draw_to(&r, 3);
    EXPECT_EQ(r.update_area->min_x, 0u);
    EXPECT_EQ(r.update_area->max_x, static_cast<unsigned int>(screen_w - 1));
}

TEST_F(Raster, SameSceneWithAndWithoutCacheGivesIdenticalBuffers)
{
    make(&other);
    other_made = true;
    raster_enable_cache(&r, 1);
    raster_enable_cache(&other, 0);
    // Frame by frame: a different scene change each time, applied to both.
    auto scene = [&](raster *t, int frame) {
        // Needed because the lines are drawn here directly and not through draw_to, which
        // otherwise sets the pointer.
        chip = t;
        // Each change comes alone, so the cache must notice it by itself.
        if (frame == 1 || frame == 2 || frame == 13) {
            column_data[frame % columns] = static_cast<uint8_t>(20 + frame);
        }
        // Scroll, border colour and display window change for a single frame, so the frame after
        // it tests the way back as well. Column changes stay.
        t->scroll_x = frame == 3 ? 2 : 0;
        t->border_color = frame == 5 ? 2 : 1;
        t->display_first_line = frame == 9 ? 3 : 1;
        t->display_last_line = frame == 9 ? 6 : 9;
        t->blank = frame == 9 ? 1 : 0;
        for (unsigned int line = 0; line < screen_h; line++) {
            if (frame == 11 && line == 5) {
                raster_add_int_change(t, raster_list::background, 17, &t->background_color, 4);
                raster_add_int_change(t, raster_list::next_line, 0, &t->background_color, 2);
            }
            if (frame == 7 && line == 6) {
                t->open_right_border = 1;
            }
            if (frame == 15 && line == 2) {
                t->blank_this_line = 1;
            }
            raster_draw_line(t);
        }
    };
    for (int frame = 0; frame < 17; frame++) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        uint8_t saved[columns];
        std::memcpy(saved, column_data, sizeof saved);
        scene(&r, frame);
        // The scene may have edited the shared column data; restoring it lets the second raster
        // start the frame from the same state.
        std::memcpy(column_data, saved, sizeof saved);
        scene(&other, frame);
        for (unsigned int line = 0; line < screen_h; line++) {
            EXPECT_EQ(line_pixels(&r, line), line_pixels(&other, line)) << "line " << line;
        }
    }
}

TEST_F(Raster, OpenRightBorderOpensTheNextLeftBorder)
{
    raster_enable_cache(&r, 1);
    draw_frame(&r);
    draw_to(&r, 2);
    r.open_right_border = 1;
    draw_to(&r, 3);
    EXPECT_EQ(r.open_left_border, 1);
    EXPECT_EQ(line_pixels(&r, 3)[44], 3);  // open: scroll-gap colour
    draw_to(&r, 4);
    EXPECT_EQ(r.open_left_border, 0);
    std::vector<uint8_t> line = line_pixels(&r, 4);
    EXPECT_EQ(line[0], 3);   // left border open
    EXPECT_EQ(line[44], 1);  // right border closed again
}

TEST_F(Raster, ChangingScreenHeightReallocatesTheCache)
{
    raster_cache_entry *before = r.cache;
    raster_configure_geometry(&r, 40, 8, screen_w, screen_h, gfx_w, 8, columns, 1, gfx_x, 1, 0, 1,
                              8, extra, extra);
    // Only the visible size shrank to 40 by 8; the screen height is the same, so the cache array
    // stays in place.
    EXPECT_EQ(r.cache, before);
    EXPECT_EQ(r.canvas->draw_buffer.visible_width, 40u);
    raster_configure_geometry(&r, 40, 8, screen_w, screen_h + 2, gfx_w, 8, columns, 1, gfx_x, 1, 0,
                              1, 8, extra, extra);
    EXPECT_EQ(r.cache_lines, static_cast<unsigned int>(screen_h + 2));
    EXPECT_EQ(r.canvas->draw_buffer.lines, static_cast<unsigned int>(screen_h + 2));
    // Draws through the new cache and buffer, where a pointer kept from before the change would be
    // used.
    draw_frame(&r);
}

TEST_F(Raster, TitleAndIdleModeTable)
{
    raster_set_title(&r, "C64");
    EXPECT_STREQ(r.viewport->title, "TAVO: C64 emulator");
    raster_mode_table table{};
    raster_modes_init(&table, 9);
    EXPECT_EQ(raster_modes_set_idle_mode(&table, 8), 0);
    // With nine modes the valid indices are 0 to 8. The refused call leaves the earlier choice in
    // place.
    EXPECT_EQ(raster_modes_set_idle_mode(&table, 9), -1);
    EXPECT_EQ(table.idle_mode, 8u);
    raster_modes_free(&table);
}

}  // namespace
