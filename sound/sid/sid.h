// The SID register glue: the register images of up to two chips, the read
// and store hooks chosen by engine and sound state, the table through which
// the sound core drives the synthesis engine, the SID keys and snapshots.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"

struct snapshot;

// Opaque per-chip state of a synthesis engine; each engine derives its own.
struct sid_engine_state {};

// The engine-independent exchange record of a chip; voices 0-2 per array.
struct sid_snapshot_state {
    uint8_t registers[32];
    uint8_t bus_value;
    uint32_t bus_value_ttl;
    uint32_t accumulator[3];
    uint32_t shift_register[3];
    uint16_t rate_counter[3];
    uint16_t rate_counter_period[3];
    uint16_t exponential_counter[3];
    uint16_t exponential_counter_period[3];
    uint8_t envelope_counter[3];
    uint8_t envelope_state[3];
    uint8_t hold_zero[3];
};

struct sid_engine {
    sid_engine_state *(*open)(uint8_t *registers);
    // Nonzero on success.
    int (*configure)(sid_engine_state *state, int sample_rate, int cycles_per_second);
    void (*close)(sid_engine_state *state);
    uint8_t (*read)(sid_engine_state *state, uint16_t address);
    void (*store)(sid_engine_state *state, uint16_t address, uint8_t value);
    void (*reset)(sid_engine_state *state, CLOCK clock);
    // Frames written. Cycle-based engines consume *cycles and leave the rest.
    int (*render)(sid_engine_state *state, int16_t *buffer, int frames, int stride, int *cycles);
    void (*rebase_clock)(sid_engine_state *state, CLOCK amount);
    std::string (*describe_state)(sid_engine_state *state);
    void (*export_state)(sid_engine_state *state, sid_snapshot_state *record);
    void (*import_state)(sid_engine_state *state, const sid_snapshot_state *record);
};

// I/O dispatch of $D400-$D7FF.
uint8_t sid_read_register(uint16_t address);
void sid_write_register(uint16_t address, uint8_t value);
// The second chip alone, for a window in $DE00-$DFFF.
uint8_t sid_read_stereo_register(uint16_t address);
void sid_write_stereo_register(uint16_t address, uint8_t value);
// 1 when the address lies in the second chip's window and it is enabled.
int sid_stereo_window_contains(uint16_t address);
void sid_reset_registers();

sid_engine_state *sid_open_engine(int chip);
int sid_engine_configure(sid_engine_state *state, int sample_rate, int cycles_per_second);
void sid_engine_close(sid_engine_state *state);
uint8_t sid_engine_read(sid_engine_state *state, unsigned int address);
void sid_engine_store(sid_engine_state *state, unsigned int address, unsigned int value);
void sid_engine_reset(sid_engine_state *state, CLOCK clock);
int sid_engine_render(sid_engine_state *state, int16_t *buffer, int frames, int stride,
                      int *cycles);
void sid_engine_rebase_clock(sid_engine_state *state, CLOCK amount);
std::string sid_engine_describe_state(sid_engine_state *state);
void sid_export_chip_state(int chip, sid_snapshot_state *record);
void sid_import_chip_state(int chip, const sid_snapshot_state *record);
int sid_engine_is_cycle_based();

int sid_chip_count();
uint8_t *sid_get_register_image(int chip);
void sid_enable_sound_hooks(int on);
void sid_set_machine_clock(int cycles_per_second);
// 0, or -1 when the hardware back end cannot be opened.
int sid_set_engine_hardware(int engine);

// Setter of "SidStereoAddressStart", registered with the machine's keys.
int sid_set_stereo_address_start(int address, int param);
extern int sid_stereo_address_start;
// "SidFilters" and "SidModel", which the engines configure from.
extern int sid_filters_enabled;
extern int sid_model;

int sid_register_resources();
int sid_register_options();
// Puts the glue back to its start-up state (tests and shutdown).
void sid_shutdown();

int sid_save_snapshot_modules(snapshot *s);
int sid_load_snapshot_modules(snapshot *s);
