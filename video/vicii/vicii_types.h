// The VIC-II chip record shared by the chip's modules (life cycle, registers,
// fetches, draw modes), and the helpers they use to place timed changes.
#pragma once

#include <cstdint>

#include "core/alarm.h"
#include "core/log.h"
#include "core/types.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii.h"

constexpr CLOCK vicii_no_clk = ~CLOCK{0};

enum vicii_fetch_event : int {
    VICII_FETCH_MATRIX = 0,
    VICII_CHECK_SPRITE_DMA = 1,
    VICII_FETCH_SPRITE = 2
};

constexpr int vicii_screen_textcols = 40;
constexpr int vicii_screen_width = 384;
constexpr int vicii_extra_border_left = 104;
// One entry per cycle of the longest (65-cycle) line: a DMA source may store
// once per cycle, so no store of a line can be dropped.
constexpr int vicii_idle_writes_max = 65;

// Factory values of the chip's keys.
constexpr int vicii_factory_new_luminances = 1;
constexpr int vicii_factory_check_collisions = 1;

struct vicii_light_pen {
    int triggered;
    int x;
    int y;
};

struct vicii_store_pending {
    CLOCK clk;  // vicii_no_clk: none
    uint16_t address;
    uint8_t value;
};

struct vicii_idle_write {
    CLOCK clk;
    uint8_t value;
};

struct vicii_state {
    // Life cycle and the outside world.
    int initialized;  // vicii_setup has finished
    int chip_kind;
    vicii_machine machine;  // kept beyond a teardown: RAM stores still land
    log_channel log;

    // Registers.
    int regs[64];                  // $D000-$D03F as last written
    int irq_status;                // $D019: bits 0-3 the sources, bit 7 the line
    uint8_t last_read_d019;        // what a read-modify-write of $D019 writes back
    unsigned int raster_irq_line;  // the compare line: $D012 and bit 7 of $D011
    CLOCK raster_irq_clk;          // the next compare match, vicii_no_clk: none
    alarm_t *raster_irq_alarm;
    int int_num;  // the IRQ line's interrupt source

    // Raster counters and bad lines.
    int allow_bad_lines;  // the display was on in the first DMA line
    int bad_line;
    int idle_state;
    int force_display_state;     // a late bad line leaves idle state at the line's end
    int ycounter_reset_checked;  // RC was reset on this line
    int memptr;                  // VCBASE
    int mem_counter;             // VC
    int mem_counter_inc;         // added to VC at the end of the line
    int memory_fetch_done;       // 0 not yet, 1 VC loaded, 2 the matrix fetched

    // Memory fetch: both clock phases have their RAM base, bank, address
    // mask and offset, and character ROM window.
    uint8_t *ram_base_phi1;
    uint8_t *ram_base_phi2;
    int vbank_phi1;
    int vbank_phi2;
    uint16_t vaddr_mask_phi1;
    uint16_t vaddr_mask_phi2;
    uint16_t vaddr_offset_phi1;
    uint16_t vaddr_offset_phi2;
    uint16_t vaddr_chargen_mask_phi1;
    uint16_t vaddr_chargen_mask_phi2;
    uint16_t vaddr_chargen_value_phi1;
    uint16_t vaddr_chargen_value_phi2;
    uint8_t *screen_base;     // the video matrix
    uint8_t *chargen_ptr;     // character generator, in force for the draw
    uint8_t *bitmap_low_ptr;  // the two 4 KB halves of a bitmap
    uint8_t *bitmap_high_ptr;
    uint8_t vbuf[vicii_screen_textcols];  // the row fetched: screen codes
    uint8_t cbuf[vicii_screen_textcols];  // and colours
    int buf_offset;                       // columns a late bad line fetched short
    int last_char;                        // the last code fetched (the gap colour's source)
    int idle_data;                        // what idle state shows
    int idle_data_location;               // 0 none, 1 bank + $3FFF, 2 bank + $39FF
    alarm_t *raster_fetch_alarm;
    vicii_fetch_event fetch_idx;  // the fetch alarm's next event
    CLOCK fetch_clk;
    vicii_store_pending store_pending;  // a store in the cycle of a sprite DMA check
    vicii_idle_write *idle_writes;      // stores to the idle byte, this line
    int idle_writes_count;
    vicii_idle_write *prev_idle_writes;  // and the line before
    int prev_idle_writes_count;

    // Sprites (their records are in raster.sprite_status).
    uint8_t sprite_sprite_collisions;      // $D01E
    uint8_t sprite_background_collisions;  // $D01F
    int sprite_fetch_msk;                  // sprites in DMA this line
    int sprite_fetch_idx;                  // the next record of the DMA table
    CLOCK sprite_fetch_clk;                // the line's first sprite fetch cycle

    // Light pen.
    vicii_light_pen light_pen;

    // Drawing: the raster engine, the mode and colours in force.
    struct raster raster;
    alarm_t *raster_draw_alarm;
    CLOCK draw_clk;
    CLOCK last_emulate_line_clk;  // start of the line drawn last
    int video_mode;
    int ext_background_color[3];
    int force_black_overscan_background_color;
    int background_color_source;  // what the scroll gap shows: 0, 2 the colour, 4 the ECM colour

    // Geometry and timing of the video standard.
    int screen_height;  // lines per frame
    int cycles_per_line;
    int draw_cycle;  // where a line is drawn
    int sprite_fetch_cycle;
    int sprite_wrap_x;  // X positions per line
    int first_displayed_line;
    int last_displayed_line;
    int row25_start_line;
    int row25_stop_line;
    int row24_start_line;
    int row24_stop_line;
    int screen_borderwidth;
    int screen_borderheight;
    int first_dma_line;
    int last_dma_line;

    // Settings: the chip's keys, at their factory values until the keys
    // are registered.
    int new_luminances = vicii_factory_new_luminances;
    int check_ss_coll = vicii_factory_check_collisions;  // sprite-sprite collisions registered
    int check_sb_coll = vicii_factory_check_collisions;  // sprite-background ones
};

extern vicii_state vicii;

// The CPU's clock, and whether it is in the store of a read-modify-write.
inline CLOCK &vicii_clk() { return *vicii.machine.clk; }
inline int vicii_rmw_flag() { return *vicii.machine.rmw_flag; }
// An Ultimax cartridge holds the chip's first-phase fetches.
inline bool vicii_ultimax()
{
    return vicii.machine.ultimax_phi1 != nullptr && *vicii.machine.ultimax_phi1 != 0;
}

int vicii_on_raster_fetch(CLOCK offset);
void vicii_on_raster_draw(CLOCK offset);
void vicii_recompute_memory_bases(int cycle);
void vicii_check_bad_line_change(int value, int cycle, int line, int old_allow_bad_lines);
void vicii_late_bad_line(int cycle);
void vicii_sprites_set_enable(int value);
void vicii_store_ram_synced(uint16_t address, uint8_t value);
void vicii_fetch_matrix(int start, int count, int num_ff);
void vicii_draw_init();
void vicii_update_video_mode(int cycle);

// Position of the beam in the current line.
inline int vicii_raster_cycle(CLOCK clk)
{
    return static_cast<int>(clk % static_cast<CLOCK>(vicii.cycles_per_line));
}
inline unsigned int vicii_raster_line(CLOCK clk)
{
    return static_cast<unsigned int>((clk / static_cast<CLOCK>(vicii.cycles_per_line)) %
                                     static_cast<CLOCK>(vicii.screen_height));
}

// A change at pixel position pos of the named list: at once when the beam is
// before the line's first pixel, for the next line when past its last.
inline void vicii_int_change_at_pixel(raster_list list, int pos, int *variable, int value)
{
    if (pos <= 0) {
        *variable = value;
    } else if (pos >= vicii_screen_width) {
        raster_add_int_change(&vicii.raster, raster_list::next_line, 0, variable, value);
    } else {
        raster_add_int_change(&vicii.raster, list, pos, variable, value);
    }
}

// The same at a character column of the foreground list.
inline void vicii_int_change_at_column(int column, int *variable, int value)
{
    if (column <= 0) {
        *variable = value;
    } else if (column >= vicii_screen_textcols) {
        raster_add_int_change(&vicii.raster, raster_list::next_line, 0, variable, value);
    } else {
        raster_add_int_change(&vicii.raster, raster_list::foreground, column, variable, value);
    }
}

inline void vicii_ptr_change_at_column(int column, uint8_t **variable, uint8_t *value)
{
    void **slot = reinterpret_cast<void **>(variable);
    if (column <= 0) {
        *variable = value;
    } else if (column >= vicii_screen_textcols) {
        raster_add_ptr_change(&vicii.raster, raster_list::next_line, 0, slot, value);
    } else {
        raster_add_ptr_change(&vicii.raster, raster_list::foreground, column, slot, value);
    }
}
