// The VIC-II video chip: set-up and life cycle, registers, catch-up, video
// bank and memory bases, and what the memory map calls of it.
#pragma once

#include <cstdint>

#include "core/types.h"

struct alarm_context;
struct clock_guard;
struct interrupt_status;
struct raster;
struct video_canvas;
struct screenshot_record;
struct raster_draw_buffer_info;
struct video_color_definition;

// The chip's outside world, filled in by the machine at set-up: the CPU it
// shares the bus with, the memories it reads, and what of the machine's
// settings it follows. The chip names no CPU or memory of its own.
struct vicii_machine {
    CLOCK *clk;                        // the CPU's clock; a bus steal moves it on
    const int *rmw_flag;               // 1 during the store of a read-modify-write
    const uint32_t *last_opcode_info;  // bits 0-7: the opcode that has just run
    const int *opcode_write_cycles;    // per opcode, its bus write cycles at its end
    const uint16_t *fetch_window_pc;   // where the CPU fetches from ($FF fetches' colour)
    // The chip takes n bus cycles from the CPU, starting at start + offset.
    void (*take_dma_cycles)(CLOCK start, CLOCK n, CLOCK offset);
    uint8_t *ram;        // 64 KB
    uint8_t *color_ram;  // 1 KB, a colour in the low nibble
    // The colour RAM's 1024 bytes to and from the chip's snapshot module.
    void (*color_ram_to_snapshot)(uint8_t *buffer);
    void (*color_ram_from_snapshot)(const uint8_t *buffer);
    uint8_t *chargen_rom;          // 4 KB, seen in the character ROM window
    alarm_context *alarms;         // the chip's alarms run in the CPU's context
    interrupt_status *int_status;  // where the chip's IRQ line goes
    clock_guard *guard;            // the clock's guard, or NULL
    const int *video_standard;     // -2 NTSC, -3 old NTSC, anything else PAL
    // An Ultimax cartridge: while *ultimax_phi1 is nonzero the upper 4 KB of
    // every bank are the 4 KB romh_upper gives (its current ROMH bank's
    // upper half). NULL: no cartridge port.
    const int *ultimax_phi1;
    uint8_t *(*romh_upper)();
};

// Keys and options of the chip (and its per-chip video keys).
// The colours of the first chip revisions (old luminances): also what the
// renderer's tests and benchmark draw with.
extern const video_color_definition vicii_old_luminance_definition;

int vicii_register_resources();
int vicii_register_options();

// Creates the chip (kind 0 is the only one the machine makes) in the given
// outside world, which it keeps beyond a teardown; returns its raster, or
// nullptr on failure.
raster *vicii_setup(int chip_kind, const vicii_machine &machine);
// Machine reset: alarms back at the first line, $D011/$D012/$D01A cleared.
void vicii_reset_state();
// Machine power-up: stores 0 into every register through the store path
// and puts the matrix fetch in its power-on state.
void vicii_powerup_registers();
// Before the alarm context the chip was set up in goes.
void vicii_teardown();
// Set up and not torn down: the memory map may route RAM stores through it.
bool vicii_is_ready();
// Unsets the three alarms (before a snapshot is read).
void vicii_cancel_alarms();

video_canvas *vicii_query_canvas();
void vicii_fill_screenshot(screenshot_record *record);
void vicii_describe_draw_buffer(raster_draw_buffer_info *out);

// Reads the machine's video standard and sets the line timing.
void vicii_read_video_standard();
// The machine's timing-change hook: new timing and canvas geometry.
int vicii_apply_video_standard();

// Registers $D000-$D03F, mirrored every 64 bytes through $D3FF.
void vicii_write_register(uint16_t address, uint8_t value);
uint8_t vicii_read_register(uint16_t address);
// No side effects and no catch-up (monitor, screen queries).
uint8_t vicii_inspect_register(uint16_t address);
// Open-bus read: the byte the chip fetched in the first half of the cycle.
uint8_t vicii_get_phi1_byte(uint16_t address);

// Runs the fetch and draw alarms that are due; the CPU still has
// write_cycles writes of its instruction to do.
void vicii_catch_up(int write_cycles);
int vicii_catch_up_if_ready(int write_cycles);

// The clock guard moved the clocks back by amount.
void vicii_clock_pullback(CLOCK amount);
void vicii_recompute_memory_bases_now();

// Raster position of the main clock: line of the frame and cycle of the line.
void vicii_get_line_cycle(unsigned int *line, int *cycle);

// RAM stores in the current video bank: the chip catches up first, so a
// store in the very cycle of a chip fetch is seen by it.
void vicii_store_ram(uint16_t address, uint8_t value);
void vicii_store_ram_idle_page(uint16_t address, uint8_t value);
void vicii_store_ram_ecm_idle_page(uint16_t address, uint8_t value);
// The byte on the bus in the first clock phase of the current cycle.
uint8_t vicii_compute_phi1_byte();
// The bank select of CIA2's port A.
void vicii_set_vbank(int bank);
// The light-pen input went active at clk.
void vicii_latch_light_pen(CLOCK clk);
// The chip sees the character ROM where (address & mask) == value.
void vicii_set_char_rom_window(uint16_t mask, uint16_t value);
