/*
 * Emulates a three-voice SID and turns its cycle-by-cycle output into samples at a chosen rate.
 * Register writes go to the voices and filters; clocking then runs envelopes, oscillators, hard
 * sync, filter and output filter in that order. quarn_chip_render_samples spends a cycle budget
 * with one of four methods, which share a 16.16 sample position that carries over between calls.
 * The resampling methods also keep a ring of recent output and a coefficient table, both built by
 * quarn_chip_configure_sampling. Construct the chip before any other use, and destroy it to free
 * those buffers.
 */
#include "sound/quarn/quarn_chip.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double PI = 3.14159265358979323846;
// Sample positions are 16.16 fixed point, and filter coefficients are scaled by 2 to the power 15.
constexpr int FIXP_SHIFT = 16;
constexpr int FIXP_MASK = 0xFFFF;
constexpr int FIR_SHIFT = 15;
constexpr int FIR_N_LIMIT = 125;  // the ring check's taps per cycle per sample

int16_t clamp16(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x)
{
    // Each term is the one before times (x/2/k) squared; the loop ends once a term adds less than
    // a millionth. For x = 2 the terms are 1, 1, 0.25, 0.028 and so on, near 2.28 in sum.
    double sum = 1.0, term = 1.0;
    const double half = x / 2.0;
    int k = 1;
    do {
        const double t = half / k++;
        term *= t * t;
        sum += term;
    } while (term >= 1e-6 * sum);
    return sum;
}

// The last written byte fades to 0 when its time runs out: 5 cycles left and 5 elapsed clears it.
// Holding the counter at 0 keeps it from sinking further on later calls.
inline void tick_bus_value(quarn_chip *chip, int cycles)
{
    chip->bus_value_ttl -= cycles;
    if (chip->bus_value_ttl < 1) {
        chip->bus_value = 0;
        chip->bus_value_ttl = 0;
    }
}

// Call this after all three oscillators have advanced, so that each one is synchronised against
// the same cycle.
inline void apply_sync(quarn_chip *chip)
{
    for (quarn_voice &v : chip->voices) {
        quarn_oscillator_synchronize(&v.oscillator);
    }
}

// Each sample is stored twice, one ring length apart, so a window of up to QUARN_RING_SIZE samples
// can be read in one run without wrapping. The index mask needs that size to be a power of two.
inline void store_ring(quarn_chip *chip)
{
    const int16_t s = quarn_chip_sample_output(chip);
    chip->sample_ring[chip->sample_index] = s;
    chip->sample_ring[chip->sample_index + QUARN_RING_SIZE] = s;
    chip->sample_index = (chip->sample_index + 1) & (QUARN_RING_SIZE - 1);
}

// Sum of a block of int16 products: a plain loop the optimiser vectorises.
inline int32_t dot_block(const int16_t *a, const int16_t *b, int n)
{
    // The 32-bit sum holds because configuration limits a block's absolute coefficients to 65535:
    // times 32768 that is 2147450880, just under 2 to the power 31.
    int32_t sum = 0;
    for (int j = 0; j < n; j++) {
        sum += a[j] * b[j];
    }
    return sum;
}

// Block sums are added in 64 bits, since the whole row may exceed what one 32-bit sum can hold.
inline int64_t fir_dot(const int16_t *samples, const int16_t *row, int n, int block)
{
    int64_t v = 0;
    for (int start = 0; start < n; start += block) {
        const int len = n - start < block ? n - start : block;
        v += dot_block(samples + start, row + start, len);
    }
    return v;
}

// Two rows on one window in one pass: each sample is loaded once.
inline void fir_dot_two(const int16_t *samples, const int16_t *row1, const int16_t *row2, int n,
                        int block, int64_t *v1, int64_t *v2)
{
    int64_t a = 0, b = 0;
    for (int start = 0; start < n; start += block) {
        const int len = n - start < block ? n - start : block;
        const int16_t *s = samples + start, *r1 = row1 + start, *r2 = row2 + start;
        int32_t sa = 0, sb = 0;
        for (int j = 0; j < len; j++) {
            sa += s[j] * r1[j];
            sb += s[j] * r2[j];
        }
        a += sa;
        b += sb;
    }
    *v1 = a;
    *v2 = b;
}

// The cycles until a voice's bit 23 next changes, where that matters for
// hard sync; 1 where a voice whose test bit holds a risen bit 23 restarts
// its destination every cycle.
inline int sync_chunk(const quarn_chip *chip, int remaining)
{
    int chunk = remaining;
    for (const quarn_voice &v : chip->voices) {
        const quarn_oscillator &o = v.oscillator;
        // A voice matters here only if the voice it drives has sync switched on.
        if (!o.sync_destination->sync) {
            continue;
        }
        if (o.test) {
            if (o.bit23_rose) {
                return 1;
            }
            continue;
        }
        // A frequency of 0 never changes bit 23, and it would divide by zero below.
        if (!o.frequency) {
            continue;
        }
        const uint32_t target = (o.accumulator & 0x800000) ? 0x1000000 : 0x800000;
        const uint32_t distance = target - o.accumulator;
        // Rounds up to the cycle that reaches the target: at 0x7FFF00 with frequency 0x80 the
        // distance is 256, which takes 2 cycles. The accumulator is below its target, so the
        // result is at least 1 and the caller's loop moves on.
        const int cycles = int((distance + uint32_t(o.frequency) - 1) / uint32_t(o.frequency));
        if (cycles < chunk) {
            chunk = cycles;
        }
    }
    return chunk;
}

// Clearing the pointers makes a repeated call harmless and lets a later configuration allocate
// afresh.
void free_sampling(quarn_chip *chip)
{
    std::free(chip->sample_ring);
    std::free(chip->fir_table);
    chip->sample_ring = nullptr;
    chip->fir_table = nullptr;
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void quarn_state_init(quarn_state *state)
{
    std::memset(state, 0, sizeof *state);
    // The values that must not be zero: a period of 0 is not valid, and an idle envelope rests in
    // release with its level held at zero.
    for (int i = 0; i < 3; i++) {
        state->rate_period[i] = quarn_rate_periods[0];
        state->exponential_period[i] = 1;
        state->envelope_phase[i] = QUARN_RELEASE;
        state->hold_zero[i] = 1;
        state->noise[i] = int(QUARN_NOISE_RELOAD);
    }
}

quarn_fir_design quarn_design_fir(double clock, int method, double rate, double passband)
{
    quarn_fir_design d = {};
    // Written as negated comparisons so that NaN is rejected too.
    if (!(rate >= 1) || !(clock > 0)) {
        return d;
    }
    // The convolution window has to fit in the sample ring.
    if (FIR_N_LIMIT * clock / rate >= QUARN_RING_SIZE) {
        return d;
    }
    // A negative passband asks for the default, 20000 Hz or 90 percent of half the rate if that is
    // lower. At 44100 Hz the ratio is 0.907, so 19845 Hz is used; at 48000 Hz it stays 20000.
    if (passband < 0) {
        passband = 20000;
        if (2 * passband / rate >= 0.9) {
            passband = 0.9 * rate / 2;
        }
    } else if (!(passband <= 0.9 * rate / 2)) {
        return d;
    }
    d.passband = passband;
    // About 96.33 dB, the range of 16 bits.
    d.attenuation = -20 * std::log10(1.0 / (1 << FIXP_SHIFT));
    const double dw = (1 - 2 * passband / rate) * PI;
    // Kaiser's estimate of the order, then rounded up to even. A rate of 44100 with passband 19845
    // gives 123, so 124.
    d.order = int((d.attenuation - 7.95) / (2.285 * dw) + 0.5);
    d.order += d.order & 1;
    // Scales the length from output samples to chip cycles: 124 x 985248 / 44100 + 1 is 2771. The
    // length is forced odd so that the row has a centre coefficient.
    d.n = int(d.order * clock / rate) + 1;
    d.n |= 1;
    // The fast method reads one row without blending two, so it is given many more rows.
    const double k = method == QUARN_SAMPLE_RESAMPLE_FAST ? 51473 : 285;
    const double exponent = std::ceil(std::log(k * rate / clock) / std::log(2.0));
    if (!(exponent <= 24)) {  // a rate this far above the clock makes no table
        return d;
    }
    // The smallest power of two that covers the wanted row count, at least 1. For 985248 and 44100
    // it is 16 rows with interpolation and 4096 without.
    d.resolution = 1 << (exponent > 0 ? int(exponent) : 0);
    d.ok = true;
    return d;
}

// Overwrites the buffer pointers without freeing them, so a chip in use must be destroyed before
// it is constructed again.
void quarn_chip_construct(quarn_chip *chip)
{
    for (quarn_voice &v : chip->voices) {
        quarn_voice_construct(&v);
    }
    quarn_filter_construct(&chip->filter);
    quarn_output_filter_construct(&chip->output_filter);
    for (int i = 0; i < 3; i++) {
        quarn_oscillator *o = &chip->voices[i].oscillator;
        // The voices form a circle: 0 is synchronised by 2, 1 by 0 and 2 by 1. The next line sets
        // the link in the other direction.
        o->sync_source = &chip->voices[(i + 2) % 3].oscillator;
        o->sync_source->sync_destination = o;
    }
    // These must be null before the configuration call below, which frees what they point to.
    chip->sample_ring = nullptr;
    chip->fir_table = nullptr;
    chip->fir_n = 0;
    chip->fir_resolution = 0;
    chip->fir_block = 1;
    chip->sample_index = 0;
    chip->sample_offset = 0;
    chip->sample_previous = 0;
    quarn_chip_configure_sampling(chip, 985248, QUARN_SAMPLE_FAST, 44100, -1, 0.97);
    chip->bus_value = 0;
    chip->bus_value_ttl = 0;
    chip->external_input = 0;
}

void quarn_chip_destroy(quarn_chip *chip) { free_sampling(chip); }

void quarn_chip_select_model(quarn_chip *chip, int is_8580)
{
    for (quarn_voice &v : chip->voices) {
        quarn_voice_set_model(&v, is_8580);
    }
    quarn_filter_set_model(&chip->filter, is_8580);
    quarn_output_filter_set_model(&chip->output_filter, is_8580);
}

// The sampling method, sample position, ring contents and external input are left as they were.
void quarn_chip_reset(quarn_chip *chip)
{
    for (quarn_voice &v : chip->voices) {
        quarn_voice_reset(&v);
    }
    quarn_filter_reset(&chip->filter);
    quarn_output_filter_reset(&chip->output_filter);
    chip->bus_value = 0;
    chip->bus_value_ttl = 0;
}

void quarn_chip_feed_external_input(quarn_chip *chip, int sample)
{
    // The scaled value stays in force for each following cycle until the next call.
    chip->external_input = sample * 48;
}

int16_t quarn_chip_sample_output(const quarn_chip *chip)
{
    return clamp16(chip->output_filter.O / 11);
}

int quarn_chip_sample_output_bits(const quarn_chip *chip, int bits)
{
    bits = clamp_int(bits, 1, 31);
    // Scales the output to the requested width: for 16 bits 734220 >> 16 is 11, the divisor
    // quarn_chip_sample_output uses. From 20 bits on the shift would give 0, so 1 is used.
    const int divisor = bits < 20 ? 734220 >> bits : 1;
    const int64_t range = int64_t(1) << (bits - 1);
    const int64_t v = chip->output_filter.O / (divisor > 0 ? divisor : 1);
    return int(v < -range ? -range : v > range - 1 ? range - 1 : v);
}

int quarn_chip_read_register(const quarn_chip *chip, int address)
{
    switch (address) {
    case 0x19:
        return quarn_pot_read(&chip->pot_x);
    case 0x1A:
        return quarn_pot_read(&chip->pot_y);
    case 0x1B:
        // The upper 8 of the oscillator's 12 output bits: 0xABC reads as 0xAB.
        return quarn_oscillator_output(&chip->voices[2].oscillator) >> 4;
    case 0x1C:
        return chip->voices[2].envelope.level;
    default:
        // Other addresses return the last byte written to the chip, or 0 once it has faded.
        return chip->bus_value;
    }
}

void quarn_chip_write_register(quarn_chip *chip, int address, int value)
{
    value &= 0xFF;
    // A write to any address, even one with no register, refreshes the bus value and its lifetime.
    chip->bus_value = value;
    chip->bus_value_ttl = QUARN_BUS_VALUE_TTL;
    if (address >= 0 && address < 21) {
        // Seven registers per voice: address 17 is voice 2, register 3, the high pulse width.
        quarn_voice *v = &chip->voices[address / 7];
        switch (address % 7) {
        case 0:
            quarn_oscillator_write_frequency_low(&v->oscillator, value);
            break;
        case 1:
            quarn_oscillator_write_frequency_high(&v->oscillator, value);
            break;
        case 2:
            quarn_oscillator_write_pulse_width_low(&v->oscillator, value);
            break;
        case 3:
            quarn_oscillator_write_pulse_width_high(&v->oscillator, value);
            break;
        case 4:
            quarn_voice_write_control(v, value);
            break;
        case 5:
            quarn_envelope_write_attack_decay(&v->envelope, value);
            break;
        default:
            quarn_envelope_write_sustain_release(&v->envelope, value);
            break;
        }
        return;
    }
    switch (address) {
    case 0x15:
        quarn_filter_write_cutoff_low(&chip->filter, value);
        break;
    case 0x16:
        quarn_filter_write_cutoff_high(&chip->filter, value);
        break;
    case 0x17:
        quarn_filter_write_resonance_routing(&chip->filter, value);
        break;
    case 0x18:
        quarn_filter_write_mode_volume(&chip->filter, value);
        break;
    default:
        break;
    }
}

void quarn_chip_use_filter(quarn_chip *chip, int enabled)
{
    quarn_filter_enable(&chip->filter, enabled);
}

void quarn_chip_use_output_filter(quarn_chip *chip, int enabled)
{
    quarn_output_filter_enable(&chip->output_filter, enabled);
}

bool quarn_chip_configure_sampling(quarn_chip *chip, double clock, int method, double rate,
                                   double passband, double scale)
{
    // Every check and allocation comes before the chip is changed, so a false return leaves the
    // previous setup working.
    if (method < QUARN_SAMPLE_FAST || method > QUARN_SAMPLE_RESAMPLE_FAST) {
        return false;
    }
    // C / R x 65536 must be a 16.16 count an int holds, of at least one unit.
    if (!(rate >= 1) || !(clock > 0)) {
        return false;
    }
    // Cycles per sample in 16.16: 985248 / 44100 is 22.34, stored as 1464154.
    const double cycles_per_sample = clock / rate * (1 << FIXP_SHIFT) + 0.5;
    if (!(cycles_per_sample >= 1 && cycles_per_sample < 2147483648.0)) {
        return false;
    }

    int16_t *fir = nullptr;
    int16_t *ring = chip->sample_ring;
    quarn_fir_design d = {};
    int block = 1;
    if (method >= QUARN_SAMPLE_RESAMPLE_INTERPOLATE) {
        d = quarn_design_fir(clock, method, rate, passband);
        if (!d.ok || !(scale >= 0.9 && scale <= 1.0)) {
            return false;
        }
        fir = static_cast<int16_t *>(
            std::malloc(sizeof(int16_t) * size_t(d.n) * size_t(d.resolution)));
        // An existing ring is reused, as its size does not depend on the rate.
        if (!ring) {
            ring = static_cast<int16_t *>(std::malloc(sizeof(int16_t) * 2 * QUARN_RING_SIZE));
        }
        if (!fir || !ring) {
            std::free(fir);
            // Only a ring allocated in this call is freed; the chip still owns its old one.
            if (ring != chip->sample_ring) {
                std::free(ring);
            }
            return false;
        }
        // The Kaiser-windowed sinc, one row per phase.
        const double samples_per_cycle = rate / clock;
        const double cycles_per_sample_f = clock / rate;
        // The cutoff lies midway between the passband edge and half the output rate: 0.95 pi for a
        // passband at 90 percent.
        const double wc = (2 * d.passband / rate + 1) * PI / 2;
        const double beta = 0.1102 * (d.attenuation - 8.7);
        const double i0_beta = bessel_i0(beta);
        const int half = d.n / 2;
        // Makes a row's coefficients sum to about scale x 32768, so the shift by FIR_SHIFT after
        // the convolution leaves a gain of about scale.
        const double gain = scale * (1 << FIR_SHIFT) * samples_per_cycle * wc / PI;
        for (int i = 0; i < d.resolution; i++) {
            int16_t *row = fir + size_t(i) * d.n;
            for (int j = -half; j <= half; j++) {
                // Row i is moved by i / resolution of a cycle; with 16 rows, row 4 is a quarter
                // cycle later than row 0.
                const double x = j - double(i) / d.resolution;
                const double wt = wc * x / cycles_per_sample_f;
                const double t = x / half;
                const double window =
                    std::fabs(t) <= 1 ? bessel_i0(beta * std::sqrt(1 - t * t)) / i0_beta : 0;
                // At the centre sin(wt) / wt would be 0 / 0; its limit is 1.
                const double sinc = std::fabs(wt) >= 1e-6 ? std::sin(wt) / wt : 1;
                double c = std::trunc(gain * sinc * window + 0.5);
                c = c < -32768 ? -32768 : c > 32767 ? 32767 : c;
                row[half + j] = int16_t(c);
            }
        }
        // The longest blocks whose absolute coefficients sum to at most 65535
        // in every row.
        block = d.n;
        for (;;) {
            bool fits = true;
            for (int i = 0; i < d.resolution && fits; i++) {
                const int16_t *row = fir + size_t(i) * d.n;
                for (int start = 0; start < d.n && fits; start += block) {
                    int sum = 0;
                    for (int j = start; j < d.n && j < start + block; j++) {
                        sum += std::abs(row[j]);
                    }
                    fits = sum <= 65535;
                }
            }
            if (fits || block == 1) {
                break;
            }
            // Halves, rounding up, until all blocks fit: 2771, 1386, 693 and so on. It ends at 1
            // at the latest, where a single coefficient is at most 32768.
            block = (block + 1) / 2;
        }
    }

    // Nothing below can fail, so the new setup is taken over as a whole.
    chip->sampling_method = method;
    chip->clock_frequency = clock;
    chip->cycles_per_sample = int(cycles_per_sample);
    chip->sample_offset = 0;
    chip->sample_previous = 0;
    if (method >= QUARN_SAMPLE_RESAMPLE_INTERPOLATE) {
        // The old table is released only now, when its replacement is complete.
        std::free(chip->fir_table);
        chip->fir_table = fir;
        chip->sample_ring = ring;
        // Clearing the ring makes the first windows read silence instead of old or uninitialised
        // samples.
        std::memset(ring, 0, sizeof(int16_t) * 2 * QUARN_RING_SIZE);
        chip->sample_index = 0;
        chip->fir_n = d.n;
        chip->fir_resolution = d.resolution;
        chip->fir_block = block;
    } else {
        // The other two methods read the chip's output directly and need no buffers.
        free_sampling(chip);
        chip->fir_n = 0;
        chip->fir_resolution = 0;
        chip->fir_block = 1;
    }
    return true;
}

namespace {

[[gnu::always_inline]] inline void step_cycle(quarn_chip *chip)
{
    tick_bus_value(chip, 1);
    for (quarn_voice &v : chip->voices) {
        quarn_envelope_clock(&v.envelope);
    }
    for (quarn_voice &v : chip->voices) {
        quarn_oscillator_clock(&v.oscillator);
    }
    // Sync has to be settled before the voice outputs are read for the filter.
    apply_sync(chip);
    quarn_filter_clock(&chip->filter, quarn_voice_output(&chip->voices[0]),
                       quarn_voice_output(&chip->voices[1]), quarn_voice_output(&chip->voices[2]),
                       chip->external_input);
    quarn_output_filter_clock(&chip->output_filter, quarn_filter_output(&chip->filter));
}

}  // namespace

void quarn_chip_step_cycle(quarn_chip *chip) { step_cycle(chip); }

void quarn_chip_run_cycles(quarn_chip *chip, int n)
{
    if (n < 1) {
        return;
    }
    // Bus value and envelopes take all n cycles in one go, since hard sync does not touch them.
    tick_bus_value(chip, n);
    for (quarn_voice &v : chip->voices) {
        quarn_envelope_clock_cycles(&v.envelope, n);
    }
    int remaining = n;
    while (remaining) {
        // Oscillators advance in spans that end where a bit 23 change may trigger a sync. Each
        // span is between 1 and the remaining count, so the loop ends exactly at 0.
        const int chunk = sync_chunk(chip, remaining);
        for (quarn_voice &v : chip->voices) {
            quarn_oscillator_clock_cycles(&v.oscillator, chunk);
        }
        apply_sync(chip);
        remaining -= chunk;
    }
    // The filters run all n cycles on the voice outputs as they stand at the end; this is coarser
    // than stepping single cycles, and faster.
    quarn_filter_clock_cycles(&chip->filter, n, quarn_voice_output(&chip->voices[0]),
                              quarn_voice_output(&chip->voices[1]),
                              quarn_voice_output(&chip->voices[2]), chip->external_input);
    quarn_output_filter_clock_cycles(&chip->output_filter, n, quarn_filter_output(&chip->filter));
}

namespace {

int render_fast(quarn_chip *chip, int *cycles, int16_t *buffer, int max_samples, int stride)
{
    int d = *cycles;
    int s = 0;
    for (;;) {
        const int64_t next = int64_t(chip->sample_offset) + chip->cycles_per_sample;
        // Rounds to the nearest cycle: a position of 22.34 runs 22 cycles, and the following one
        // of 22.68 runs 23.
        const int64_t due = (next + (1 << (FIXP_SHIFT - 1))) >> FIXP_SHIFT;
        if (due > d) {
            break;
        }
        // The buffer is full with a sample still due. The position is untouched and the unspent
        // cycles are handed back, so the next call continues from here.
        if (s >= max_samples) {
            *cycles = d;
            return s;
        }
        quarn_chip_run_cycles(chip, int(due));
        d -= int(due);
        // Keeps the rounding error as a signed fraction: 22362 after the first sample, then 44724,
        // which wraps to -20812 because that sample came late.
        chip->sample_offset = int(int16_t(uint16_t(next & FIXP_MASK)));
        // The stride leaves room for other channels: with 2, samples go to entries 0, 2, 4.
        buffer[s++ * stride] = quarn_chip_sample_output(chip);
    }
    quarn_chip_run_cycles(chip, d);
    // Cycles run without reaching a sample are taken off the position, so the next sample falls
    // due that much sooner.
    chip->sample_offset -= d << FIXP_SHIFT;
    *cycles = 0;
    return s;
}

// Steps n single cycles, keeping the output one cycle before the last.
inline void step_interpolating(quarn_chip *chip, int n)
{
    for (int i = 0; i < n - 1; i++) {
        step_cycle(chip);
    }
    // With n = 0 the stored previous output stays as it is, which the caller relies on.
    if (n >= 1) {
        chip->sample_previous = quarn_chip_sample_output(chip);
        step_cycle(chip);
    }
}

int render_interpolate(quarn_chip *chip, int *cycles, int16_t *buffer, int max_samples, int stride)
{
    int d = *cycles;
    int s = 0;
    for (;;) {
        const int64_t next = int64_t(chip->sample_offset) + chip->cycles_per_sample;
        // The whole part is run here and the fraction is kept for blending, not rounded away as in
        // render_fast.
        const int64_t due = next >> FIXP_SHIFT;
        if (due > d) {
            break;
        }
        if (s >= max_samples) {
            *cycles = d;
            return s;
        }
        step_interpolating(chip, int(due));
        d -= int(due);
        chip->sample_offset = int(next & FIXP_MASK);
        const int current = quarn_chip_sample_output(chip);
        const int previous = chip->sample_previous;
        // Moves from the previous to the current cycle's output by the fraction: 100 and 200 at
        // 22362 / 65536 give 134. The product needs 64 bits, since both factors can approach
        // 65535.
        buffer[s++ * stride] =
            int16_t(previous + ((int64_t(current - previous) * chip->sample_offset) >> FIXP_SHIFT));
        // If the next sample is due after 0 cycles, both ends of the blend are then this output.
        chip->sample_previous = int16_t(current);
    }
    step_interpolating(chip, d);
    chip->sample_offset -= d << FIXP_SHIFT;
    *cycles = 0;
    return s;
}

int render_resample(quarn_chip *chip, int *cycles, int16_t *buffer, int max_samples, int stride)
{
    const bool interpolate = chip->sampling_method == QUARN_SAMPLE_RESAMPLE_INTERPOLATE;
    const int n = chip->fir_n, resolution = chip->fir_resolution, block = chip->fir_block;
    int d = *cycles;
    int s = 0;
    for (;;) {
        const int64_t next = int64_t(chip->sample_offset) + chip->cycles_per_sample;
        const int64_t due = next >> FIXP_SHIFT;
        if (due > d) {
            break;
        }
        if (s >= max_samples) {
            *cycles = d;
            return s;
        }
        // Every cycle is stepped singly and stored, because the filter row has one coefficient per
        // cycle.
        for (int i = 0; i < due; i++) {
            step_cycle(chip);
            store_ring(chip);
        }
        d -= int(due);
        chip->sample_offset = int(next & FIXP_MASK);

        // The n newest cycle samples, ending at the write position.
        const int16_t *window = chip->sample_ring + chip->sample_index - n + QUARN_RING_SIZE;
        // Splits the fraction into a row and a remainder: 22362 with 16 rows gives 357792, which
        // is row 5 and 30112 / 65536 towards row 6. The fraction is below 65536, so the row number
        // stays below the resolution.
        const int64_t t = int64_t(chip->sample_offset) * resolution;
        const int phase = int(t >> FIXP_SHIFT);
        const int16_t *row = chip->fir_table + size_t(phase) * n;
        int64_t v;
        if (!interpolate) {
            v = fir_dot(window, row, n, block);
        } else {
            // Row i centres its sinc at N / 2 + i / resolution, towards the
            // newer end: the row after the last is row 0 on the window one
            // entry later. The entry past the newest meets row 0's last
            // coefficient, which the design makes 0.
            int64_t v2;
            if (phase + 1 < resolution) {
                fir_dot_two(window, row, row + n, n, block, &v, &v2);
            } else {
                v = fir_dot(window, row, n, block);
                // The extra entry lies at sample_index + QUARN_RING_SIZE, which is still inside
                // the doubled ring.
                v2 = fir_dot(window + 1, chip->fir_table, n, block);
            }
            v += ((v2 - v) * (t & FIXP_MASK)) >> FIXP_SHIFT;
        }
        buffer[s++ * stride] = clamp16(v >> FIR_SHIFT);
    }
    // Leftover cycles go into the ring too, or the next window would have a gap.
    for (int i = 0; i < d; i++) {
        step_cycle(chip);
        store_ring(chip);
    }
    chip->sample_offset -= d << FIXP_SHIFT;
    *cycles = 0;
    return s;
}

}  // namespace

int quarn_chip_render_samples(quarn_chip *chip, int *cycles, int16_t *buffer, int max_samples,
                              int stride)
{
    // Returns the number of samples written. Cycles left above 0 mean the buffer filled up, so a
    // caller with more room calls again until they reach 0.
    if (*cycles < 0) {
        return 0;
    }
    switch (chip->sampling_method) {
    case QUARN_SAMPLE_INTERPOLATE:
        return render_interpolate(chip, cycles, buffer, max_samples, stride);
    case QUARN_SAMPLE_RESAMPLE_INTERPOLATE:
    case QUARN_SAMPLE_RESAMPLE_FAST:
        return render_resample(chip, cycles, buffer, max_samples, stride);
    default:
        return render_fast(chip, cycles, buffer, max_samples, stride);
    }
}

quarn_state quarn_chip_export_state(const quarn_chip *chip)
{
    quarn_state state;
    quarn_state_init(&state);
    for (int i = 0; i < 3; i++) {
        const quarn_oscillator &o = chip->voices[i].oscillator;
        const quarn_envelope &e = chip->voices[i].envelope;
        uint8_t *r = state.registers + 7 * i;
        r[0] = uint8_t(o.frequency & 0xFF);
        r[1] = uint8_t(o.frequency >> 8);
        r[2] = uint8_t(o.pulse_width & 0xFF);
        r[3] = uint8_t(o.pulse_width >> 8);
        // Rebuilds the control byte from its parts: waveform 2 with the gate on gives 0x21.
        r[4] = uint8_t(o.waveform << 4 | o.test << 3 | o.ring << 2 | o.sync << 1 | e.gate);
        r[5] = uint8_t(e.attack << 4 | e.decay);
        r[6] = uint8_t(e.sustain << 4 | e.release);
        state.accumulator[i] = int(o.accumulator);
        state.noise[i] = int(o.noise);
        state.rate_counter[i] = e.rate_counter;
        state.rate_period[i] = e.rate_period;
        state.exponential_counter[i] = e.exponential_counter;
        state.exponential_period[i] = e.exponential_period;
        state.envelope_level[i] = e.level;
        state.envelope_phase[i] = e.phase;
        state.hold_zero[i] = uint8_t(e.hold_zero);
    }
    const quarn_filter &f = chip->filter;
    // The 11-bit cutoff is split into its low 3 and high 8 bits: 0x3FF becomes 7 and 0x7F.
    state.registers[0x15] = uint8_t(f.cutoff & 7);
    state.registers[0x16] = uint8_t(f.cutoff >> 3);
    state.registers[0x17] = uint8_t(f.resonance << 4 | f.routing);
    state.registers[0x18] = uint8_t(f.mode << 4 | f.volume | (f.voice3_off ? 0x80 : 0));
    // The two paddle registers are exported as a fixed 0xFF, not read from the inputs.
    state.registers[0x19] = 0xFF;
    state.registers[0x1A] = 0xFF;
    state.registers[0x1B] = uint8_t(quarn_oscillator_output(&chip->voices[2].oscillator) >> 4);
    state.registers[0x1C] = uint8_t(chip->voices[2].envelope.level);
    state.bus_value = chip->bus_value;
    state.bus_value_ttl = chip->bus_value_ttl;
    return state;
}

void quarn_chip_import_state(quarn_chip *chip, const quarn_state *state)
{
    // Registers go first through the normal write path, so the counters set below replace whatever
    // those writes did to them.
    for (int address = 0; address <= 0x18; address++) {
        quarn_chip_write_register(chip, address, state->registers[address]);
    }
    // Each write above changed the bus value, so it is restored only afterwards.
    chip->bus_value = state->bus_value & 0xFF;
    chip->bus_value_ttl = clamp_int(state->bus_value_ttl, 0, QUARN_BUS_VALUE_TTL);
    for (int i = 0; i < 3; i++) {
        quarn_oscillator &o = chip->voices[i].oscillator;
        quarn_envelope &e = chip->voices[i].envelope;
        // Masked to 24 bits, since sync_chunk needs the accumulator below 0x1000000.
        o.accumulator = uint32_t(state->accumulator[i]) & 0xFFFFFF;
        o.noise = uint32_t(state->noise[i]) & 0x7FFFFF;
        e.rate_counter = state->rate_counter[i] & 0x7FFF;
        // A period out of range is ignored, and the one the envelope already has stays.
        if (state->rate_period[i] >= 1 && state->rate_period[i] <= 0x7FFF) {
            e.rate_period = state->rate_period[i];
        }
        const int exponential_period = state->exponential_period[i];
        e.exponential_period =
            exponential_period >= 1 && exponential_period <= 255 ? exponential_period : 1;
        const int exponential_counter = state->exponential_counter[i];
        // The counter must be below its period: 9 with a period of 4 restarts at 0.
        e.exponential_counter =
            exponential_counter >= 0 && exponential_counter < e.exponential_period
                ? exponential_counter
                : 0;
        e.level = state->envelope_level[i] & 0xFF;
        const int phase = state->envelope_phase[i];
        // An unknown phase becomes release, so the envelope is in a valid state whatever was
        // passed in.
        e.phase = phase >= QUARN_ATTACK && phase <= QUARN_RELEASE ? phase : QUARN_RELEASE;
        e.hold_zero = state->hold_zero[i] ? 1 : 0;
    }
}
