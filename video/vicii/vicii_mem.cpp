/*
 * Carries out the CPU's loads and stores to the chip's registers, addressed by their low six bits.
 * A store first brings the chip up to the current clock, draws a line that is due, and then goes
 * to a handler that turns the cycle into a pixel or column. From there a change takes effect at
 * once, at that point of the line, or from the next line. Handlers find changed bits by comparing
 * with vicii.regs, so the new value must not be written there before that comparison. The file
 * also works out the byte the chip itself reads in a given cycle.
 */
#include "video/vicii/vicii_mem.h"

#include "video/vicii/vicii.h"
#include "video/vicii/vicii_irq.h"
#include "video/vicii/vicii_sprites.h"
#include "video/vicii/vicii_types.h"

namespace {

raster_sprite &sprite(int n) { return vicii.raster.sprite_status->sprites[n]; }

int store_cycle() { return vicii_raster_cycle(vicii_clk()); }

// The raster line of a read: cycle 0 of line 0 still shows the last line of
// the frame for $D011 and $D012.
unsigned int read_line(bool d011_d012)
{
    unsigned int line = vicii_raster_line(vicii_clk());
    if (d011_d012 && line == 0 && vicii_raster_cycle(vicii_clk()) == 0) {
        line = static_cast<unsigned int>(vicii.screen_height - 1);
    }
    return line;
}

uint8_t read_d019()
{
    const unsigned int line = read_line(false);
    // Covers the time between the compare match and its alarm: the raster flag reads as set
    // although irq_status lacks it, and bit 7 joins it if the raster source is enabled. Once the
    // alarm or an acknowledge has moved raster_irq_clk a frame on, the stored flags are returned
    // again.
    if (line == vicii.raster_irq_line && vicii.raster_irq_clk != vicii_no_clk &&
        vicii_clk() >= vicii.raster_irq_clk) {
        return static_cast<uint8_t>(vicii.irq_status | ((vicii.regs[0x1A] & 1) ? 0xF1 : 0x71));
    }
    return static_cast<uint8_t>(vicii.irq_status | 0x70);
}

void store_d011(uint8_t value)
{
    raster *r = &vicii.raster;
    const int cycle = store_cycle();
    vicii_irq_check_state(value, 1);

    const int line = static_cast<int>(vicii_raster_line(vicii_clk()));
    // Saved before the next test can turn bad lines on, so that the bad line check below gets the
    // state from before this store.
    const int old_allow = vicii.allow_bad_lines;
    if (line == vicii.first_dma_line && (value & 0x10)) {
        vicii.allow_bad_lines = 1;
    }
    // Bad lines depend on the low three bits of the line, so a new vertical scroll can make or
    // cancel one in mid-line. The check runs while scroll_y still holds the old value.
    if ((value & 7) != r->scroll_y && line >= vicii.first_dma_line && line <= vicii.last_dma_line) {
        vicii_check_bad_line_change(value, cycle, line, old_allow);
    }
    r->scroll_y = value & 7;

    // Switches between 25 and 24 rows. If the store comes after cycle 0 on a start or stop line of
    // the old height, that line still opens or closes the border; in cycle 0 it does not.
    // blank_enabled still reflects the previous store at this point.
    if ((value ^ vicii.regs[0x11]) & 0x08) {
        if (value & 0x08) {
            r->display_first_line = vicii.row25_start_line;
            r->display_last_line = vicii.row25_stop_line;
            if (line == vicii.row24_stop_line && cycle > 0) {
                r->blank = 1;
            } else if (!r->blank_enabled && line == vicii.row24_start_line && cycle > 0) {
                r->blank = 0;
            }
        } else {
            r->display_first_line = vicii.row24_start_line;
            r->display_last_line = vicii.row24_stop_line;
            if (!r->blank_enabled && line == vicii.row25_start_line && cycle > 0) {
                r->blank = 0;
            } else if (line == vicii.row25_stop_line && cycle > 0) {
                r->blank = 1;
            }
        }
    }
    vicii.regs[0x11] = value;
    r->blank_enabled = (value & 0x10) ? 0 : 1;
    // Gets only the cycle, so the register has to be written first.
    vicii_update_video_mode(cycle);
}

void store_d016(uint8_t value)
{
    raster *r = &vicii.raster;
    const int cycle = store_cycle();
    const int old_scroll = vicii.regs[0x16] & 7;
    const int new_scroll = value & 7;
    if (new_scroll != old_scroll) {
        // Going from 5 to 2 in cycle 30 shifts the foreground by 3 at column 13, and the new
        // scroll holds from column 14. Going from 2 to 5 instead shifts the background by 3 from
        // pixel 30 * 8 - 104 = 136.
        if (new_scroll < old_scroll && cycle <= 55) {
            vicii_int_change_at_column(cycle - 17, &r->foreground_shift, old_scroll - new_scroll);
        } else if (new_scroll > old_scroll) {
            vicii_int_change_at_pixel(raster_list::background, cycle * 8 - 104,
                                      &r->background_shift, new_scroll - old_scroll);
        }
        vicii_int_change_at_column(cycle - 16, &r->scroll_x, new_scroll);
    }

    if ((value ^ vicii.regs[0x16]) & 0x08) {
        // Until last_cycle the beam has not passed the edge, so it moves on this line; later
        // stores move it from the next line. Cycle 17 starts at pixel 32 and cycle 56 at pixel
        // 344, next to the edges they guard.
        auto set_x = [cycle](int *variable, int value, int last_cycle) {
            if (cycle <= last_cycle) {
                *variable = value;
            } else {
                raster_add_int_change(&vicii.raster, raster_list::next_line, 0, variable, value);
            }
        };
        if (value & 0x08) {
            set_x(&r->display_first_x, 32, 17);
            set_x(&r->display_last_x, 352, 56);
            // Widening the window in exactly this cycle, the last in which the left edge still
            // moves on this line, blanks the whole line.
            if (cycle == 17) {
                r->blank_this_line = 1;
            }
        } else {
            set_x(&r->display_first_x, 39, 17);
            set_x(&r->display_last_x, 343, 56);
            // At pixel 344 the beam is past the new right edge, 343, but short of the old one,
            // 352. Neither closes the border, so it stays open for this line, provided it was open
            // to begin with.
            if (cycle == 56 && (!r->blank || r->open_left_border)) {
                r->open_right_border = 1;
                // The gap colour of the opened border follows the last
                // fetched character from pixel 344 on.
                if (vicii.background_color_source == 2 || vicii.background_color_source == 4) {
                    // In source 4 the top two bits of the character pick one of four background
                    // registers: 0x85 gives 2, hence register 0x23.
                    const int color = vicii.background_color_source == 2
                                          ? (vicii.last_char & 0x0F)
                                          : vicii.regs[0x21 + (vicii.last_char >> 6)];
                    if (static_cast<int>(r->geometry->screen_width) <= 344) {
                        raster_add_int_change(r, raster_list::next_line, 0, &r->scroll_gap_color,
                                              color);
                    } else {
                        raster_add_int_change(r, raster_list::background, 344, &r->scroll_gap_color,
                                              color);
                    }
                }
            }
        }
    }
    vicii.regs[0x16] = value;
    vicii_update_video_mode(cycle);
}

// Sprite Y: a store in the cycle after the DMA check with the current line
// re-runs the check in this cycle.
void store_sprite_y(int n, uint8_t value)
{
    const int cycle = store_cycle();
    if (cycle == vicii.sprite_fetch_cycle + 1 && value == (vicii.raster.current_line & 0xFF)) {
        vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
        vicii.fetch_clk =
            vicii.last_emulate_line_clk + static_cast<CLOCK>(vicii.sprite_fetch_cycle + 1);
        alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    }
    sprite(n).y = value;
    vicii.regs[n * 2 + 1] = value;
}

// Joins the low eight bits with the sprite's ninth bit from register 0x10: 0x20 with that bit set
// gives 0x120. Both registers must hold their new values before the call.
void set_sprite_x(int n)
{
    const int value = vicii.regs[n * 2] | (((vicii.regs[0x10] >> n) & 1) << 8);
    vicii_sprites_set_x_position(n, value, store_cycle() * 8 - 104);
}

// A sprite field at a pixel of the sprite pass: at once before the line's
// first pixel, for the next line past its last.
void sprite_change_at(int pos, int *variable, int value)
{
    const raster *r = &vicii.raster;
    const int end =
        static_cast<int>(r->geometry->screen_width + r->geometry->extra_offscreen_border_right);
    if (pos < -vicii_extra_border_left) {
        *variable = value;
    } else if (pos >= end) {
        raster_add_int_change(&vicii.raster, raster_list::next_line, 0, variable, value);
    } else {
        raster_add_int_change(&vicii.raster, raster_list::sprites, pos, variable, value);
    }
}

void store_y_expansion(uint8_t value)
{
    const int cycle = store_cycle();
    for (int n = 0; n < 8; n++) {
        raster_sprite &sp = sprite(n);
        sp.y_expanded = (value >> n) & 1;
        // Keeps the rule that a sprite without Y expansion has exp_flag set. The loop visits all
        // eight sprites, but those whose flag is already set are left alone. After cycle 15 only
        // the flag changes, not the increment.
        if (!sp.y_expanded && !sp.exp_flag) {
            // Cleared while the flip-flop waits for the repeated line: in
            // cycle 15 the counter is mid-increment (sprite crunch); earlier
            // the line is simply not repeated.
            if (cycle == 15) {
                sp.memptr_inc = vicii_sprites_crunch_increment(sp.memptr);
            } else if (cycle <= 14) {
                // One sprite row is three bytes, so the counter moves on to the next row.
                sp.memptr_inc = 3;
            }
            sp.exp_flag = 1;
        }
    }
    vicii.regs[0x17] = value;
}

// Priority: a sprite the beam has not reached takes the bit for this line.
void store_priority(uint8_t value)
{
    const int pos = store_cycle() * 8 - 104;
    const int changed = value ^ vicii.regs[0x1B];
    for (int n = 0; n < 8; n++) {
        if (!((changed >> n) & 1)) {
            continue;
        }
        raster_sprite &sp = sprite(n);
        const int bit = (value >> n) & 1;
        // In cycle 20 the beam is at pixel 56: a sprite at 60 takes the new priority on this line,
        // one at 50 keeps the old one until the next.
        if (sp.x >= pos) {
            sp.in_background = bit;
        } else {
            raster_add_int_change(&vicii.raster, raster_list::next_line, 0, &sp.in_background, bit);
        }
    }
    vicii.regs[0x1B] = value;
}

void store_multicolor(uint8_t value)
{
    // The change lands six pixels later than the plain beam position used for priority: 62 instead
    // of 56 in cycle 20.
    const int pos = store_cycle() * 8 - 98;
    const int changed = value ^ vicii.regs[0x1C];
    for (int n = 0; n < 8; n++) {
        if ((changed >> n) & 1) {
            sprite_change_at(pos, &sprite(n).multicolor, (value >> n) & 1);
        }
    }
    vicii.regs[0x1C] = value;
}

// X expansion changed inside a sprite: the rest of it continues from the
// data bit the beam has reached, drawn from a shifted origin.
void store_x_expansion(uint8_t value)
{
    const int pos = store_cycle() * 8 - 98;
    const int changed = value ^ vicii.regs[0x1D];
    for (int n = 0; n < 8; n++) {
        if (!((changed >> n) & 1)) {
            continue;
        }
        raster_sprite &sp = sprite(n);
        const int bit = (value >> n) & 1;
        sprite_change_at(pos, &sp.x_expanded, bit);
        if (pos > sp.x) {
            // Take a sprite at 100 and a change at pixel 110. Unexpanded, ten bits are out; a
            // shift of -10 moves the origin to 90, and (110 - 90) / 2 is again 10. Expanded, five
            // bits are out; a shift of 5 moves the origin to 105, and 110 - 105 is again 5.
            const int shift = bit ? sp.x - pos : (pos - sp.x) / 2;
            // The total is kept apart from x_shift, which may still hold an older value while its
            // change is queued.
            sp.x_shift_sum += shift;
            sprite_change_at(pos, &sp.x_shift, sp.x_shift_sum);
        }
    }
    vicii.regs[0x1D] = value;
}

void store_color(int reg, uint8_t value)
{
    raster *r = &vicii.raster;
    const int v = value & 0x0F;
    // Only four bits are stored, so the comparison uses the masked value and a store that differs
    // only in the high bits does nothing.
    if (vicii.regs[reg] == v) {
        return;
    }
    const int cycle = store_cycle();
    const int pos = cycle * 8 - 104;
    if (reg == 0x20) {
        vicii.regs[reg] = v;
        vicii_int_change_at_pixel(raster_list::border, pos, &r->border_color, v);
    } else if (reg == 0x21) {
        vicii.regs[reg] = v;
        if (!vicii.force_black_overscan_background_color) {
            vicii_int_change_at_pixel(raster_list::background, pos, &r->idle_color, v);
            vicii_int_change_at_pixel(raster_list::background, pos, &r->scroll_gap_color, v);
        }
        vicii_int_change_at_pixel(raster_list::background, pos, &r->background_color, v);
    } else if (reg <= 0x24) {
        // Written before the gap colour is looked up below, since that lookup may read this very
        // register.
        vicii.regs[reg] = v;
        if (vicii.video_mode == 4) {
            vicii_int_change_at_pixel(raster_list::background, pos, &r->scroll_gap_color,
                                      vicii.regs[0x21 + (vicii.last_char >> 6)]);
        }
        vicii_int_change_at_column(cycle - 16, &vicii.ext_background_color[reg - 0x22], v);
    } else {
        raster_sprite_status *s = r->sprite_status;
        // Sprite colours change one pixel after the border and background colours: pixel 137
        // against 136 in cycle 30.
        const int sprite_pos = cycle * 8 - 103;
        if (reg == 0x25) {
            sprite_change_at(sprite_pos, &s->mc_sprite_color_1, v);
        } else if (reg == 0x26) {
            sprite_change_at(sprite_pos, &s->mc_sprite_color_2, v);
        } else {
            sprite_change_at(sprite_pos, &s->sprites[reg - 0x27].color, v);
        }
        vicii.regs[reg] = v;
    }
}

uint8_t collision_read(int reg, bool clear)
{
    const bool sprite_sprite = reg == 0x1E;
    uint8_t &collisions =
        sprite_sprite ? vicii.sprite_sprite_collisions : vicii.sprite_background_collisions;
    const int enabled = sprite_sprite ? vicii.check_ss_coll : vicii.check_sb_coll;
    // An inspection returns the collected bits and leaves both them and the interrupt flag in
    // place.
    if (!clear) {
        return collisions;
    }
    // A CPU read acknowledges the collision interrupt and empties the collected bits, so a second
    // read returns only collisions found since. With checking disabled the result is 0 and
    // whatever was collected is dropped.
    if (sprite_sprite) {
        vicii_irq_sscoll_clear();
    } else {
        vicii_irq_sbcoll_clear();
    }
    uint8_t value = 0;
    if (enabled) {
        value = collisions;
        vicii.regs[reg] = value;
    }
    collisions = 0;
    return value;
}

// Bits that always read as 1.
uint8_t unused_bits(int reg)
{
    if (reg == 0x16) {
        return 0xC0;
    }
    if (reg == 0x18) {
        return 0x01;
    }
    if (reg == 0x1A || (reg >= 0x20 && reg <= 0x2E)) {
        return 0xF0;
    }
    return 0;
}

uint8_t read_common(int reg, bool side_effects)
{
    switch (reg) {
    case 0x11: {
        const unsigned int line = read_line(true);
        return static_cast<uint8_t>((vicii.regs[0x11] & 0x7F) | ((line & 0x100) >> 1));
    }
    case 0x12:
        return static_cast<uint8_t>(read_line(true) & 0xFF);
    case 0x13:
        return static_cast<uint8_t>(vicii.light_pen.x & 0xFF);
    case 0x14:
        return static_cast<uint8_t>(vicii.light_pen.y & 0xFF);
    case 0x19:
        return read_d019();
    case 0x1E:
    case 0x1F:
        return collision_read(reg, side_effects);
    default:
        if (reg >= 0x2F) {
            return 0xFF;
        }
        return static_cast<uint8_t>(vicii.regs[reg] | unused_bits(reg));
    }
}

}  // namespace

void vicii_write_register(uint16_t address, uint8_t value)
{
    if (!vicii.initialized) {
        return;
    }
    vicii_catch_up(vicii_rmw_flag() + 1);
    // A line whose drawing is due must be drawn before the handlers below change the state it is
    // drawn from.
    if (vicii_clk() >= vicii.draw_clk) {
        vicii_on_raster_draw(vicii_clk() - vicii.draw_clk);
    }
    const int reg = address & 0x3F;
    if (reg < 0x10) {
        const int n = reg >> 1;
        // Storing the same position again ends here, so it does not restart the sprite DMA check
        // in store_sprite_y.
        if (vicii.regs[reg] == value) {
            return;
        }
        if (reg & 1) {
            store_sprite_y(n, value);
        } else {
            vicii.regs[reg] = value;
            set_sprite_x(n);
        }
        return;
    }
    switch (reg) {
    case 0x10:
        if (vicii.regs[reg] != value) {
            vicii.regs[reg] = value;
            // One store can move several sprites, as each bit is the ninth position bit of one
            // sprite. The register is written first because set_sprite_x reads it.
            for (int n = 0; n < 8; n++) {
                set_sprite_x(n);
            }
        }
        break;
    case 0x11:
        // Passed on even when unchanged: storing the same value with bit 4 set on the first DMA
        // line still allows bad lines.
        store_d011(value);
        break;
    case 0x12:
        vicii.regs[reg] = value;
        vicii_irq_check_state(value, 0);
        break;
    case 0x15:
        vicii_sprites_set_enable(value);
        break;
    case 0x16:
        store_d016(value);
        break;
    case 0x17:
        if (vicii.regs[reg] != value) {
            store_y_expansion(value);
        }
        break;
    case 0x18:
        if (vicii.regs[reg] != value) {
            vicii.regs[reg] = value;
            vicii_recompute_memory_bases(store_cycle());
        }
        break;
    case 0x19:
        vicii_irq_store_d019(value);
        break;
    case 0x1A:
        vicii_irq_store_d01a(value);
        break;
    case 0x1B:
        if (vicii.regs[reg] != value) {
            store_priority(value);
        }
        break;
    case 0x1C:
        if (vicii.regs[reg] != value) {
            store_multicolor(value);
        }
        break;
    case 0x1D:
        if (vicii.regs[reg] != value) {
            store_x_expansion(value);
        }
        break;
    // The light pen position and the collision registers cannot be written; such stores are
    // ignored.
    case 0x13:
    case 0x14:
    case 0x1E:
    case 0x1F:
        break;
    default:
        if (reg >= 0x20 && reg <= 0x2E) {
            store_color(reg, value);
        }
        break;
    }
}

// Before set-up the chip has no timing: reads see an open bus.
uint8_t vicii_read_register(uint16_t address)
{
    if (!vicii.initialized) {
        return 0xFF;
    }
    vicii_catch_up(0);
    const int reg = address & 0x3F;
    const uint8_t value = read_common(reg, true);
    if (reg == 0x11 || reg == 0x12 || reg == 0x19) {
        // Kept for vicii_irq_store_d019, which takes it as the value a read-modify-write
        // instruction writes back before its result.
        vicii.last_read_d019 = value;
    }
    return value;
}

// Reads a register without catching up or clearing collisions, so looking at the chip does not
// change its state.
uint8_t vicii_inspect_register(uint16_t address)
{
    if (!vicii.initialized) {
        return 0xFF;
    }
    return read_common(address & 0x3F, false);
}

uint8_t vicii_get_phi1_byte(uint16_t)
{
    if (!vicii.initialized) {
        return 0xFF;
    }
    vicii_catch_up(0);
    return vicii_compute_phi1_byte();
}

// Works from the chip's state as it stands, without catching up; vicii_get_phi1_byte does that
// first.
uint8_t vicii_compute_phi1_byte()
{
    if (!vicii.initialized) {
        return 0xFF;
    }
    const int cycle = vicii_raster_cycle(vicii_clk());
    const uint8_t *bank = vicii.ram_base_phi1 + vicii.vbank_phi1;
    // The high four bits select the video matrix in steps of 0x400: 0x14 in the register gives
    // 0x10 * 64 = 0x400.
    const int vm = (vicii.regs[0x18] & 0xF0) * 64;
    if (cycle < 10) {
        // Even cycles 0 to 8 fetch the pointers of sprites 3 to 7, which end the video matrix at
        // offsets 0x3FB to 0x3FF. Odd cycles show the idle byte.
        return (cycle & 1) ? bank[0x3FFF] : bank[(vm + 0x3FB + cycle / 2) & 0x3FFF];
    }
    if (cycle < 15) {
        const int line = static_cast<int>(vicii_raster_line(vicii_clk()));
        const int k = cycle - 10;
        return bank[0x3F00 + (~(line * 5 + k) & 0xFF)];
    }
    if (cycle < 55) {
        const int c = cycle - 15;
        const int rc = vicii.raster.char_line;
        const int mode = vicii.raster.video_mode;
        const bool idle = vicii.idle_state != 0;
        auto bitmap = [c, rc](int mask) {
            // Bit 12 of the address picks the half of the bitmap and the mask gives the offset in
            // it: memptr 520, column 0, row 3 makes 0x1043, offset 0x43 of the high half.
            const int a = (rc + vicii.memptr * 8 + c * 8) & 0xFFFF;
            const uint8_t *half = (a & 0x1000) ? vicii.bitmap_high_ptr : vicii.bitmap_low_ptr;
            return half[a & mask];
        };
        switch (mode) {
        case 0:
        case 1:
            return idle ? bank[0x3FFF] : vicii.chargen_ptr[vicii.vbuf[c] * 8 + rc];
        case 2:
        case 3:
            return idle ? bank[0x3FFF] : bitmap(0xFFF);
        case 4:
        case 5:
            // Extended colour mode uses the top two bits of the character code for the background,
            // leaving 64 characters. In modes 4 to 7 address bits 9 and 10 are also held low,
            // which explains the idle address 0x39FF and the mask 0x9FF.
            return idle ? bank[0x39FF] : vicii.chargen_ptr[(vicii.vbuf[c] & 0x3F) * 8 + rc];
        case 6:
        case 7:
            return idle ? bank[0x39FF] : bitmap(0x9FF);
        default:
            return bank[0x3FFF];
        }
    }
    // Reached only on chips with more than 63 cycles a line.
    if (cycle >= 63) {
        return 0x40;
    }
    // The pointers of sprites 0 to 2, at matrix offsets 0x3F8 to 0x3FA; the other five follow in
    // the first cycles of the next line.
    if (cycle == 57 || cycle == 59 || cycle == 61) {
        return bank[(vm + 0x3F8 + (cycle - 57) / 2) & 0x3FFF];
    }
    return bank[0x3FFF];
}
