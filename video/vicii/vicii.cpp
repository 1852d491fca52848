/*
 * Runs the life cycle and line timing of the VIC-II, all on the one global vicii. Key registration
 * comes first, as it makes the canvas; vicii_setup then builds the raster, the alarms and the
 * memory pointers. From there the draw alarm steps from line to line, and vicii_catch_up runs due
 * fetches and draws when the chip has to be up to date. Changes of bank or memory base end in
 * vicii_recompute_memory_bases, which puts pointers in force at once or records them for a column
 * of the line.
 */
#include "video/vicii/vicii.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/clkguard.h"
#include "core/cmdline.h"
#include "core/interrupt.h"
#include "core/resources.h"
#include "core/vsync.h"
#include "video/canvas/canvas.h"
#include "video/color.h"
#include "video/raster/raster_resources.h"
#include "video/vicii/vicii_irq.h"
#include "video/vicii/vicii_sprites.h"
#include "video/vicii/vicii_types.h"

// Tear-down assigns a fresh value to this object in place, so the field addresses held by the key
// table stay good.
vicii_state vicii;

namespace {

// The context the chip's alarms were made in: destroying that context
// destroys them too.
alarm_context *alarms_context = nullptr;

// Pointers last put in force by the memory-base computation, so an unchanged
// pointer records no change.
uint8_t *in_force_chargen = nullptr;
uint8_t *in_force_bitmap_low = nullptr;
uint8_t *in_force_bitmap_high = nullptr;
// -1 stands for no bank yet, so the first computation after set-up records no change of the idle
// byte.
int last_idle_bank = -1;

const video_chip_cap vicii_cap = {
    .dsize_allowed = 1,
    .dsize_default = 0,
    .dsize_limit_width = 0,
    .dsize_limit_height = 0,
    .dscan_allowed = 1,
    .scale2x_allowed = 1,
    .internal_palette_allowed = 1,
    .pal_emulation_allowed = 1,
    .palette_name = "default",
    .single_mode = {1, 1, 1},
    .double_mode = {2, 2, 2},
};

constexpr float vicii_saturation = 48.0f;
constexpr float vicii_phase = -4.5f;

const video_color_entry old_luminance_colors[16] = {
    {0, -45.0f, 0, "Black"},
    {256, 157.5f, 0, "White"},
    {56, 112.5f, 1, "Red"},
    {191, 112.5f, -1, "Cyan"},
    {128, -135.0f, -1, "Purple"},
    {128, -135.0f, 1, "Green"},
    {56, 0.0f, 1, "Blue"},
    {191, 0.0f, -1, "Yellow"},
    {128, -45.0f, -1, "Orange"},
    {56, 157.5f, 1, "Brown"},
    {128, 112.5f, 1, "Light Red"},
    {56, 112.5f, 0, "Dark Grey"},
    {128, -135.0f, 0, "Medium Grey"},
    {191, -135.0f, 1, "Light Green"},
    {128, 0.0f, 1, "Light Blue"},
    {191, 0.0f, 0, "Light Grey"},
};

// Only the first column differs from the old table: nine levels instead of five, so that Red has
// 74 and Blue 56 where both had 56.
const video_color_entry new_luminance_colors[16] = {
    {0, -45.0f, 0, "Black"},
    {256, 157.5f, 0, "White"},
    {74, 112.5f, 1, "Red"},
    {163, 112.5f, -1, "Cyan"},
    {92, -135.0f, -1, "Purple"},
    {128, -135.0f, 1, "Green"},
    {56, 0.0f, 1, "Blue"},
    {199, 0.0f, -1, "Yellow"},
    {92, -45.0f, -1, "Orange"},
    {56, 157.5f, 1, "Brown"},
    {128, 112.5f, 1, "Light Red"},
    {74, 112.5f, 0, "Dark Grey"},
    {117, -135.0f, 0, "Medium Grey"},
    {199, -135.0f, 1, "Light Green"},
    {117, 0.0f, 1, "Light Blue"},
    {163, 0.0f, 0, "Light Grey"},
};

const video_color_definition new_luminance_definition = {16, new_luminance_colors, vicii_saturation,
                                                         vicii_phase};

int vicii_select_palette_definition(video_canvas *canvas)
{
    video_set_color_definition(canvas, vicii.new_luminances ? &new_luminance_definition
                                                            : &vicii_old_luminance_definition);
    return video_update_colors(canvas);
}

int vicii_set_new_luminances(int value, int)
{
    vicii.new_luminances = value;
    // Without a canvas only the choice is stored; init_raster applies it when the chip is set up.
    if (vicii.raster.canvas != nullptr) {
        return vicii_select_palette_definition(vicii.raster.canvas);
    }
    return 0;
}

int set_check_ss_coll(int value, int)
{
    vicii.check_ss_coll = value;
    return 0;
}

int set_check_sb_coll(int value, int)
{
    vicii.check_sb_coll = value;
    return 0;
}

const resource_declaration vicii_resources[] = {
    resource_int("VICIICheckSsColl", vicii_factory_check_collisions, &vicii.check_ss_coll,
                 set_check_ss_coll),
    resource_int("VICIICheckSbColl", vicii_factory_check_collisions, &vicii.check_sb_coll,
                 set_check_sb_coll),
    resource_int("VICIINewLuminances", vicii_factory_new_luminances, &vicii.new_luminances,
                 vicii_set_new_luminances),
    RESOURCE_END,
};

// The colour layer's factory values are 1000, 1000, 1000 and 880.
const cmdline_option vicii_options[] = {
    cmdline_set("-VICIIchecksb", "VICIICheckSbColl", 1,
                "Enable sprite-background collision registers"),
    cmdline_set("+VICIIchecksb", "VICIICheckSbColl", 0,
                "Disable sprite-background collision registers"),
    cmdline_set("-VICIIcheckss", "VICIICheckSsColl", 1, "Enable sprite-sprite collision registers"),
    cmdline_set("+VICIIcheckss", "VICIICheckSsColl", 0,
                "Disable sprite-sprite collision registers"),
    cmdline_set("-newluminance", "VICIINewLuminances", 1, "Use new luminances"),
    cmdline_set("+newluminance", "VICIINewLuminances", 0, "Use old luminances"),
    cmdline_set_arg("-saturation", "ColorSaturation", "<0-2000>",
                    "Set saturation of internal calculated palette [1000]"),
    cmdline_set_arg("-contrast", "ColorContrast", "<0-2000>",
                    "Set contrast of internal calculated palette [1000]"),
    cmdline_set_arg("-brightness", "ColorBrightness", "<0-2000>",
                    "Set brightness of internal calculated palette [1000]"),
    cmdline_set_arg("-gamma", "ColorGamma", "<0-2000>",
                    "Set gamma of internal calculated palette [880]"),
    CMDLINE_END,
};

void draw_alarm_handler(int offset, void *) { vicii_on_raster_draw(static_cast<CLOCK>(offset)); }

void fetch_alarm_handler(int offset, void *) { vicii_on_raster_fetch(static_cast<CLOCK>(offset)); }

void pullback_handler(CLOCK amount, void *) { vicii_clock_pullback(amount); }

// Uses the sizes set by vicii_read_video_standard, which must have run first. On PAL the visible
// area is 32 * 2 + 320 = 384 pixels wide and 287 - 16 + 1 = 272 lines high, and the last argument
// is 504 - 64 - 424 = 16.
void configure_geometry()
{
    raster *r = &vicii.raster;
    const unsigned int width = static_cast<unsigned int>(vicii.screen_borderwidth * 2 + 320);
    const unsigned int height =
        static_cast<unsigned int>(vicii.last_displayed_line - vicii.first_displayed_line + 1);
    raster_configure_geometry(
        r, width, height, vicii_screen_width, static_cast<unsigned int>(vicii.screen_height), 320,
        200, 40, 25, static_cast<unsigned int>(vicii.screen_borderwidth),
        static_cast<unsigned int>(vicii.row25_start_line), 0,
        static_cast<unsigned int>(vicii.first_displayed_line),
        static_cast<unsigned int>(vicii.last_displayed_line), vicii_extra_border_left,
        static_cast<unsigned int>(vicii.sprite_wrap_x - 64 - 424));
}

// Needs the canvas made at key registration. On -1 vicii_setup gives up before it sets
// initialized.
int init_raster()
{
    raster *r = &vicii.raster;
    if (raster_prepare(r, 9) < 0) {
        return -1;
    }
    video_set_color_canvas(r->canvas);
    raster_sprite_status_new(r, 8);
    raster_enable_sprite_cache(r);
    raster_modes_set_idle_mode(&r->modes, 8);
    raster_apply_video_cache(r);
    vicii_read_video_standard();
    configure_geometry();
    if (vicii_select_palette_definition(r->canvas) < 0) {
        log_print_error(vicii.log, "Cannot load palette.");
        return -1;
    }
    raster_set_title(r, "C64");
    if (raster_create_canvas(r) < 0) {
        return -1;
    }
    r->display_first_line = 51;
    r->display_last_line = 251;
    r->display_first_x = 32;
    r->display_last_x = 352;
    return 0;
}

// The matrix fetch as at power-on: display state, counters at 0, an empty
// row. What the chip fetches in each cycle (the byte the CPU sees on an
// open bus and writes under the processor port) follows from it.
void reset_fetch_state()
{
    vicii.allow_bad_lines = 0;
    vicii.idle_state = vicii.force_display_state = vicii.memory_fetch_done = 0;
    vicii.memptr = vicii.mem_counter = vicii.mem_counter_inc = 0;
    vicii.bad_line = vicii.ycounter_reset_checked = 0;
    std::memset(vicii.vbuf, 0, sizeof vicii.vbuf);
    std::memset(vicii.cbuf, 0, sizeof vicii.cbuf);
}

void internal_reset()
{
    std::memset(vicii.regs, 0, sizeof vicii.regs);
    vicii.irq_status = 0;
    vicii.raster_irq_line = 0;
    vicii.ram_base_phi1 = vicii.ram_base_phi2 = vicii.machine.ram;
    // Mask 0xFFFF and offset 0 leave the computed addresses as they are.
    vicii.vaddr_mask_phi1 = vicii.vaddr_mask_phi2 = 0xFFFF;
    vicii.vaddr_offset_phi1 = vicii.vaddr_offset_phi2 = 0;
    vicii.sprite_sprite_collisions = vicii.sprite_background_collisions = 0;
    vicii.fetch_idx = VICII_FETCH_MATRIX;
    reset_fetch_state();
    vicii.force_black_overscan_background_color = 0;
    vicii.light_pen = {};
    vicii.vbank_phi1 = vicii.vbank_phi2 = 0;
    vicii.idle_data = vicii.idle_data_location = 0;
    vicii_reset_state();
    vicii.raster.display_first_line = 55;
    vicii.raster.display_last_line = 247;
    vicii.raster.blank_enabled = 1;
}

}  // namespace

const video_color_definition vicii_old_luminance_definition = {16, old_luminance_colors,
                                                               vicii_saturation, vicii_phase};

int vicii_register_resources()
{
    if (raster_register_chip_resources("VICII", &vicii.raster, &vicii_cap) < 0) {
        return -1;
    }
    return resource_register_table(vicii_resources);
}

int vicii_register_options()
{
    if (raster_register_chip_options("VICII", &vicii_cap) < 0) {
        return -1;
    }
    return cmdline_register_table(vicii_options);
}

// Returns the chip's raster, or null if init_raster fails. The machine is copied first because the
// alarms, the RAM and the guard are all reached through vicii.machine.
raster *vicii_setup(int chip_kind, const vicii_machine &machine)
{
    vicii.machine = machine;
    vicii.chip_kind = chip_kind;
    vicii.log = log_open_channel("VIC-II");
    alarms_context = vicii.machine.alarms;
    vicii_setup_irq();
    vicii.raster_fetch_alarm =
        alarm_create(vicii.machine.alarms, "VicIIRasterFetch", fetch_alarm_handler, nullptr);
    vicii.raster_draw_alarm =
        alarm_create(vicii.machine.alarms, "VicIIRasterDraw", draw_alarm_handler, nullptr);
    if (init_raster() < 0) {
        return nullptr;
    }
    // Cleared so that pointers of an earlier run cannot pass for the ones now in force.
    in_force_chargen = in_force_bitmap_low = in_force_bitmap_high = nullptr;
    last_idle_bank = -1;
    internal_reset();
    vicii.video_mode = -1;
    vicii_update_video_mode(0);
    // Cycle 0 gives column -15, so the pointers are put in force directly and none is recorded as
    // a change within the line.
    vicii_recompute_memory_bases(0);
    vicii_draw_init();
    vicii_sprites_init();
    vicii.idle_writes = new vicii_idle_write[vicii_idle_writes_max];
    vicii.prev_idle_writes = new vicii_idle_write[vicii_idle_writes_max];
    vicii.idle_writes_count = vicii.prev_idle_writes_count = 0;
    vicii.buf_offset = 0;
    // Set only after the raster, pointers and buffers exist, since functions such as
    // vicii_set_vbank test it before they run the chip.
    vicii.initialized = 1;
    // A guard has no removal: a second set-up on the same guard must not add
    // the callback twice.
    if (vicii.machine.guard != nullptr) {
        bool present = false;
        for (const clock_guard_callback_node *n = vicii.machine.guard->callbacks; n != nullptr;
             n = n->next) {
            present = present || n->callback == pullback_handler;
        }
        if (!present) {
            clock_guard_add_callback(vicii.machine.guard, pullback_handler, nullptr);
        }
    }
    return &vicii.raster;
}

// Restarts the line timing from clock 0: on PAL the first draw alarm falls at clock 63, the end of
// the first line. The raster and both alarms must exist already.
void vicii_reset_state()
{
    raster *r = &vicii.raster;
    raster_reset(r);
    vicii.last_emulate_line_clk = 0;
    vicii.draw_clk = static_cast<CLOCK>(vicii.draw_cycle);
    alarm_set(vicii.raster_draw_alarm, vicii.draw_clk);
    vicii.fetch_clk = 11;
    alarm_set(vicii.raster_fetch_alarm, vicii.fetch_clk);
    vicii.fetch_idx = VICII_FETCH_MATRIX;
    vicii.sprite_fetch_idx = 0;
    vicii.sprite_fetch_msk = 0;
    vicii.sprite_fetch_clk = vicii_no_clk;
    vicii_irq_reset();
    vicii.regs[0x11] = vicii.regs[0x12] = vicii.regs[0x1A] = 0;
    r->display_first_line = 51;
    r->display_last_line = 251;
    vicii.force_display_state = 0;
    vicii.light_pen = {};
    vicii.store_pending.clk = vicii_no_clk;
}

void vicii_powerup_registers()
{
    if (!vicii.initialized) {
        return;
    }
    // Goes through vicii_write_register instead of clearing the array, so that a register's side
    // effects happen as well.
    for (uint16_t i = 0; i < 0x40; i++) {
        vicii_write_register(static_cast<uint16_t>(0xD000 + i), 0);
    }
    // Comes after the writes, so that the sprites end with their cleared values, x at 8 among
    // them, whatever the writes put there.
    raster_clear_sprite_status(vicii.raster.sprite_status);
    // Nothing of the run before the power cycle stays: a hard reset starts
    // every run alike, as the replay of an event recording needs.
    reset_fetch_state();
}

// Buffers, raster and alarms are released while vicii still holds their pointers, so the
// assignment of a fresh state has to stay near the end.
void vicii_teardown()
{
    delete[] vicii.idle_writes;
    delete[] vicii.prev_idle_writes;
    vicii.idle_writes = vicii.prev_idle_writes = nullptr;
    vicii_sprites_free_line_buffer();
    if (vicii.raster.sprite_status != nullptr) {
        raster_sprite_status_destroy(&vicii.raster);
        vicii.raster.sprite_status = nullptr;
    }
    // The canvas exists from the key registration on, set up or not.
    if (vicii.raster.canvas != nullptr) {
        // The colour keys must not recompute a freed canvas's palette.
        video_set_color_canvas(nullptr);
        raster_destroy(&vicii.raster);
    }
    // Null means that no set-up has made alarms since the last tear-down, so there are none to
    // destroy.
    if (alarms_context != nullptr) {
        alarm_destroy(vicii.raster_fetch_alarm);
        alarm_destroy(vicii.raster_draw_alarm);
    }
    vicii_teardown_irq();
    alarms_context = nullptr;
    vicii.raster_fetch_alarm = vicii.raster_draw_alarm = nullptr;
    log_close_channel(vicii.log);
    const vicii_machine machine = vicii.machine;
    vicii = vicii_state{};
    vicii.machine = machine;
}

bool vicii_is_ready() { return vicii.initialized != 0; }

// Also marks the clocks as not pending, a value vicii_clock_pullback leaves alone.
// vicii_reset_state sets the fetch and draw alarms again.
void vicii_cancel_alarms()
{
    alarm_unset(vicii.raster_fetch_alarm);
    alarm_unset(vicii.raster_draw_alarm);
    if (vicii.raster_irq_alarm != nullptr) {
        alarm_unset(vicii.raster_irq_alarm);
    }
    vicii.fetch_clk = vicii.draw_clk = vicii.raster_irq_clk = vicii_no_clk;
}

video_canvas *vicii_query_canvas() { return vicii.raster.canvas; }

void vicii_fill_screenshot(screenshot_record *record)
{
    raster_fill_screenshot(&vicii.raster, record);
}

void vicii_describe_draw_buffer(raster_draw_buffer_info *out)
{
    raster_describe_draw_buffer(&vicii.raster, out);
}

// Sets the timing for the machine's video standard: -2 is NTSC, -3 old NTSC, and any other value
// or a null pointer gives PAL.
void vicii_read_video_standard()
{
    const int standard =
        vicii.machine.video_standard != nullptr ? *vicii.machine.video_standard : -1;
    struct timing {
        int height, first, last, borderheight, cycles, fetch, wrap;
    };
    // The last number is 8 pixels for each cycle of the line: 63 * 8 = 504, 65 * 8 = 520 and 64 *
    // 8 = 512.
    static constexpr timing pal = {312, 16, 287, 51, 63, 54, 504};
    static constexpr timing ntsc = {263, 32, 258, 27, 65, 55, 520};
    static constexpr timing ntsc_old = {262, 32, 258, 27, 64, 54, 512};
    const timing &t = standard == -2 ? ntsc : standard == -3 ? ntsc_old : pal;
    vicii.screen_height = t.height;
    vicii.first_displayed_line = t.first;
    vicii.last_displayed_line = t.last;
    vicii.screen_borderheight = t.borderheight;
    vicii.cycles_per_line = t.cycles;
    vicii.draw_cycle = t.cycles;
    vicii.sprite_fetch_cycle = t.fetch;
    vicii.sprite_wrap_x = t.wrap;
    // 25 rows take 200 lines, 51 to 251. 24 rows take 192, 55 to 247, which is four fewer at each
    // edge.
    vicii.row25_start_line = 51;
    vicii.row25_stop_line = 251;
    vicii.row24_start_line = 55;
    vicii.row24_stop_line = 247;
    vicii.screen_borderwidth = 32;
    vicii.first_dma_line = 48;
    vicii.last_dma_line = 247;
    vicii_sprites_resize_line_buffer();
}

int vicii_apply_video_standard()
{
    vicii_read_video_standard();
    if (!vicii.initialized) {
        return 0;
    }
    configure_geometry();
    raster_rebuild_canvases();
    return 0;
}

// Draws the current line, then does the end-of-line work: row counters, collision interrupts, idle
// byte and the next alarm. The lateness passed in is not used, because the next clock is derived
// from the line clock.
void vicii_on_raster_draw(CLOCK)
{
    raster *r = &vicii.raster;
    const unsigned int line = r->current_line;
    // Decided before raster_draw_line, since the counters below belong to the line just drawn,
    // while the later tests read current_line again.
    const bool in_visible = line >= static_cast<unsigned int>(vicii.first_displayed_line) &&
                            line <= static_cast<unsigned int>(vicii.last_displayed_line);

    const uint8_t sprite_sprite_before = vicii.sprite_sprite_collisions;
    const uint8_t sprite_background_before = vicii.sprite_background_collisions;

    r->foreground_shift = 0;
    vicii_sprites_reset_line();
    raster_draw_line(r);

    if (r->current_line == 0) {
        raster_skip_frame(r, vsync_do_frame(r->canvas, r->skip_frame));
        vicii.memptr = 0;
        vicii.mem_counter = 0;
        vicii.light_pen.triggered = 0;
        r->display_seen = 0;
    }

    if (in_visible) {
        if (!vicii.idle_state) {
            // The counter stands still while idle and wraps within 1024 matrix cells: 1000 + 40
            // becomes 16.
            vicii.mem_counter = (vicii.mem_counter + vicii.mem_counter_inc) & 0x3FF;
        }
        vicii.mem_counter_inc = 40;
        // The eighth line ends the row: the chip goes idle and memptr keeps the place where the
        // next row starts. If the line was a bad line, the next test takes the idle state back and
        // moves char_line from 7 to 0, so the order of the two matters.
        if (r->char_line == 7) {
            vicii.idle_state = 1;
            vicii.memptr = vicii.mem_counter;
        }
        if (!vicii.idle_state || vicii.bad_line) {
            r->char_line = (r->char_line + 1) & 7;
            vicii.idle_state = 0;
        }
        // A forced display state holds for one line end and is then dropped.
        if (vicii.force_display_state) {
            vicii.idle_state = 0;
            vicii.force_display_state = 0;
        }
        r->draw_idle_state = vicii.idle_state;
        vicii.bad_line = 0;
    }

    vicii.ycounter_reset_checked = 0;
    vicii.memory_fetch_done = 0;
    vicii.buf_offset = 0;

    if (r->current_line == static_cast<unsigned int>(vicii.first_dma_line)) {
        vicii.allow_bad_lines = !r->blank_enabled;
    }

    // Only the first collision after the register was read interrupts.
    if (vicii.check_ss_coll && sprite_sprite_before == 0 && vicii.sprite_sprite_collisions != 0) {
        vicii_irq_sscoll_set();
    }
    if (vicii.check_sb_coll && sprite_background_before == 0 &&
        vicii.sprite_background_collisions != 0) {
        vicii_irq_sbcoll_set();
    }

    // While idle the chip shows a byte from the top of its bank: 0x39FF with bit 6 of register
    // 0x11 set, otherwise 0x3FFF. idle_data_location remembers which, so that a bank switch can
    // read the same place in the new bank.
    if (vicii.idle_state) {
        const uint8_t *bank = vicii.ram_base_phi2 + vicii.vbank_phi2;
        if (vicii.regs[0x11] & 0x40) {
            vicii.idle_data_location = 2;
            vicii.idle_data = bank[0x39FF];
        } else {
            vicii.idle_data_location = 1;
            vicii.idle_data = bank[0x3FFF];
        }
    } else {
        vicii.idle_data_location = 0;
    }

    // Counted from the line clock, not from the present one, so a late call does not shift the
    // lines after it. On PAL the draws fall at 63, 126, 189 and so on.
    vicii.last_emulate_line_clk += static_cast<CLOCK>(vicii.cycles_per_line);
    vicii.draw_clk = vicii.last_emulate_line_clk + static_cast<CLOCK>(vicii.draw_cycle);
    alarm_set(vicii.raster_draw_alarm, vicii.draw_clk);
}

// Runs the fetches and draws that are due. The loops repeat because one handler can make the other
// due, and each handler has to move its own clock on or they would not end.
void vicii_catch_up(int write_cycles)
{
    if (write_cycles == 0) {
        bool ran;
        do {
            ran = false;
            if (vicii_clk() >= vicii.fetch_clk) {
                vicii_on_raster_fetch(0);
                ran = true;
            }
            if (vicii_clk() >= vicii.draw_clk) {
                vicii_on_raster_draw(0);
                ran = true;
            }
        } while (ran);
        return;
    }
    // The instruction still has its write cycles to do: the chip must not
    // run past them.
    const CLOCK w = std::min(static_cast<CLOCK>(write_cycles), vicii_clk());
    vicii_clk() -= w;
    bool ran;
    do {
        ran = false;
        // With clock 100 and one write cycle the chip is run as at 99. A fetch due at 99 waits, as
        // this test is strict, but a draw due at 99 is done.
        if (vicii_clk() > vicii.fetch_clk) {
            vicii_on_raster_fetch(0);
            ran = true;
        }
        if (vicii_clk() >= vicii.draw_clk) {
            vicii_on_raster_draw(vicii_clk() - vicii.draw_clk);
            ran = true;
        }
    } while (ran);
    // Added back rather than restored from a copy, so that a change the handlers make to the clock
    // is kept.
    vicii_clk() += w;
}

int vicii_catch_up_if_ready(int write_cycles)
{
    if (vicii.initialized) {
        vicii_catch_up(write_cycles);
    }
    return 0;
}

void vicii_get_line_cycle(unsigned int *line, int *cycle)
{
    *line = vicii_raster_line(vicii_clk());
    *cycle = vicii_raster_cycle(vicii_clk());
}

// Keeps the stored clocks in step when the guard takes amount off the CPU clock. vicii_no_clk is a
// marker, not a time, and must stay exact to be recognised.
void vicii_clock_pullback(CLOCK amount)
{
    auto pull = [amount](CLOCK &clk) {
        if (clk != vicii_no_clk) {
            clk -= amount;
        }
    };
    pull(vicii.raster_irq_clk);
    pull(vicii.last_emulate_line_clk);
    pull(vicii.fetch_clk);
    pull(vicii.draw_clk);
    pull(vicii.sprite_fetch_clk);
}

void vicii_set_vbank(int bank)
{
    if (vicii.initialized) {
        // Lines that end before the write still belong to the old bank, so the chip catches up
        // before the base changes.
        vicii_catch_up(vicii_rmw_flag() + 1);
        // The catch-up stopped short of the write cycles; a line that ends within them is drawn
        // here, still from the old bank.
        if (vicii_clk() >= vicii.draw_clk) {
            vicii_on_raster_draw(vicii_clk() - vicii.draw_clk);
        }
    }
    // Only two bits count: bank 3 gives 0xC000, and 4 is bank 0 again.
    vicii.vbank_phi1 = vicii.vbank_phi2 = (bank & 3) * 16384;
    if (vicii.initialized) {
        vicii_recompute_memory_bases(vicii_raster_cycle(vicii_clk()));
    }
}

// An address lies in the character ROM when address & mask equals value: with mask 0x7000 and
// value 0x1000, 0x1800 is inside and 0x2000 is not.
void vicii_set_char_rom_window(uint16_t mask, uint16_t value)
{
    vicii.vaddr_chargen_mask_phi1 = vicii.vaddr_chargen_mask_phi2 = mask;
    vicii.vaddr_chargen_value_phi1 = vicii.vaddr_chargen_value_phi2 = value;
    if (vicii.initialized) {
        vicii_recompute_memory_bases(vicii_raster_cycle(vicii_clk()));
    }
}

void vicii_recompute_memory_bases_now()
{
    if (vicii.initialized) {
        vicii_recompute_memory_bases(vicii_raster_cycle(vicii_clk()));
    }
}

// Derives the screen, character and bitmap pointers from register 0x18, the bank and the address
// mapping. In bank 0, with 0x14 in the register and no remapping, the screen address is 0x10 * 64
// = 0x400 and the character address 4 * 1024 = 0x1000. The screen base changes at once, while the
// other three pointers can change at a column within the line.
void vicii_recompute_memory_bases(int cycle)
{
    const int d018 = vicii.regs[0x18];

    uint16_t screen_addr = static_cast<uint16_t>(vicii.vbank_phi2 + (d018 & 0xF0) * 64);
    screen_addr =
        static_cast<uint16_t>((screen_addr & vicii.vaddr_mask_phi2) | vicii.vaddr_offset_phi2);
    if ((screen_addr & vicii.vaddr_chargen_mask_phi2) == vicii.vaddr_chargen_value_phi2) {
        vicii.screen_base = vicii.machine.chargen_rom + (screen_addr & 0x800);
    } else {
        vicii.screen_base = vicii.ram_base_phi2 + screen_addr;
    }

    uint16_t char_addr = static_cast<uint16_t>((d018 & 0x0E) * 1024 + vicii.vbank_phi1);
    char_addr =
        static_cast<uint16_t>((char_addr & vicii.vaddr_mask_phi1) | vicii.vaddr_offset_phi1);
    // The bitmap fills 8 KB, so only bit 3 of the register picks its half of the bank. Its two 4
    // KB parts have separate pointers because ROM can take the place of the upper one alone.
    uint8_t *bitmap_low = vicii.ram_base_phi1 + (char_addr & 0xE000);
    uint8_t *bitmap_high = bitmap_low + 0x1000;
    uint8_t *chargen = vicii.ram_base_phi1 + char_addr;
    if (vicii_ultimax()) {
        // An Ultimax cartridge answers the upper 4 KB of the bank with the
        // upper 4 KB of its ROMH bank; the character ROM is not seen.
        uint8_t *romh_upper = vicii.machine.romh_upper();
        if ((char_addr & 0x3FFF) > 0x2FFF) {
            chargen = romh_upper + (char_addr & 0xFFF);
        }
        if (char_addr & 0x2000) {
            bitmap_high = romh_upper;
        }
    } else {
        // The character ROM answers inside its window.
        if ((char_addr & vicii.vaddr_chargen_mask_phi1) == vicii.vaddr_chargen_value_phi1) {
            chargen = vicii.machine.chargen_rom + (char_addr & 0x800);
        }
        // Tests the address of the bitmap's upper 4 KB, not char_addr, which can lie elsewhere in
        // the same 8 KB.
        if ((((char_addr & 0xE000) | 0x1000) & vicii.vaddr_chargen_mask_phi1) ==
            vicii.vaddr_chargen_value_phi1) {
            bitmap_high = vicii.machine.chargen_rom;
        }
    }

    // Cycle 15 is column 0, so a change in cycle 25 takes effect at column 10.
    const int column = cycle - 15;
    // A bank switch in idle state also changes the idle byte, which is read from the same place in
    // the new bank.
    if (last_idle_bank != vicii.vbank_phi2) {
        if (last_idle_bank >= 0 && vicii.idle_state && vicii.idle_data_location != 0) {
            const uint8_t *bank = vicii.ram_base_phi2 + vicii.vbank_phi2;
            const int value = vicii.idle_data_location == 2 ? bank[0x39FF] : bank[0x3FFF];
            vicii_int_change_at_column(column, &vicii.idle_data, value);
        }
        last_idle_bank = vicii.vbank_phi2;
    }

    // Up to column 0 the new pointers can hold for the whole line, so they are set directly.
    if (column <= 0) {
        vicii.chargen_ptr = in_force_chargen = chargen;
        vicii.bitmap_low_ptr = in_force_bitmap_low = bitmap_low;
        vicii.bitmap_high_ptr = in_force_bitmap_high = bitmap_high;
        return;
    }
    auto update = [column](uint8_t **variable, uint8_t *&in_force, uint8_t *value) {
        // Compared with the pointer last handed over, not with *variable, which may not yet show a
        // change recorded earlier in the line.
        if (value != in_force) {
            vicii_ptr_change_at_column(column, variable, value);
            in_force = value;
        }
    };
    update(&vicii.chargen_ptr, in_force_chargen, chargen);
    update(&vicii.bitmap_low_ptr, in_force_bitmap_low, bitmap_low);
    update(&vicii.bitmap_high_ptr, in_force_bitmap_high, bitmap_high);
}
