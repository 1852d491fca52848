/*
 * Saves the video chip's state to a snapshot module and restores it, with a plain struct between
 * the chip and the stream. Saving copies the chip into the struct and streams it out; loading
 * streams into a fresh struct, checks it and only then writes the chip. The same two field
 * functions serve both directions, so the order of their calls is the module's layout. Loading
 * needs the machine clock already at the saved raster position, because alarms, sprite fetch and
 * drawing times are rebuilt from the current clock.
 */
#include "video/vicii/vicii_snapshot.h"

#include <array>
#include <cstdint>

#include "core/interrupt.h"
#include "core/snapshot.h"
#include "video/vicii/vicii_draw.h"
#include "video/vicii/vicii_fetch.h"
#include "video/vicii/vicii_irq.h"
#include "video/vicii/vicii_sprites.h"
#include "video/vicii/vicii_types.h"

namespace {

constexpr const char *module_name = "VIC-II";
constexpr int module_major = 1;
// Minor 0 modules lack the second phase's RAM base and bank, which tail_fields() fills in; a minor
// above this one is refused on load.
constexpr int module_minor = 1;

struct sprite_fields {
    uint8_t memptr;
    uint8_t memptr_inc;
    uint8_t exp_flag;
};

// Everything the module holds, read in full before any of it is applied.
struct module_fields {
    uint8_t allow_bad_lines;
    uint8_t bad_line;
    uint8_t blank;
    std::array<uint8_t, vicii_screen_textcols> cbuf;
    std::array<uint8_t, 0x400> color_ram;
    uint8_t idle_state;
    uint8_t light_pen_triggered;
    uint8_t light_pen_x;
    uint8_t light_pen_y;
    std::array<uint8_t, vicii_screen_textcols> vbuf;
    uint8_t new_dma_msk;
    // Distance from the start of machine RAM, since a pointer would mean nothing in another run.
    // fields_in_range() accepts only 0.
    uint32_t ram_base_phi1_offset;
    // The cycle and line are never applied; loading only compares them with the current raster
    // position.
    uint8_t cycle;
    uint16_t line;
    std::array<uint8_t, 64> regs;
    uint8_t sprite_background_collisions;
    uint8_t dma_msk;
    uint8_t sprite_sprite_collisions;
    uint16_t vbank_phi1;
    uint16_t mem_counter;
    uint8_t mem_counter_inc;
    uint16_t memptr;
    uint8_t irq_status;
    std::array<sprite_fields, 8> sprites;
    // Cycles from the moment of saving to the next fetch, so it holds whatever the clock reads on
    // load. Saved at clock 5000 with the fetch due at 5012 it is 12; loaded at 9000 the alarm is
    // set for 9012.
    uint32_t fetch_offset;
    uint8_t fetch_idx;
    uint32_t ram_base_phi2_offset;
    uint16_t vbank_phi2;
};

// Fields 1-14: up to the raster position, which must match before the rest
// is worth reading.
void head_fields(snapshot_io &io, module_fields &f)
{
    // The chain's order and widths are the stored layout: moving or resizing one entry shifts
    // everything behind it and makes existing snapshots unreadable.
    io.byte(f.allow_bad_lines)
        .byte(f.bad_line)
        .byte(f.blank)
        .bytes(f.cbuf.data(), f.cbuf.size())
        .bytes(f.color_ram.data(), f.color_ram.size())
        .byte(f.idle_state)
        .byte(f.light_pen_triggered)
        .byte(f.light_pen_x)
        .byte(f.light_pen_y)
        .bytes(f.vbuf.data(), f.vbuf.size())
        .byte(f.new_dma_msk)
        .dword(f.ram_base_phi1_offset)
        .byte(f.cycle)
        .word(f.line);
}

// The rest; the second phase's RAM base and bank only from version 1.1 on,
// the first phase's standing in for them before.
void tail_fields(snapshot_io &io, module_fields &f)
{
    io.bytes(f.regs.data(), f.regs.size())
        .byte(f.sprite_background_collisions)
        .byte(f.dma_msk)
        .byte(f.sprite_sprite_collisions)
        .word(f.vbank_phi1)
        .word(f.mem_counter)
        .byte(f.mem_counter_inc)
        .word(f.memptr)
        .byte(f.irq_status);
    // The three bytes are interleaved sprite by sprite, 24 bytes in all, not stored as three
    // arrays.
    for (sprite_fields &sp : f.sprites) {
        io.byte(sp.memptr).byte(sp.memptr_inc).byte(sp.exp_flag);
    }
    io.dword(f.fetch_offset).byte(f.fetch_idx);
    // Writing stores both fields unconditionally; when reading, the stored minor version decides
    // whether they are there.
    if (io.writing() || io.minor() > 0) {
        io.dword(f.ram_base_phi2_offset).word(f.vbank_phi2);
    } else {
        f.ram_base_phi2_offset = f.ram_base_phi1_offset;
        f.vbank_phi2 = f.vbank_phi1;
    }
}

// The chip's state as the module holds it.
module_fields fields_of_chip()
{
    const raster *r = &vicii.raster;
    const raster_sprite_status *ss = r->sprite_status;
    const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
    module_fields f{};
    f.allow_bad_lines = static_cast<uint8_t>(vicii.allow_bad_lines);
    f.bad_line = static_cast<uint8_t>(vicii.bad_line);
    f.blank = static_cast<uint8_t>(r->blank);
    std::copy(vicii.cbuf, vicii.cbuf + vicii_screen_textcols, f.cbuf.begin());
    vicii.machine.color_ram_to_snapshot(f.color_ram.data());
    f.idle_state = static_cast<uint8_t>(vicii.idle_state);
    f.light_pen_triggered = static_cast<uint8_t>(vicii.light_pen.triggered);
    f.light_pen_x = static_cast<uint8_t>(vicii.light_pen.x);
    f.light_pen_y = static_cast<uint8_t>(vicii.light_pen.y);
    std::copy(vicii.vbuf, vicii.vbuf + vicii_screen_textcols, f.vbuf.begin());
    f.new_dma_msk = ss->new_dma_msk;
    f.ram_base_phi1_offset = static_cast<uint32_t>(vicii.ram_base_phi1 - vicii.machine.ram);
    // Loading compares this with vicii_raster_cycle(), so the two must count cycles alike. With 63
    // cycles a line, clock 1000 gives 1000 - 15 * 63 = 55.
    f.cycle = static_cast<uint8_t>(vicii_clk() % cpl);
    f.line = static_cast<uint16_t>(vicii_raster_line(vicii_clk()));
    for (int i = 0; i < 64; i++) {
        f.regs[static_cast<size_t>(i)] = static_cast<uint8_t>(vicii.regs[i]);
    }
    f.sprite_background_collisions = vicii.sprite_background_collisions;
    f.dma_msk = ss->dma_msk;
    f.sprite_sprite_collisions = vicii.sprite_sprite_collisions;
    f.vbank_phi1 = static_cast<uint16_t>(vicii.vbank_phi1);
    f.mem_counter = static_cast<uint16_t>(vicii.mem_counter);
    f.mem_counter_inc = static_cast<uint8_t>(vicii.mem_counter_inc);
    f.memptr = static_cast<uint16_t>(vicii.memptr);
    f.irq_status = static_cast<uint8_t>(vicii.irq_status);
    for (size_t n = 0; n < 8; n++) {
        const raster_sprite &sp = ss->sprites[n];
        f.sprites[n] = {static_cast<uint8_t>(sp.memptr), static_cast<uint8_t>(sp.memptr_inc),
                        static_cast<uint8_t>(sp.exp_flag)};
    }
    f.fetch_offset = static_cast<uint32_t>(vicii.fetch_clk - vicii_clk());
    f.fetch_idx = static_cast<uint8_t>(vicii.fetch_idx);
    f.ram_base_phi2_offset = static_cast<uint32_t>(vicii.ram_base_phi2 - vicii.machine.ram);
    f.vbank_phi2 = static_cast<uint16_t>(vicii.vbank_phi2);
    return f;
}

// Of the 16-bit values only 0, 16384, 32768 and 49152 pass, the starts of the four 16K banks.
bool is_bank(uint16_t vbank) { return vbank % 16384 == 0; }

// Values used as offsets into RAM or as table indexes: anything else would
// make the chip read outside its memory.
bool fields_in_range(const module_fields &f)
{
    // The second phase's checks hold for version 1.0 modules too, as tail_fields() has copied the
    // first phase's values there. The bound on fetch_idx comes before apply() casts it to the
    // enum, and the counters are limited to 10 bits.
    if (f.ram_base_phi1_offset != 0 || f.ram_base_phi2_offset != 0 || !is_bank(f.vbank_phi1) ||
        !is_bank(f.vbank_phi2) || f.fetch_idx > VICII_FETCH_SPRITE || f.mem_counter > 1023 ||
        f.memptr > 1023) {
        return false;
    }
    for (const sprite_fields &sp : f.sprites) {
        // The sprite counter has 6 bits. Its increment is not refused here; apply() masks it
        // instead.
        if (sp.memptr > 63) {
            return false;
        }
    }
    return true;
}

// Expects fields that passed fields_in_range() and a clock at the saved position. The registers go
// in early because much of the later state is derived from them rather than stored.
void apply(const module_fields &f)
{
    raster *r = &vicii.raster;
    raster_sprite_status *ss = r->sprite_status;
    const CLOCK cpl = static_cast<CLOCK>(vicii.cycles_per_line);
    const int cycle = vicii_raster_cycle(vicii_clk());

    vicii.allow_bad_lines = f.allow_bad_lines;
    vicii.bad_line = f.bad_line;
    r->blank = f.blank;
    std::copy(f.cbuf.begin(), f.cbuf.end(), vicii.cbuf);
    vicii.machine.color_ram_from_snapshot(f.color_ram.data());
    vicii.idle_state = f.idle_state;
    vicii.light_pen.triggered = f.light_pen_triggered;
    vicii.light_pen.x = f.light_pen_x;
    vicii.light_pen.y = f.light_pen_y;
    std::copy(f.vbuf.begin(), f.vbuf.end(), vicii.vbuf);
    ss->new_dma_msk = f.new_dma_msk;
    for (int i = 0; i < 64; i++) {
        vicii.regs[i] = f.regs[static_cast<size_t>(i)];
    }
    vicii.sprite_background_collisions = f.sprite_background_collisions;
    ss->dma_msk = f.dma_msk;
    vicii.sprite_sprite_collisions = f.sprite_sprite_collisions;
    vicii.mem_counter = f.mem_counter;
    vicii.mem_counter_inc = f.mem_counter_inc;
    vicii.memptr = f.memptr;
    vicii.irq_status = f.irq_status;

    // The compare alarm as if the registers had been written now.
    vicii.raster_irq_clk = vicii_no_clk;
    vicii_irq_set_raster_line(static_cast<unsigned int>(vicii.regs[0x12]) |
                              ((static_cast<unsigned int>(vicii.regs[0x11]) & 0x80) << 1));

    vicii.ram_base_phi1 = vicii.machine.ram + f.ram_base_phi1_offset;
    vicii.ram_base_phi2 = vicii.machine.ram + f.ram_base_phi2_offset;
    vicii.vbank_phi1 = f.vbank_phi1;
    vicii.vbank_phi2 = f.vbank_phi2;
    // Has to follow the bases and banks of both phases, which it works from.
    vicii_recompute_memory_bases(cycle);

    for (int n = 0; n < 8; n++) {
        raster_sprite &sp = ss->sprites[n];
        sp.x_shift = sp.x_shift_sum = 0;
        // Bit n of register $10 is the ninth position bit: $20 with that bit set gives $120, 288.
        // The beam value lies left of every position, so vicii_sprites_set_x_position() moves the
        // sprite at once and not just from the next line on.
        vicii_sprites_set_x_position(n, vicii.regs[n * 2] | (((vicii.regs[0x10] >> n) & 1) << 8),
                                     -65535);
        sp.y = vicii.regs[n * 2 + 1];
        sp.x_expanded = (vicii.regs[0x1D] >> n) & 1;
        sp.y_expanded = (vicii.regs[0x17] >> n) & 1;
        sp.multicolor = (vicii.regs[0x1C] >> n) & 1;
        sp.in_background = (vicii.regs[0x1B] >> n) & 1;
        sp.color = vicii.regs[0x27 + n] & 0x0F;
        sp.dma_flag = (f.new_dma_msk >> n) & 1;
        sp.memptr = f.sprites[static_cast<size_t>(n)].memptr;
        sp.memptr_inc = f.sprites[static_cast<size_t>(n)].memptr_inc & 0x3F;
        sp.exp_flag = f.sprites[static_cast<size_t>(n)].exp_flag;
    }

    // The clock at cycle 0 of the current line, from which the sprite fetch and draw times below
    // are counted.
    const CLOCK line_start = vicii_clk() - static_cast<CLOCK>(cycle);
    vicii.sprite_fetch_msk = f.new_dma_msk;
    // The fetch one line back. With 63 cycles a line, a line start of 10000 and a fetch cycle of
    // 54 this is 9991.
    vicii.sprite_fetch_clk = line_start + static_cast<CLOCK>(vicii.sprite_fetch_cycle) - cpl;
    int idx = 0;
    // Counts the leading records that fall no later than the end of the line their fetch began on;
    // a negative offset ends the table. With a fetch cycle of 54 and 63 cycles a line, offsets up
    // to 9 count and 10 stops the loop.
    for (const vicii_dma_record *rec = vicii_sprite_dma_records(f.new_dma_msk);
         rec->cycle_offset >= 0 &&
         vicii.sprite_fetch_cycle + rec->cycle_offset <= vicii.cycles_per_line;
         rec++) {
        idx++;
    }
    vicii.sprite_fetch_idx = idx;

    r->scroll_x = vicii.regs[0x16] & 7;
    r->scroll_y = vicii.regs[0x11] & 7;
    r->current_line = vicii_raster_line(vicii_clk());
    ss->visible_msk = static_cast<uint8_t>(vicii.regs[0x15]);
    r->border_color = vicii.regs[0x20] & 0x0F;
    r->background_color = vicii.regs[0x21] & 0x0F;
    for (int i = 0; i < 3; i++) {
        vicii.ext_background_color[i] = vicii.regs[0x22 + i] & 0x0F;
    }
    ss->mc_sprite_color_1 = vicii.regs[0x25] & 0x0F;
    ss->mc_sprite_color_2 = vicii.regs[0x26] & 0x0F;
    // The register bit enables the display, so the flag is its inverse.
    r->blank_enabled = (vicii.regs[0x11] & 0x10) ? 0 : 1;
    if (vicii.regs[0x11] & 0x08) {
        r->display_first_line = vicii.row25_start_line;
        r->display_last_line = vicii.row25_stop_line;
    } else {
        r->display_first_line = vicii.row24_start_line;
        r->display_last_line = vicii.row24_stop_line;
    }
    // The wide window spans 352 - 32 = 320 pixels, 40 columns of 8; the narrow one 343 - 39 = 304,
    // or 38 columns.
    if (vicii.regs[0x16] & 0x08) {
        r->display_first_x = 32;
        r->display_last_x = 352;
    } else {
        r->display_first_x = 39;
        r->display_last_x = 343;
    }
    vicii.memory_fetch_done = 0;
    // The mode, its idle and gap colours and the black-overscan flag follow
    // the restored registers.
    vicii.video_mode = -1;
    vicii_update_video_mode(cycle);

    vicii.draw_clk = line_start + static_cast<CLOCK>(vicii.draw_cycle);
    // One line before the coming draw. idle_byte_at_pointer_cycle() divides this clock by the line
    // length to learn which line is being drawn.
    vicii.last_emulate_line_clk = vicii.draw_clk - cpl;
    alarm_set(vicii.raster_draw_alarm, vicii.draw_clk);

    vicii.fetch_clk = vicii_clk() + f.fetch_offset;
    vicii.fetch_idx = static_cast<vicii_fetch_event>(f.fetch_idx);
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);

    // Bit 7 says the chip is asserting its interrupt; the status byte alone would not tell the CPU
    // side, so the request is raised there again.
    if (vicii.irq_status & 0x80) {
        interrupt_reload_irq(vicii.machine.int_status, vicii.int_num, 1);
    }
    raster_force_repaint(r);
}

}  // namespace

int vicii_save_snapshot_module(snapshot *s)
{
    module_fields f = fields_of_chip();
    auto io = snapshot_io::create(s, module_name, module_major, module_minor);
    head_fields(io, f);
    tail_fields(io, f);
    return io.close();
}

int vicii_load_snapshot_module(snapshot *s)
{
    auto io = snapshot_io::open(s, module_name);
    if (io.missing()) {
        return -1;
    }
    // Both numbers are compared before any field is read, as the layout of a newer module is
    // unknown here.
    if (io.major() > module_major || io.minor() > module_minor) {
        io.refuse_version(vicii.log, module_major, module_minor);
        return io.close();
    }
    module_fields f{};
    head_fields(io, f);
    // The position may only be compared once it has really been read; after a failed read the
    // mismatch message would be misleading.
    if (!io.ok()) {
        return io.close();
    }
    const int cycle = vicii_raster_cycle(vicii_clk());
    const unsigned int line = vicii_raster_line(vicii_clk());
    if (f.cycle != cycle) {
        log_print_error(vicii.log, "Not matching raster cycle (%d) in snapshot; should be %d.",
                        f.cycle, cycle);
        io.fail();
        return io.close();
    }
    if (f.line != line) {
        log_print_error(vicii.log,
                        "VIC-II: Not matching raster line (%d) in snapshot; should be %d.", f.line,
                        static_cast<int>(line));
        io.fail();
        return io.close();
    }
    tail_fields(io, f);
    if (!fields_in_range(f)) {
        io.fail();
    }
    // Closing comes before apply() so that a short read or a value out of range, both reported
    // here, leaves the chip untouched.
    if (io.close() < 0) {
        return -1;
    }
    apply(f);
    return 0;
}
