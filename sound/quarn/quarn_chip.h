// Quarn, the cycle-exact SID: three voices, the filter and the
// output stage, the register file with its bus value, and the conversion of
// the cycle-rate output into samples at a host rate by one of four methods,
// two of them a windowed-sinc FIR resampler fed from a ring of cycle samples.
// It knows nothing of the rest of the system. The per-cycle path is integer
// only and allocates nothing; floating point only designs the FIR table.
//
// A chip holds pointers into itself (the voices' sync links) and owns its
// ring and FIR table: construct it in place, never copy it, destroy it once.
#pragma once

#include <cstdint>

#include "sound/quarn/quarn_filter.h"
#include "sound/quarn/quarn_voice.h"

enum : int {
    QUARN_SAMPLE_FAST,
    QUARN_SAMPLE_INTERPOLATE,
    QUARN_SAMPLE_RESAMPLE_INTERPOLATE,
    QUARN_SAMPLE_RESAMPLE_FAST,
};

constexpr int QUARN_RING_SIZE = 16384;
constexpr int QUARN_BUS_VALUE_TTL = 0x2000;

// A paddle input: reads $FF.
struct quarn_pot {};
inline int quarn_pot_read(const quarn_pot *) { return 0xFF; }

struct quarn_chip {
    quarn_voice voices[3];
    quarn_filter filter;
    quarn_output_filter output_filter;
    quarn_pot pot_x, pot_y;
    int bus_value;
    int bus_value_ttl;
    double clock_frequency;
    int external_input;  // sample x 48
    int sampling_method;
    int cycles_per_sample;  // 16.16
    int sample_offset;      // 16.16
    int sample_index;       // write position in the ring
    int16_t sample_previous;
    int fir_n;             // odd
    int fir_resolution;    // phases, a power of two
    int16_t *sample_ring;  // 2 x QUARN_RING_SIZE: each cycle sample twice
    int16_t *fir_table;    // fir_resolution rows of fir_n
    // Taps per partial sum of a dot product: every block of a row has
    // absolute coefficients summing to at most 65535, so its int32 sum of
    // int16 products cannot overflow; the blocks add up in 64 bits.
    int fir_block;
};

// The chip's own state record, as the adapter exchanges it.
struct quarn_state {
    uint8_t registers[32];
    int bus_value;
    int bus_value_ttl;
    int accumulator[3];
    int noise[3];
    int rate_counter[3];
    int rate_period[3];
    int exponential_counter[3];
    int exponential_period[3];
    int envelope_level[3];
    int envelope_phase[3];
    uint8_t hold_zero[3];
};

// The record's initial values: all 0 but, per voice, rate period 9,
// exponential period 1, phase release, hold-at-zero 1, noise 0x7FFFF8.
void quarn_state_init(quarn_state *state);

// What a set-up of a resampling method would build; ok is false where the
// set-up fails for the clock, rate and passband (the scale is not checked).
struct quarn_fir_design {
    bool ok;
    double passband;     // Hz, after the default for a negative one
    double attenuation;  // dB
    int order;
    int n;
    int resolution;
};
quarn_fir_design quarn_design_fir(double clock, int method, double rate, double passband);

void quarn_chip_construct(quarn_chip *chip);
void quarn_chip_destroy(quarn_chip *chip);
void quarn_chip_select_model(quarn_chip *chip, int is_8580);
void quarn_chip_reset(quarn_chip *chip);
void quarn_chip_feed_external_input(quarn_chip *chip, int sample);
// The output filter's output / 11, clamped to int16; the variant with a bit
// count n gives output / (734220 / 2^n) clamped to n signed bits.
int16_t quarn_chip_sample_output(const quarn_chip *chip);
int quarn_chip_sample_output_bits(const quarn_chip *chip, int bits);
int quarn_chip_read_register(const quarn_chip *chip, int address);
void quarn_chip_write_register(quarn_chip *chip, int address, int value);
void quarn_chip_use_filter(quarn_chip *chip, int enabled);
void quarn_chip_use_output_filter(quarn_chip *chip, int enabled);
// False, changing nothing, for a rate below 1, a cycles per sample outside
// 1 to 2^31 - 1 (16.16), an unknown method, and for methods 2 and 3 a ring
// that would overfill, a passband above 0.9 x rate / 2, a scale outside
// 0.9-1.0 or a FIR table that cannot be allocated.
bool quarn_chip_configure_sampling(quarn_chip *chip, double clock, int method, double rate,
                                   double passband, double scale);
void quarn_chip_step_cycle(quarn_chip *chip);
void quarn_chip_run_cycles(quarn_chip *chip, int n);
// Samples written to buffer (every stride-th int16), at most max_samples;
// *cycles is consumed, or keeps what was left when the maximum came first.
int quarn_chip_render_samples(quarn_chip *chip, int *cycles, int16_t *buffer, int max_samples,
                              int stride);
quarn_state quarn_chip_export_state(const quarn_chip *chip);
// The record may come from a snapshot file: accumulators are kept to 24
// bits, noise registers to 23, rate counters to 15, levels to 8, a phase
// outside 0-2 is read as release, a rate period outside 1-0x7FFF keeps the
// one the register writes gave, an exponential period outside 1-255 becomes
// 1 and an exponential counter not below it 0, and the bus value's time to
// live is kept to 0-0x2000.
void quarn_chip_import_state(quarn_chip *chip, const quarn_state *state);
