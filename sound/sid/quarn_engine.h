// The cycle-exact engine in the SID glue: one Quarn chip per SID, driven by
// main-clock cycles, with the SID keys mapped onto its model, filters and
// sampling, and its state exchanged through the engine-independent record.
// The operations take the glue's engine state; each is a slot of the table.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "sound/sid/sid.h"

// Constructs a chip and writes registers 0-24 from the image into it.
sid_engine_state *quarn_engine_open(uint8_t *registers);
// 1, or 0 when a key cannot be read or the chip refuses the sampling set-up
// (then a warning is logged and the chip keeps its previous sampling).
int quarn_engine_configure(sid_engine_state *state, int sample_rate, int cycles_per_second);
// NULL does nothing.
void quarn_engine_close(sid_engine_state *state);
uint8_t quarn_engine_read(sid_engine_state *state, uint16_t address);
void quarn_engine_store(sid_engine_state *state, uint16_t address, uint8_t value);
// The chip keeps no absolute clock: the clock is not used.
void quarn_engine_reset(sid_engine_state *state, CLOCK clock);
// Frames written, at most `frames`; *cycles keeps the cycles that did not fit.
int quarn_engine_render_samples(sid_engine_state *state, int16_t *buffer, int frames, int stride,
                                int *cycles);
void quarn_engine_export_state(sid_engine_state *state, sid_snapshot_state *record);
void quarn_engine_import_state(sid_engine_state *state, const sid_snapshot_state *record);

// The engine's operations for the SID glue ("SidEngine" 1).
extern const sid_engine quarn_engine_hooks;
