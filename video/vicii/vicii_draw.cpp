/*
 * Turns the matrix, colour and bitmap data of a raster line into pixels and a foreground mask. For
 * each mode the raster engine gets five functions: draw a whole line, compare it with the cache,
 * draw from the cache, and draw background and foreground separately for lines that change midway.
 * Those for modes 0-7 reduce a column to three bytes with gather and let render_full or
 * render_foreground turn these into 8 pixels. vicii_draw_init has to run first, as drawing relies
 * on its tables. vicii_update_video_mode queues a mode switch at its place in the line.
 */
#include "video/vicii/vicii_draw.h"

#include <algorithm>
#include <cstring>

#include "video/raster/raster_cache.h"
#include "video/vicii/vicii_types.h"

namespace {

// Pixel bytes of a hires nibble (bit 3 first) for each foreground and
// background colour: [f << 8 | b << 4 | nibble].
uint8_t hires_table[16 * 16 * 16][4];
// The four bit pairs of a byte, bits 7-6 first.
uint8_t mc_pairs[256][4];
// Pairs 10 and 11 are foreground.
uint8_t mc_mask[256];

// Together with the mode and the shared colours these three bytes settle a column's pixels, so the
// cache needs to compare nothing else per column.
struct column_data {
    uint8_t byte;  // pattern or bitmap byte
    uint8_t c1;    // colour nibble, or video matrix byte in bitmap modes
    uint8_t c2;    // colour nibble (multicolour bitmap) or code >> 6 (ECM)
};

// The colours that the columns of a line share. ext is indexed by the top two bits of the
// character code less one, as code group 0 uses background.
struct mode_colors {
    int background;
    int ext[3];
};

raster *ras() { return &vicii.raster; }

// Pixel 0 of text column 0. The horizontal scroll is part of it, so column c starts 8 * c pixels
// further on whatever the scroll is.
uint8_t *gfx_start() { return ras()->draw_ptr + vicii.screen_borderwidth + ras()->scroll_x; }

// The address wraps within 8 KB and bit 12 picks the half. With char_line 3, memptr 40 and column
// 2 it is 320 + 16 + 3 = 339, in the low half. The mask is applied after the half is chosen: 0x9FF
// drops bits 9 and 10, so offset 0x6FF reads 0x0FF.
uint8_t bitmap_byte(int column, int mask)
{
    const int a = (ras()->char_line + vicii.memptr * 8 + column * 8) & 0x1FFF;
    const uint8_t *half = (a & 0x1000) ? vicii.bitmap_high_ptr : vicii.bitmap_low_ptr;
    return half[a & mask];
}

// The data of column `column` in mode m, the matrix read at index `index`.
column_data gather(int m, int column, int index)
{
    // draw_foreground_mode subtracts buf_offset from the column, so the index can be negative:
    // column 0 with an offset of 6 gives -6, which reads entry 0.
    index = std::clamp(index, 0, vicii_screen_textcols - 1);
    const uint8_t code = vicii.vbuf[index];
    const uint8_t nibble = vicii.cbuf[index];
    const int rc = ras()->char_line;
    switch (m) {
    case 0:
    case 1:
        return {vicii.chargen_ptr[code * 8 + rc], nibble, 0};
    case 2:
        return {bitmap_byte(column, 0xFFF), code, 0};
    case 3:
        return {bitmap_byte(column, 0xFFF), code, nibble};
    case 4:
    case 5:
        // Two bits of the code go to the background, which leaves 64 characters: code 0xC5 draws
        // character 5 with c2 = 3, that is ext[2].
        return {vicii.chargen_ptr[(code & 0x3F) * 8 + rc], nibble, static_cast<uint8_t>(code >> 6)};
    case 6:
        return {bitmap_byte(column, 0x9FF), code, 0};
    default:
        return {bitmap_byte(column, 0x9FF), code, nibble};
    }
}

mode_colors chip_colors()
{
    return {ras()->background_color,
            {vicii.ext_background_color[0], vicii.ext_background_color[1],
             vicii.ext_background_color[2]}};
}

// Two table rows of four pixels make the column. With f = 1, b = 6 and byte 0xF0 the indexes are
// 0x16F and 0x160: four pixels of colour 1, then four of colour 6.
void draw_hires(uint8_t *dst, int f, int b, uint8_t byte)
{
    const int base = (f & 15) << 8 | (b & 15) << 4;
    std::memcpy(dst, hires_table[base | byte >> 4], 4);
    std::memcpy(dst + 4, hires_table[base | (byte & 15)], 4);
}

// Each bit pair gives two equal pixels. Byte 0x1B holds the pairs 0, 1, 2, 3 and so shows all four
// colours in order.
void draw_multicolor(uint8_t *dst, const uint8_t colors[4], uint8_t byte)
{
    const uint8_t *pairs = mc_pairs[byte];
    for (int k = 0; k < 4; k++) {
        dst[2 * k] = dst[2 * k + 1] = colors[pairs[k]];
    }
}

// All 8 pixels of a column with their background; returns the foreground
// mask.
uint8_t render_full(int m, uint8_t *dst, const column_data &d, const mode_colors &mc)
{
    switch (m) {
    case 0:
        draw_hires(dst, d.c1, mc.background, d.byte);
        return d.byte;
    case 1:
        // Bit 3 of the colour nibble chooses multicolour for each character separately, which
        // leaves colours 0-7 for the character itself.
        if (d.c1 & 8) {
            const uint8_t colors[4] = {
                static_cast<uint8_t>(mc.background), static_cast<uint8_t>(mc.ext[0]),
                static_cast<uint8_t>(mc.ext[1]), static_cast<uint8_t>(d.c1 & 7)};
            draw_multicolor(dst, colors, d.byte);
            return mc_mask[d.byte];
        }
        draw_hires(dst, d.c1 & 7, mc.background, d.byte);
        return d.byte;
    case 2:
        draw_hires(dst, d.c1 >> 4, d.c1 & 15, d.byte);
        return d.byte;
    case 3: {
        const uint8_t colors[4] = {static_cast<uint8_t>(mc.background),
                                   static_cast<uint8_t>(d.c1 >> 4), static_cast<uint8_t>(d.c1 & 15),
                                   static_cast<uint8_t>(d.c2)};
        draw_multicolor(dst, colors, d.byte);
        return mc_mask[d.byte];
    }
    case 4:
        draw_hires(dst, d.c1, d.c2 == 0 ? mc.background : mc.ext[d.c2 - 1], d.byte);
        return d.byte;
    case 5:
        // Modes 5-7 show black, but the mask still follows the pattern byte, so sprites meet the
        // same foreground as if it were visible.
        std::memset(dst, 0, 8);
        return (d.c1 & 8) ? mc_mask[d.byte] : d.byte;
    case 6:
        std::memset(dst, 0, 8);
        return d.byte;
    default:
        std::memset(dst, 0, 8);
        return mc_mask[d.byte];
    }
}

// Clear bits leave the pixel alone, so the background has to be in dst already.
void draw_set_bits(uint8_t *dst, uint8_t byte, int color)
{
    for (int i = 0; i < 8; i++) {
        if (byte & (0x80 >> i)) {
            dst[i] = static_cast<uint8_t>(color);
        }
    }
}

// The foreground of a column over the background already drawn, with the
// foreground shift of a lowered horizontal scroll.
uint8_t render_foreground(int m, uint8_t *dst, column_data d, const mode_colors &mc, int shift)
{
    // A shift of 3 gives 0x07. In hires this clears the last three pattern bits before drawing, so
    // byte 0xFF is drawn as 0xF8.
    const uint8_t low_bits = static_cast<uint8_t>((1 << shift) - 1);
    const bool multicolor = m == 3 || m == 7 || ((m == 1 || m == 5) && (d.c1 & 8));
    if (!multicolor) {
        d.byte &= static_cast<uint8_t>(~low_bits);
    }
    // Must be read before the switch, since render_full overwrites all 8 pixels; it is the
    // background colour put back at the end.
    const uint8_t first_pixel = dst[0];
    uint8_t mask;
    switch (m) {
    case 0:
        draw_set_bits(dst, d.byte, d.c1);
        mask = d.byte;
        break;
    case 1:
        if (d.c1 & 8) {
            mask = render_full(m, dst, d, mc);
        } else {
            draw_set_bits(dst, d.byte, d.c1 & 7);
            mask = d.byte;
        }
        break;
    case 4:
        // The background pass painted this area in the common background colour, so a code with
        // its own background has to repaint its 8 pixels.
        if (d.c2 != 0) {
            std::memset(dst, mc.ext[d.c2 - 1], 8);
        }
        draw_set_bits(dst, d.byte, d.c1);
        mask = d.byte;
        break;
    // Here the whole column is drawn again: in mode 2, for example, the background comes from each
    // column's matrix byte and the background pass could not know it.
    default:
        mask = render_full(m, dst, d, mc);
        break;
    }
    // A multicolour byte can't lose single bits without changing its pairs, so it is drawn whole
    // and the tail is covered afterwards. With a shift of 2, pixels 6 and 7 get the old background
    // and mask bits 1 and 0 are cleared.
    if (multicolor && shift > 0) {
        std::memset(dst + 8 - shift, first_pixel, static_cast<size_t>(shift));
        mask &= static_cast<uint8_t>(~low_bits);
    }
    return mask;
}

// Column 0 goes into byte 25 of the mask, (32 + 160) / 8 + 1; the bytes before it belong to the
// area left of the text.
void set_mask(int column, uint8_t mask)
{
    ras()->foreground_mask[vicii_foreground_mask_column0 + column] = mask;
}

// A line drawn from the cache keeps its foreground bits in its entry: the
// sprites of a later frame are drawn against them when only they changed.
void keep_cached_mask(raster_cache_entry *e, int xs, int xe)
{
    if (e->gfx_msk != nullptr && xe >= xs) {
        std::memcpy(e->gfx_msk + vicii_foreground_mask_column0 + xs,
                    ras()->foreground_mask + vicii_foreground_mask_column0 + xs,
                    static_cast<size_t>(xe - xs + 1));
    }
}

// Which single values a mode's cache compares: bit 0 background, bits 1-3
// the three extra background colours.
constexpr int mode_singles[8] = {1, 7, 0, 1, 15, 0, 0, 0};

// Draws the 40 columns from the chip's present state, without a look at the cache. It ignores
// buf_offset and the shifts, which the foreground function handles.
template <int M>
void draw_line_mode()
{
    uint8_t *dst = gfx_start();
    const mode_colors mc = chip_colors();
    for (int c = 0; c < vicii_screen_textcols; c++, dst += 8) {
        set_mask(c, render_full(M, dst, gather(M, c, c), mc));
    }
}

// Draws columns xs to xe, both included, over a finished background, so that several calls with
// different state can make up one line.
template <int M>
void draw_foreground_mode(int xs, int xe)
{
    const mode_colors mc = chip_colors();
    uint8_t *dst = gfx_start() + xs * 8;
    const int shift = ras()->foreground_shift;
    for (int c = xs; c <= xe; c++, dst += 8) {
        // After a late bad line at cycle 20 the buffer was filled from entry 0 and buf_offset is
        // 6, so column 6 shows entry 0.
        set_mask(c, render_foreground(M, dst, gather(M, c, c - vicii.buf_offset), mc, shift));
    }
}

// Brings the entry up to date and reports whether anything differed. The range passed in is kept
// and at most widened to take in the changed columns; without a change *xs and *xe stay as they
// were.
template <int M>
int fill_cache_mode(raster_cache_entry *e, int *xs, int *xe, int force)
{
    const mode_colors mc = chip_colors();
    const int singles[4] = {mc.background, mc.ext[0], mc.ext[1], mc.ext[2]};
    for (int i = 0; i < 4; i++) {
        // Mode 1 has the value 7, so the background and the first two extra colours are compared.
        // A shared colour that render_full reads in a mode must have its bit set, or
        // draw_cached_mode would use a stale one.
        if ((mode_singles[M] >> i) & 1) {
            if (e->background_data[i] != singles[i]) {
                e->background_data[i] = static_cast<uint8_t>(singles[i]);
                // A shared colour can show in any column, so its change makes all 40 count as
                // changed.
                force = 1;
            }
        }
    }
    int first = *xs;
    int last = *xe;
    bool changed = false;
    for (int c = 0; c < vicii_screen_textcols; c++) {
        const column_data d = gather(M, c, c);
        if (force || e->foreground_data[c] != d.byte || e->color_data_1[c] != d.c1 ||
            e->color_data_2[c] != d.c2) {
            e->foreground_data[c] = d.byte;
            e->color_data_1[c] = d.c1;
            e->color_data_2[c] = d.c2;
            first = std::min(first, c);
            last = std::max(last, c);
            changed = true;
        }
    }
    if (changed) {
        *xs = first;
        *xe = last;
    }
    return changed ? 1 : 0;
}

// Colours come from the entry and not from the registers, so fill_cache_mode must have run for
// this line. Modes 2, 5, 6 and 7 may find old shared colours there, which does no harm as
// render_full doesn't read them.
template <int M>
void draw_cached_mode(raster_cache_entry *e, int xs, int xe)
{
    const mode_colors mc = {e->background_data[0],
                            {e->background_data[1], e->background_data[2], e->background_data[3]}};
    uint8_t *dst = gfx_start() + xs * 8;
    for (int c = xs; c <= xe; c++, dst += 8) {
        const column_data d = {e->foreground_data[c], e->color_data_1[c], e->color_data_2[c]};
        set_mask(c, render_full(M, dst, d, mc));
    }
    keep_cached_mask(e, xs, xe);
}

// The range excludes `to` and is cut to the screen; one that is empty or lies outside draws
// nothing.
void fill_pixels(int from, int to, int color)
{
    from = std::max(from, 0);
    to = std::min(to, vicii_screen_width);
    if (to > from) {
        std::memset(ras()->draw_ptr + from, color, static_cast<size_t>(to - from));
    }
}

// Background of modes 0-7: the graphics area in the fill colour, the gap a
// horizontal scroll leaves in the scroll-gap colour.
void draw_background_shared(int xs, int xe)
{
    raster *r = ras();
    const int mode = r->video_mode;
    const int fill = mode >= 5 ? 0 : r->background_color;
    const int g0 = vicii.screen_borderwidth + r->scroll_x;
    const int g1 = g0 + 320;
    // xe is included in the range but fill_pixels stops before its end. The three fills split the
    // range at g0 and g1, and those that don't meet it come out empty.
    const int end = xe + 1;
    fill_pixels(xs, std::min(end, g0), r->scroll_gap_color);
    fill_pixels(std::max(xs, g0), std::min(end, g1), fill);
    fill_pixels(std::max(xs, g1), end, r->scroll_gap_color);

    const int n = r->background_shift;
    const int o = xs - vicii.screen_borderwidth;
    // The bounds keep o / 8 within the 40 matrix entries.
    if (n > 0 && o >= 0 && o < 320) {
        const int code = vicii.vbuf[o / 8];
        int color = r->background_color;
        if (mode == 2) {
            color = code & 0x0F;
        } else if (mode == 4 && code >= 64) {
            color = vicii.ext_background_color[(code >> 6) - 1];
        } else if (mode >= 5) {
            color = 0;
        }
        // Extends the old column's background over the shift: with xs = 100 and n = 3, pixels 108
        // to 110. The shift is then cleared so that later pieces of the line don't repeat it.
        fill_pixels(xs + 8, xs + 8 + n, color);
        r->background_shift = 0;
    }
}

void draw_background_idle(int xs, int xe) { fill_pixels(xs, xe + 1, ras()->idle_color); }

// The idle byte, drawn by the mode the chip would show.
uint8_t render_idle(uint8_t *dst, int mode, uint8_t byte, int background, int idle_color)
{
    // In idle state there is no matrix data and the colours that would come from it are 0. Set
    // bits are black on the idle colour in modes 0, 1 and 4; in mode 3 the pair 00 shows the
    // background.
    switch (mode) {
    case 0:
    case 1:
    case 4:
        draw_hires(dst, 0, idle_color, byte);
        return byte;
    case 3: {
        const uint8_t colors[4] = {static_cast<uint8_t>(background), 0, 0, 0};
        draw_multicolor(dst, colors, byte);
        return mc_mask[byte];
    }
    case 7:
        std::memset(dst, 0, 8);
        return mc_mask[byte];
    default:
        std::memset(dst, 0, 8);
        return byte;
    }
}

void draw_idle_line_with(int mode, uint8_t byte, int background, int idle_color, int xs, int xe)
{
    uint8_t *dst = gfx_start() + xs * 8;
    for (int c = xs; c <= xe; c++, dst += 8) {
        set_mask(c, render_idle(dst, mode, byte, background, idle_color));
    }
}

void draw_line_idle()
{
    raster *r = ras();
    draw_idle_line_with(r->video_mode, static_cast<uint8_t>(vicii.idle_data), r->background_color,
                        r->idle_color, 0, vicii_screen_textcols - 1);
}

// One byte serves all columns, so the shift is masked off once. Only set bits are drawn, in black,
// over the idle background.
void draw_foreground_idle(int xs, int xe)
{
    const uint8_t low_bits = static_cast<uint8_t>((1 << ras()->foreground_shift) - 1);
    const uint8_t byte = static_cast<uint8_t>(vicii.idle_data & ~low_bits);
    uint8_t *dst = gfx_start() + xs * 8;
    for (int c = xs; c <= xe; c++, dst += 8) {
        draw_set_bits(dst, byte, 0);
        set_mask(c, byte);
    }
}

// Four values describe the whole line, so it is redrawn completely or not at all. draw_cached_idle
// reads them back from the same slots: byte, background, idle colour, mode.
int fill_cache_idle(raster_cache_entry *e, int *xs, int *xe, int force)
{
    raster *r = ras();
    const int values[4] = {vicii.idle_data & 0xFF, r->background_color, r->idle_color,
                           r->video_mode};
    for (int i = 0; i < 4; i++) {
        if (e->background_data[i] != values[i]) {
            e->background_data[i] = static_cast<uint8_t>(values[i]);
            force = 1;
        }
    }
    if (!force) {
        return 0;
    }
    *xs = 0;
    *xe = vicii_screen_textcols - 1;
    return 1;
}

void draw_cached_idle(raster_cache_entry *e, int xs, int xe)
{
    draw_idle_line_with(e->background_data[3], e->background_data[0], e->background_data[1],
                        e->background_data[2], xs, xe);
    keep_cached_mask(e, xs, xe);
}

template <int M>
void register_mode()
{
    raster_modes_set(&vicii.raster.modes, M, fill_cache_mode<M>, draw_cached_mode<M>,
                     draw_line_mode<M>, draw_background_shared, draw_foreground_mode<M>);
}

}  // namespace

// Fills the lookup tables and registers the modes. Example for the pairs: value 0x1B splits into
// 0, 1, 2, 3, and the last two are foreground, so its mask is 0x0F.
void vicii_draw_init()
{
    for (int f = 0; f < 16; f++) {
        for (int b = 0; b < 16; b++) {
            for (int n = 0; n < 16; n++) {
                uint8_t *p = hires_table[f << 8 | b << 4 | n];
                for (int i = 0; i < 4; i++) {
                    p[i] = static_cast<uint8_t>((n & (8 >> i)) ? f : b);
                }
            }
        }
    }
    for (int v = 0; v < 256; v++) {
        uint8_t mask = 0;
        for (int k = 0; k < 4; k++) {
            const int pair = (v >> (6 - 2 * k)) & 3;
            mc_pairs[v][k] = static_cast<uint8_t>(pair);
            if (pair & 2) {
                mask |= static_cast<uint8_t>(3 << (6 - 2 * k));
            }
        }
        mc_mask[v] = mask;
    }
    register_mode<0>();
    register_mode<1>();
    register_mode<2>();
    register_mode<3>();
    register_mode<4>();
    register_mode<5>();
    register_mode<6>();
    register_mode<7>();
    // Slot 8, after the eight register modes, is the idle state.
    raster_modes_set(&vicii.raster.modes, 8, fill_cache_idle, draw_cached_idle, draw_line_idle,
                     draw_background_idle, draw_foreground_idle);
}

// Call it after $D011 or $D016 has been stored, with the cycle of the write. It queues the changes
// for the raster at their places in the line; the colours of the pieces already passed stay as
// they were.
void vicii_update_video_mode(int cycle)
{
    raster *r = &vicii.raster;
    // ECM counts 4, BMM 2 and MCM 1: $D011 = 0x3B with $D016 = 0x18 gives 2 + 1 = mode 3.
    const int m = ((vicii.regs[0x11] & 0x60) >> 4) | ((vicii.regs[0x16] & 0x10) >> 4);
    if (m == vicii.video_mode) {
        return;
    }
    // Eight pixels a cycle: a write at cycle 20 takes effect at pixel 56.
    const int pos = cycle * 8 - 104;
    const int d021 = vicii.regs[0x21];
    auto at_pixel = [pos](int *variable, int value) {
        vicii_int_change_at_pixel(raster_list::background, pos, variable, value);
    };
    switch (m) {
    case 0:
    case 1:
    case 3:
        at_pixel(&r->idle_color, d021);
        at_pixel(&r->scroll_gap_color, d021);
        vicii.background_color_source = 0;
        vicii.force_black_overscan_background_color = 0;
        break;
    case 4:
        at_pixel(&r->idle_color, d021);
        // The gap continues the background of the last character fetched: last_char 0x80 takes
        // register 0x23. Setting the colour source to 4 makes vicii_fetch_matrix renew this colour
        // with each new last character.
        at_pixel(&r->scroll_gap_color, vicii.regs[0x21 + (vicii.last_char >> 6)]);
        vicii.background_color_source = 4;
        vicii.force_black_overscan_background_color = 0;
        break;
    case 2:
        at_pixel(&r->idle_color, 0);
        at_pixel(&r->scroll_gap_color, vicii.last_char & 0x0F);
        vicii.background_color_source = 2;
        vicii.force_black_overscan_background_color = 1;
        break;
    default:
        at_pixel(&r->idle_color, 0);
        at_pixel(&r->scroll_gap_color, 0);
        vicii.background_color_source = 0;
        vicii.force_black_overscan_background_color = 1;
        break;
    }

    // The mode is queued twice, by pixel for the background and by text column below, as the two
    // are drawn in separate passes.
    at_pixel(&r->video_mode, m);
    const bool mcm_changed = vicii.video_mode >= 0 && ((m ^ vicii.video_mode) & 1);
    // A change of MCM shows one column earlier than the others: at cycle 30 from column 14 instead
    // of 15. A negative old mode doesn't count as such a change.
    const int column = (mcm_changed && cycle != 0) ? cycle - 16 : cycle - 15;
    vicii_int_change_at_column(column, &r->video_mode, m);

    if (vicii.idle_data_location != 0) {
        const uint8_t *bank = vicii.ram_base_phi2 + vicii.vbank_phi2;
        // With ECM set the idle byte is read from another address of the bank, so a mode switch
        // can change it without any store to RAM.
        const int value = (vicii.regs[0x11] & 0x40) ? bank[0x39FF] : bank[0x3FFF];
        vicii_int_change_at_column(column, &vicii.idle_data, value);
    }
    // Stored last, because the test for a changed MCM bit needs the old mode.
    vicii.video_mode = m;
}
