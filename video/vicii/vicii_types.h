// The VIC-II chip record shared by the chip's modules (life cycle, registers,
// fetches, draw modes), and the helpers they use to place timed changes.
#pragma once

#include <cstdint>

#include "core/alarm.h"
#include "core/log.h"
#include "core/types.h"
#include "video/raster/raster.h"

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
    int initialized;
    struct raster raster;
    int regs[64];
    int irq_status;
    unsigned int raster_irq_line;
    uint8_t *ram_base_phi1;
    uint8_t *ram_base_phi2;
    uint16_t vaddr_mask_phi1;
    uint16_t vaddr_mask_phi2;
    uint16_t vaddr_offset_phi1;
    uint16_t vaddr_offset_phi2;
    uint16_t vaddr_chargen_mask_phi1;
    uint16_t vaddr_chargen_mask_phi2;
    uint16_t vaddr_chargen_value_phi1;
    uint16_t vaddr_chargen_value_phi2;
    uint8_t *chargen_ptr;
    uint8_t *bitmap_low_ptr;
    uint8_t *bitmap_high_ptr;
    uint8_t *screen_base;
    int buf_offset;
    uint8_t vbuf[vicii_screen_textcols];
    uint8_t cbuf[vicii_screen_textcols];
    int allow_bad_lines;
    uint8_t sprite_sprite_collisions;
    uint8_t sprite_background_collisions;
    int ext_background_color[3];
    int video_mode;
    int idle_state;
    int force_display_state;
    int memory_fetch_done;
    int memptr;
    int mem_counter;
    int mem_counter_inc;
    int bad_line;
    int ycounter_reset_checked;
    int force_black_overscan_background_color;
    int last_char;
    vicii_light_pen light_pen;
    int vbank_phi1;
    int vbank_phi2;
    int idle_data;
    int idle_data_location;
    log_channel log;
    alarm_t *raster_fetch_alarm;
    alarm_t *raster_draw_alarm;
    alarm_t *raster_irq_alarm;
    vicii_fetch_event fetch_idx;
    int sprite_fetch_idx;
    int sprite_fetch_msk;
    CLOCK fetch_clk;
    CLOCK draw_clk;
    CLOCK raster_irq_clk;
    CLOCK last_emulate_line_clk;
    CLOCK sprite_fetch_clk;
    int screen_height;
    int first_displayed_line;
    int last_displayed_line;
    int row25_start_line;
    int row25_stop_line;
    int row24_start_line;
    int row24_stop_line;
    int screen_borderwidth;
    int screen_borderheight;
    int cycles_per_line;
    int draw_cycle;
    int sprite_fetch_cycle;
    int sprite_wrap_x;
    int first_dma_line;
    int last_dma_line;
    int background_color_source;
    vicii_store_pending store_pending;
    int idle_writes_count;
    vicii_idle_write *idle_writes;
    int prev_idle_writes_count;
    vicii_idle_write *prev_idle_writes;
    int chip_kind;
    uint8_t last_read_d019;
    int int_num;
    int new_luminances;
    int check_ss_coll;
    int check_sb_coll;
};

extern vicii_state vicii;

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
