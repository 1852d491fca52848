/*
 * Runs the chip's memory fetches as a chain of events on one alarm: matrix fetch, sprite DMA
 * check, then one event per block of sprites. fetch_idx and fetch_clk hold the next event, and
 * each handler sets them for its successor before the alarm is set again. The fetches fill the
 * matrix and sprite buffers for drawing and take bus cycles from the CPU. Register writes that
 * create or cancel a bad line or enable sprites change this chain midway. RAM stores first run the
 * events that are due, so that a fetch sees memory as it was in its own cycle.
 */
#include "video/vicii/vicii_fetch.h"

#include <algorithm>
#include <array>

#include "video/vicii/vicii.h"
#include "video/vicii/vicii_sprites.h"
#include "video/vicii/vicii_types.h"

namespace {

using dma_table = std::array<std::array<vicii_dma_record, 5>, 256>;

// Sprites with DMA are grouped: a sprite joins the previous group when at
// most one sprite between them is off, as the bus is then not given back.
constexpr dma_table build_dma_table()
{
    dma_table table{};
    for (int mask = 0; mask < 256; mask++) {
        int count = 0;
        int first = -1;
        int last = -1;
        for (int n = 0; n < 8; n++) {
            if (!(mask & (1 << n))) {
                continue;
            }
            // Sprites 0 and 2 (mask 0x05) make one block of 3 + 2 * 3 = 9 cycles, with the slot of
            // sprite 1 included. Sprites 0 and 3 (mask 0x09) make two blocks of 5 cycles, at
            // offsets 0 and 6.
            if (first >= 0 && n - last <= 2) {
                last = n;
                continue;
            }
            if (first >= 0) {
                table[mask][count++] = {2 * first, 3 + 2 * (last - first + 1), first, last};
            }
            first = last = n;
        }
        if (first >= 0) {
            table[mask][count++] = {2 * first, 3 + 2 * (last - first + 1), first, last};
        }
        // A negative offset ends the list, and for mask 0 it is the first record. Blocks start at
        // least three sprites apart, so there are at most three and the end mark fits into the
        // five records.
        table[mask][count] = {-1, -1, 0, 0};
    }
    return table;
}

constexpr dma_table sprite_dma_table = build_dma_table();

raster_sprite_status *sprites() { return vicii.raster.sprite_status; }

CLOCK line_start() { return vicii.last_emulate_line_clk; }

bool in_dma_lines(unsigned int line)
{
    return line >= static_cast<unsigned int>(vicii.first_dma_line) &&
           line <= static_cast<unsigned int>(vicii.last_dma_line);
}

// The next event after the last sprite block of a line (or when none),
// counted from the line of its sprite fetch cycle: the blocks of sprites 5-7
// end in the next line, after that line's draw has advanced the raster.
void schedule_after_sprites()
{
    const unsigned int line = vicii_raster_line(vicii.sprite_fetch_clk);
    // One line wider than the DMA range at each end, because the event planned here belongs to the
    // following line.
    if (line >= static_cast<unsigned int>(vicii.first_dma_line - 1) &&
        line <= static_cast<unsigned int>(vicii.last_dma_line + 1)) {
        vicii.fetch_idx = VICII_FETCH_MATRIX;
        // Goes back to the start of the line, then on to cycle 11 of the next. With a fetch cycle
        // of 54 and 63 cycles a line, clock 1054 gives 1000 + 63 + 11 = 1074.
        vicii.fetch_clk = vicii.sprite_fetch_clk - static_cast<CLOCK>(vicii.sprite_fetch_cycle) +
                          static_cast<CLOCK>(vicii.cycles_per_line) + 11;
    } else {
        vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
        vicii.fetch_clk = vicii.sprite_fetch_clk + static_cast<CLOCK>(vicii.cycles_per_line);
    }
}

// Matrix fetch at cycle 11. Returns 1 when the alarm was set, 0 when the
// next event is due already; *taken receives the cycles to move the write
// window by.
int fetch_matrix_event(CLOCK offset, CLOCK delay, CLOCK *taken)
{
    raster *r = &vicii.raster;
    bool made_bad_line = false;
    // The state is 0 before this line's matrix event, 1 once the event has passed and 2 when a
    // matrix row was really read. It keeps the counter from being reloaded twice in a line.
    if (vicii.memory_fetch_done == 0) {
        vicii.mem_counter = vicii.memptr;
        vicii.memory_fetch_done = 1;
        const unsigned int line = r->current_line;
        if (static_cast<int>(line & 7) == r->scroll_y && vicii.allow_bad_lines &&
            in_dma_lines(line)) {
            vicii_fetch_matrix(0, 40, 0);
            r->draw_idle_state = 0;
            r->char_line = 0;
            vicii.idle_state = 0;
            vicii.idle_data_location = 0;
            vicii.ycounter_reset_checked = 1;
            vicii.memory_fetch_done = 2;
            // The steal ends at the same cycle whether or not the CPU's writes hold it up: a delay
            // of 2 starts it two cycles later and takes 41 instead of 43.
            vicii.machine.take_dma_cycles(vicii.fetch_clk, 43 - delay, delay);
            vicii.bad_line = 1;
            made_bad_line = true;
        }
    }

    raster_sprite_status *s = sprites();
    // Without sprites nothing happens until the next matrix fetch, so the alarm can sleep through
    // the lines outside the DMA range. vicii_sprites_set_enable has to wake it if a sprite is
    // turned on meanwhile.
    if (s->visible_msk == 0 && s->dma_msk == 0) {
        const unsigned int line = r->current_line;
        const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
        if (line < static_cast<unsigned int>(vicii.first_dma_line)) {
            vicii.fetch_clk += (static_cast<CLOCK>(vicii.first_dma_line) - line) * cpl;
        } else if (line >= static_cast<unsigned int>(vicii.last_dma_line)) {
            vicii.fetch_clk += (static_cast<CLOCK>(vicii.screen_height) - line +
                                static_cast<CLOCK>(vicii.first_dma_line)) *
                               cpl;
        } else {
            vicii.fetch_clk += cpl;
        }
        alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
        return 1;
    }

    vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
    vicii.fetch_clk = line_start() + static_cast<CLOCK>(vicii.sprite_fetch_cycle);
    // When the alarm ran late the sprite check may be due already. Returning 0 lets the loop in
    // vicii_on_raster_fetch handle it at once, in order, instead of through the alarm.
    if (vicii_clk() >= vicii.fetch_clk && offset != 0) {
        *taken = made_bad_line && delay == 0 ? 43 : 0;
        return 0;
    }
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    return 1;
}

// Moves each sprite's data pointer on by one line and works out the DMA mask that results, in
// new_dma_msk; dma_msk itself is left alone. It has to run once per line, or sprites would be
// stretched or squashed.
void sprite_dma_check()
{
    raster_sprite_status *s = sprites();
    if (s->visible_msk == 0 && s->dma_msk == 0) {
        return;
    }
    uint8_t new_mask = s->dma_msk;
    const int line_low = static_cast<int>(vicii.raster.current_line & 0xFF);
    auto start = [&](raster_sprite &sp, uint8_t bit) {
        new_mask |= bit;
        // An expanded sprite starts with an increment of 0, so its first row is fetched on two
        // lines; from then on the flag flips each line and the pointer moves every second one.
        sp.exp_flag = !sp.y_expanded;
        sp.dma_flag = 1;
        sp.memptr = 0;
        sp.memptr_inc = sp.exp_flag ? 3 : 0;
    };
    for (int n = 0; n < 8; n++) {
        raster_sprite &sp = s->sprites[n];
        const uint8_t bit = static_cast<uint8_t>(1 << n);
        const bool starts = (s->visible_msk & bit) && sp.y == line_low;
        if (starts && !sp.dma_flag) {
            start(sp, bit);
            continue;
        }
        if (!sp.dma_flag) {
            continue;
        }
        sp.memptr = (sp.memptr + sp.memptr_inc) & 0x3F;
        if (sp.y_expanded) {
            sp.exp_flag = !sp.exp_flag;
        }
        sp.memptr_inc = sp.exp_flag ? 3 : 0;
        // Rows are 3 bytes, so 63 is reached after 21 steps and DMA ends. A Y match while DMA is
        // running has no effect, except on this very line, where the sprite starts over at once.
        if (sp.memptr == 63) {
            sp.dma_flag = 0;
            new_mask &= static_cast<uint8_t>(~bit);
            if (starts) {
                start(sp, bit);
            }
        }
    }
    s->new_dma_msk = new_mask;
}

int check_sprite_dma_event(CLOCK offset)
{
    raster_sprite_status *s = sprites();
    // What the sprite events fetched since the last check becomes the data to draw, and the other
    // buffer is free for the fetches to come.
    std::swap(s->sprite_data, s->new_sprite_data);
    // Set beforehand because sprite_dma_check returns early when no sprite is active.
    s->new_dma_msk = s->dma_msk;
    sprite_dma_check();
    if (s->dma_msk != 0 || s->new_dma_msk != 0) {
        vicii_sprites_clear_line_buffer();
    }

    vicii.sprite_fetch_clk = line_start() + static_cast<CLOCK>(vicii.sprite_fetch_cycle);
    // The mask is kept for the whole set of blocks, so a later enable or disable can't change the
    // block list while fetch_sprite_event is stepping through it.
    vicii.sprite_fetch_msk = s->new_dma_msk;
    const vicii_dma_record &first = sprite_dma_table[vicii.sprite_fetch_msk][0];
    if (first.cycle_offset < 0) {
        schedule_after_sprites();
    } else {
        vicii.fetch_idx = VICII_FETCH_SPRITE;
        vicii.sprite_fetch_idx = 0;
        vicii.fetch_clk = vicii.sprite_fetch_clk + static_cast<CLOCK>(first.cycle_offset);
    }

    if (vicii.store_pending.clk != vicii_no_clk) {
        // The store that made the chip catch up is still held back by vicii_store_ram_synced. If
        // it comes early enough it goes into memory now, so the next fetch reads the new byte.
        // Clearing the clock keeps it from being applied again.
        if (offset + vicii.store_pending.clk - 3 < vicii.fetch_clk) {
            vicii.ram_base_phi2[vicii.store_pending.address] = vicii.store_pending.value;
        }
        vicii.store_pending.clk = vicii_no_clk;
    }

    // The idle-byte stores logged so far become those of the previous line, and the count of 0
    // makes the other buffer start empty.
    std::swap(vicii.idle_writes, vicii.prev_idle_writes);
    vicii.prev_idle_writes_count = vicii.idle_writes_count;
    vicii.idle_writes_count = 0;

    if (vicii_clk() >= vicii.fetch_clk && offset != 0) {
        return 0;
    }
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    return 1;
}

// Where the 64 bytes of sprite pointer `pointer` come from. In Ultimax mode
// a pointer of $C0 or more reads the upper 4 KB of the cartridge's ROMH bank
// and the others RAM.
const uint8_t *sprite_source(int pointer)
{
    const int address = pointer * 64 + vicii.vbank_phi1;
    if (vicii_ultimax()) {
        if (pointer >= 0xC0) {
            // Pointer 0xC0 gives offset 0 and 0xFF gives 0xFC0, so the 64 bytes stay inside the 4
            // KB.
            return vicii.machine.romh_upper() + (pointer * 64 - 0x3000);
        }
        return vicii.ram_base_phi1 + (address & 0xFFFF);
    }
    if ((address & vicii.vaddr_chargen_mask_phi1) == vicii.vaddr_chargen_value_phi1) {
        // The low six bits pick one of 64 blocks of 64 bytes, which exactly covers the 4 KB ROM.
        return vicii.machine.chargen_rom + (pointer & 0x3F) * 64;
    }
    return vicii.ram_base_phi1 + (address & 0xFFFF);
}

// Fetches one block of sprites, takes its cycles and moves on to the next block, or past the last
// one to the next line's events.
int fetch_sprite_event(CLOCK offset, CLOCK delay, CLOCK *taken)
{
    raster_sprite_status *s = sprites();
    const vicii_dma_record &rec = sprite_dma_table[vicii.sprite_fetch_msk][vicii.sprite_fetch_idx];
    for (int n = rec.first; n <= rec.last; n++) {
        // A disabled sprite between two active ones costs its bus cycles, which rec.cycles
        // includes, but nothing is read for it.
        if (!(vicii.sprite_fetch_msk & (1 << n))) {
            continue;
        }
        // The pointers are the last 8 bytes of the 1 KB screen matrix and are read at fetch time,
        // so a changed pointer counts from the next block that holds its sprite.
        const uint8_t *src = sprite_source(vicii.screen_base[0x3F8 + n]);
        const int m = s->sprites[n].memptr;
        // Three bytes with the leftmost pixels in bits 23-16; the offsets wrap within the sprite's
        // 64 bytes.
        const uint32_t data = static_cast<uint32_t>(src[m]) << 16 |
                              static_cast<uint32_t>(src[(m + 1) & 0x3F]) << 8 | src[(m + 2) & 0x3F];
        s->new_sprite_data[n] = data;
    }
    vicii.machine.take_dma_cycles(vicii.fetch_clk, static_cast<CLOCK>(rec.cycles) - delay, delay);
    *taken = offset == 0 ? static_cast<CLOCK>(rec.cycles) : 0;

    vicii.sprite_fetch_idx++;
    const vicii_dma_record &next = sprite_dma_table[vicii.sprite_fetch_msk][vicii.sprite_fetch_idx];
    if (next.cycle_offset < 0) {
        schedule_after_sprites();
    } else {
        vicii.fetch_clk = vicii.sprite_fetch_clk + static_cast<CLOCK>(next.cycle_offset);
    }

    // The stolen cycles may have carried the clock past this line's draw. It has to run now,
    // because the next check would swap the sprite buffers that the line still needs.
    if (vicii_clk() >= vicii.draw_clk) {
        vicii_on_raster_draw(vicii_clk() - vicii.draw_clk);
    }
    if (vicii_clk() >= vicii.fetch_clk && offset != 0) {
        return 0;
    }
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    return 1;
}

}  // namespace

// The records run up to one with a negative cycle_offset, which the caller has to stop at. They
// belong to a constant table and stay valid.
const vicii_dma_record *vicii_sprite_dma_records(int mask)
{
    return sprite_dma_table[mask & 0xFF].data();
}

// Handles the due event and all that have become due behind it, until a handler has set the alarm
// and returns 1. The offset is how late the alarm runs; at 0 no instruction has passed over the
// event and no write window is needed.
int vicii_on_raster_fetch(CLOCK offset)
{
    // The instruction that has just run may end with write cycles, during
    // which the CPU cannot give up the bus.
    bool has_window = false;
    CLOCK window_start = 0;
    CLOCK window_end = 0;
    if (offset != 0) {
        const int opcode = static_cast<int>(*vicii.machine.last_opcode_info & 0xFF);
        // BRK pushes three bytes and then reads its vector for two cycles, so its writes lie 5 to
        // 3 cycles back.
        if (opcode == 0x00) {
            has_window = true;
            window_start = vicii_clk() - 5;
            window_end = vicii_clk() - 3;
        } else if (opcode == 0x20) {
            has_window = true;
            window_start = vicii_clk() - 3;
            window_end = vicii_clk() - 2;
        } else if (vicii.machine.opcode_write_cycles[opcode] > 0) {
            has_window = true;
            window_start =
                vicii_clk() - static_cast<CLOCK>(vicii.machine.opcode_write_cycles[opcode]);
            window_end = vicii_clk() - 1;
        }
    }
    while (true) {
        CLOCK delay = 0;
        // The steal starts just after the last write: for a fetch at 101 and a window of 100 to
        // 102 the delay is 2, so it begins at 103.
        if (has_window && vicii.fetch_clk >= window_start && vicii.fetch_clk <= window_end) {
            delay = window_end - vicii.fetch_clk + 1;
        }
        CLOCK taken = 0;
        int done = 0;
        switch (vicii.fetch_idx) {
        case VICII_FETCH_MATRIX:
            done = fetch_matrix_event(offset, delay, &taken);
            break;
        case VICII_CHECK_SPRITE_DMA:
            done = check_sprite_dma_event(offset);
            break;
        case VICII_FETCH_SPRITE:
            done = fetch_sprite_event(offset, delay, &taken);
            break;
        }
        if (done) {
            return 1;
        }
        // Stolen cycles have moved the CPU's clock on, so the writes of the same instruction move
        // by as much for the next event.
        window_start += taken;
        window_end += taken;
    }
}

// Fills count entries of the matrix and colour buffers from column start, the first num_ff of them
// with what the bus shows before the chip owns it. With start 6, count 34 and num_ff 3, columns 6
// to 8 get 0xFF and 9 to 39 come from memory.
void vicii_fetch_matrix(int start, int count, int num_ff)
{
    if (num_ff > 0) {
        const int n = std::min(num_ff, count);
        // The chip sees $FF while the CPU still drives the bus; the colour
        // nibble is whatever the CPU is fetching.
        const uint8_t color = vicii.ram_base_phi2[*vicii.machine.fetch_window_pc] & 0x0F;
        for (int i = 0; i < n; i++) {
            vicii.vbuf[start + i] = 0xFF;
            vicii.cbuf[start + i] = color;
        }
        if (num_ff >= count) {
            vicii.last_char = 0xFF;
        }
    }
    if (count > num_ff) {
        for (int c = start + num_ff; c < start + count && c < vicii_screen_textcols; c++) {
            // Matrix and colour RAM are both 1 KB, so one wrapped offset serves them both.
            const int offset = (vicii.mem_counter + c) & 0x3FF;
            vicii.vbuf[c] = vicii.screen_base[offset];
            vicii.cbuf[c] = vicii.machine.color_ram[offset] & 0x0F;
        }
        vicii.last_char = vicii.vbuf[39];
    }
    // Once the last column is covered, the colour of the scroll gap follows the last character in
    // the two modes where the background depends on it. It applies from the next line.
    if (start + count >= vicii_screen_textcols &&
        (vicii.background_color_source == 2 || vicii.background_color_source == 4)) {
        const int color = vicii.background_color_source == 2
                              ? (vicii.last_char & 0x0F)
                              : vicii.regs[0x21 + (vicii.last_char >> 6)];
        raster_add_int_change(&vicii.raster, raster_list::next_line, 0,
                              &vicii.raster.scroll_gap_color, color);
    }
}

// Compares the bad line condition before and after a change. The raster's scroll_y must still hold
// the old scroll and allow_bad_lines already the new state, with the old one passed in.
void vicii_check_bad_line_change(int value, int cycle, int line, int old_allow_bad_lines)
{
    raster *r = &vicii.raster;
    const bool was_bad = old_allow_bad_lines && (line & 7) == r->scroll_y;
    const bool now_bad = vicii.allow_bad_lines && (value & 7) == (line & 7);
    if (was_bad == now_bad) {
        return;
    }
    if (now_bad) {
        vicii_late_bad_line(cycle);
        return;
    }
    // Up to cycle 10 the matrix event of cycle 11 hasn't run, so the bad line can still be called
    // off; later its cycles are already spent.
    if (cycle <= 10) {
        vicii.bad_line = 0;
    }
    // From cycle 1 on, the bad line has already brought the chip out of idle state. That stays so
    // even though the condition is gone.
    if (cycle > 0) {
        vicii_int_change_at_column(cycle - 15, &r->draw_idle_state, 0);
        vicii_int_change_at_pixel(raster_list::background, cycle * 8 - 104, &r->draw_idle_state, 0);
        vicii.idle_state = 0;
        vicii.idle_data_location = 0;
        if (cycle > 13 && !vicii.ycounter_reset_checked) {
            r->char_line = 0;
            vicii.ycounter_reset_checked = 1;
        }
    }
}

// Makes the present line a bad line from the given cycle on. In cycles 11 to 53 the matrix is read
// here for what is left of the line; otherwise just the state changes.
void vicii_late_bad_line(int cycle)
{
    raster *r = &vicii.raster;
    auto leave_idle = [r, cycle] {
        vicii_int_change_at_column(cycle - 15, &r->draw_idle_state, 0);
        vicii_int_change_at_pixel(raster_list::background, cycle * 8 - 104, &r->draw_idle_state, 0);
        vicii.idle_state = 0;
        vicii.idle_data_location = 0;
    };
    if (cycle >= 11 && cycle <= 53) {
        vicii.bad_line = 1;
        if (cycle <= 13) {
            r->char_line = 0;
        }
        vicii.ycounter_reset_checked = 1;
        // The steal always ends at cycle 54, so a write at cycle 20 costs 34 cycles. It moves the
        // clock, which is why the steps below use the cycle passed in.
        vicii.machine.take_dma_cycles(vicii_clk(), static_cast<CLOCK>(54 - cycle), 0);

        const int n = 54 - cycle;
        int start = 0;
        int num_ff = 3;
        int increment = 40;
        int count = n;
        if (cycle < 14) {
            count = 40;
            // Still before the first column: all 40 are read, and one entry is 0xFF for each cycle
            // after 11, so cycle 12 gives one.
            num_ff = cycle - 11;
        } else if (vicii.idle_state) {
            // From idle state the buffer fills from entry 0 and the counter moves by what was
            // read. At cycle 20 that is 34 entries, with buf_offset 6 to place them on screen.
            increment = n;
        } else {
            // In display state the columns already shown keep their data: at cycle 20 the new data
            // starts at column 6.
            start = std::min(cycle - 14, 39);
        }
        vicii.mem_counter = vicii.memptr;
        // Has to come before leave_idle, which clears the idle state tested here.
        if (vicii.idle_state && cycle > 14) {
            vicii.buf_offset = cycle - 14;
        }
        leave_idle();
        if (n > 0) {
            vicii_fetch_matrix(start, count, num_ff);
        }
        vicii.mem_counter_inc = increment;
        vicii.memory_fetch_done = 2;
        r->display_seen = 1;
    } else if (cycle <= 57) {
        vicii.bad_line = 1;
        if (vicii.idle_state) {
            // No matrix data was read in this line for an idle chip, so the counter must not
            // advance at its end.
            vicii.mem_counter_inc = 0;
        }
        leave_idle();
    } else {
        // Too late for this line; the flag leaves the change to display state to the end-of-line
        // handling.
        vicii.force_display_state = 1;
    }
}

void vicii_sprites_set_enable(int value)
{
    raster_sprite_status *s = sprites();
    const int cycle = vicii_raster_cycle(vicii_clk());
    const CLOCK start = line_start();
    // One cycle after the check a newly enabled sprite can still get its DMA, so the check is set
    // again for this very cycle.
    if (cycle == vicii.sprite_fetch_cycle + 1 && (value & ~s->visible_msk)) {
        vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
        vicii.fetch_clk = start + static_cast<CLOCK>(vicii.sprite_fetch_cycle + 1);
        alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    } else if (s->visible_msk == 0 && s->dma_msk == 0 && value != 0) {
        // The fetch alarm may be asleep until the next DMA line.
        const bool matrix_pending = vicii.fetch_idx == VICII_FETCH_MATRIX &&
                                    vicii_clk() < vicii.fetch_clk && cycle > 11 &&
                                    cycle <= vicii.sprite_fetch_cycle;
        if (matrix_pending || !in_dma_lines(vicii.raster.current_line)) {
            CLOCK t = start + static_cast<CLOCK>(vicii.sprite_fetch_cycle);
            // This line's check has passed, so the next line's is the first that can see the
            // sprite.
            if (cycle > vicii.sprite_fetch_cycle) {
                t += static_cast<CLOCK>(vicii.cycles_per_line);
            }
            // The event is only ever brought forward; an earlier one already planned leads to the
            // check by itself.
            if (t < vicii.fetch_clk) {
                vicii.fetch_clk = t;
                vicii.fetch_idx = VICII_CHECK_SPRITE_DMA;
                alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
            }
        }
    }
    // Changed after the tests above, which need the old mask to tell newly enabled sprites.
    s->visible_msk = static_cast<uint8_t>(value);
    vicii.regs[0x15] = value;
}

// Runs every fetch and draw up to the cycle of the store, then stores. Without this a late alarm
// would read a byte that was written after its own cycle.
void vicii_store_ram_synced(uint16_t address, uint8_t value)
{
    // The store happened one cycle before the present clock, or two during a read-modify-write.
    // The test below also keeps the subtraction from wrapping just after clock 0.
    const CLOCK lag = static_cast<CLOCK>(vicii_rmw_flag() + 1);
    if (vicii.initialized && vicii_clk() >= lag) {
        CLOCK write_clk = vicii_clk() - lag;
        bool ran;
        do {
            ran = false;
            if (write_clk >= vicii.fetch_clk) {
                // A fetch in the very cycle of the store sees the new byte.
                if (write_clk == vicii.fetch_clk) {
                    vicii.ram_base_phi2[address] = value;
                }
                if (vicii.fetch_idx == VICII_CHECK_SPRITE_DMA) {
                    // The check itself may plan a sprite fetch before the store's cycle or after
                    // it, so it gets the store along and decides whether the byte goes in first.
                    vicii.store_pending = {write_clk, address, value};
                }
                vicii_on_raster_fetch(vicii_clk() - vicii.fetch_clk);
                vicii.store_pending.clk = vicii_no_clk;
                // A fetch may have stolen cycles and so moved the store. Further events can fall
                // due that way, and the loop repeats until neither a fetch nor a draw is left.
                write_clk = vicii_clk() - lag;
                ran = true;
            }
            if (write_clk >= vicii.draw_clk) {
                vicii_on_raster_draw(0);
                ran = true;
            }
        } while (ran);
    }
    vicii.ram_base_phi2[address] = value;
}

void vicii_store_ram(uint16_t address, uint8_t value)
{
    // Without the chip (no set-up, or a failed one) the store goes straight
    // into the machine's RAM.
    if (vicii.ram_base_phi2 == nullptr) {
        if (vicii.machine.ram != nullptr) {
            vicii.machine.ram[address] = value;
        }
        return;
    }
    vicii_store_ram_synced(address, value);
}

void vicii_store_ram_ecm_idle_page(uint16_t address, uint8_t value)
{
    vicii_store_ram(address, value);
    // Idle location 2 is offset 0x39FF of the bank; a store to 0x79FF matches as well, as the mask
    // removes the bank. The new idle byte shows from the column of the store on, not for the whole
    // line.
    if (vicii.idle_data_location == 2 && (address & 0x3FFF) == 0x39FF) {
        vicii_int_change_at_column(vicii_raster_cycle(vicii_clk()) - 15, &vicii.idle_data, value);
    }
}

void vicii_store_ram_idle_page(uint16_t address, uint8_t value)
{
    vicii_store_ram(address, value);
    // The page holds other addresses too, and for those the plain store was enough.
    if ((address & 0x3FFF) != 0x3FFF || !vicii.initialized) {
        return;
    }
    if (vicii.idle_data_location == 1) {
        vicii_int_change_at_column(vicii_raster_cycle(vicii_clk()) - 15, &vicii.idle_data, value);
    }
    raster_sprite_status *s = sprites();
    // With sprites active the store is logged with its clock, so that its place in the line is
    // known later. A full log drops further entries, but the store to RAM is done in any case.
    if ((s->visible_msk != 0 || s->dma_msk != 0) &&
        vicii.idle_writes_count < vicii_idle_writes_max) {
        vicii.idle_writes[vicii.idle_writes_count++] = {vicii_clk(), value};
    }
}
