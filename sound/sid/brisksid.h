// The fast SID engine: one sample at a time, with table waveforms, straight
// envelope segments and a floating-point filter per voice.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"
#include "sound/sid/sid.h"

struct brisksid_state;

// The engine's outside world, filled in by the machine at set-up: the CPU
// clock (the bus value a read gives fades on it) and the key values the
// engine configures from.
struct brisksid_machine {
    const CLOCK *clk;
    const int *filters;  // "SidFilters"
    const int *model;    // "SidModel": 0 6581, 1 8580, 2 8580 with digi boost
};
void brisksid_set_machine(const brisksid_machine &machine);

brisksid_state *brisksid_open(uint8_t *registers);
// 1, or 0 before the machine handed its record over.
int brisksid_configure(brisksid_state *state, int sample_rate, int cycles_per_second);
uint8_t brisksid_read(brisksid_state *state, uint16_t reg);
void brisksid_store(brisksid_state *state, uint16_t reg, uint8_t value);
void brisksid_reset(brisksid_state *state, CLOCK clock);
void brisksid_rebase_clock(brisksid_state *state, CLOCK amount);
int brisksid_render_samples(brisksid_state *state, int16_t *buffer, int count, int stride);
std::string brisksid_describe_state(brisksid_state *state);

// The engine's operations for the SID glue.
extern const sid_engine brisksid_hooks;

// The combined waveforms, 8 output bits per accumulator step.
enum class brisksid_combined : int {
    triangle_saw,
    pulse_triangle_8580,
    pulse_triangle_6581,
    pulse_saw_8580,
    pulse_triangle_saw_8580
};
// Entry i of a table: 4096 entries, the 6581 pulse-with-triangle table 512.
uint8_t brisksid_combined_entry(brisksid_combined table, int i);
int brisksid_combined_size(brisksid_combined table);
