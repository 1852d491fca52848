// Quarn's voice: an oscillator with its noise register and
// combined waveforms, an ADSR envelope with its 15-bit rate counter and
// piecewise exponential decay, and the voice's DC levels. Each part runs one
// cycle or n cycles at once with the same results. The per-cycle routines are
// inline here: the chip calls them every cycle.
#pragma once

#include <cstdint>

constexpr uint32_t QUARN_NOISE_RELOAD = 0x7FFFF8;

struct quarn_oscillator {
    quarn_oscillator *sync_source;       // syncs and ring-modulates this one
    quarn_oscillator *sync_destination;  // the one this one syncs
    int bit23_rose;                      // in the last cycle stepped
    uint32_t accumulator;                // 24 bits
    uint32_t noise;                      // 23 bits
    int frequency;                       // 16 bits
    int pulse_width;                     // 12 bits
    int waveform;                        // 4 bits
    int test, ring, sync;
    const int32_t *saw_triangle, *pulse_triangle, *pulse_saw, *pulse_saw_triangle;
};

struct quarn_envelope {
    int rate_counter;  // 15 bits
    int rate_period;
    int exponential_counter;
    int exponential_period;
    int level;  // 8 bits
    int hold_zero;
    int attack, decay, sustain, release;
    int gate;
    int phase;  // QUARN_ATTACK, QUARN_DECAY_SUSTAIN, QUARN_RELEASE
};

enum : int { QUARN_ATTACK, QUARN_DECAY_SUSTAIN, QUARN_RELEASE };

struct quarn_voice {
    quarn_oscillator oscillator;
    quarn_envelope envelope;
    int zero_level;  // 6581 $380, 8580 $800
    int dc;          // 6581 522240, 8580 0
};

// Cycles between envelope steps per rate nibble, and the sustain levels.
extern const int quarn_rate_periods[16];
extern const int quarn_sustain_levels[16];

void quarn_oscillator_construct(quarn_oscillator *o);
void quarn_oscillator_reset(quarn_oscillator *o);
void quarn_oscillator_set_model(quarn_oscillator *o, int is_8580);
void quarn_oscillator_write_frequency_low(quarn_oscillator *o, int value);
void quarn_oscillator_write_frequency_high(quarn_oscillator *o, int value);
void quarn_oscillator_write_pulse_width_low(quarn_oscillator *o, int value);
void quarn_oscillator_write_pulse_width_high(quarn_oscillator *o, int value);
void quarn_oscillator_write_control(quarn_oscillator *o, int value);

void quarn_envelope_construct(quarn_envelope *e);
void quarn_envelope_reset(quarn_envelope *e);
void quarn_envelope_write_control(quarn_envelope *e, int value);
void quarn_envelope_write_attack_decay(quarn_envelope *e, int value);
void quarn_envelope_write_sustain_release(quarn_envelope *e, int value);

void quarn_voice_construct(quarn_voice *v);
void quarn_voice_set_model(quarn_voice *v, int is_8580);
void quarn_voice_write_control(quarn_voice *v, int value);
void quarn_voice_reset(quarn_voice *v);

// One shift of the 23-bit noise register.
inline uint32_t quarn_noise_shift(uint32_t r)
{
    return ((r << 1) & 0x7FFFFF) | (((r >> 22) ^ (r >> 17)) & 1);
}

inline void quarn_oscillator_clock(quarn_oscillator *o)
{
    if (o->test) {
        return;
    }
    const uint32_t previous = o->accumulator;
    const uint32_t a = (previous + uint32_t(o->frequency)) & 0xFFFFFF;
    o->accumulator = a;
    o->bit23_rose = !(previous & 0x800000) && (a & 0x800000);
    if (!(previous & 0x80000) && (a & 0x80000)) {
        o->noise = quarn_noise_shift(o->noise);
    }
}

// n cycles at once. The bit-23-rose flag is that of the last of them, as n
// single cycles leave it.
inline void quarn_oscillator_clock_cycles(quarn_oscillator *o, int n)
{
    if (o->test || n < 1) {
        return;
    }
    uint64_t delta = uint64_t(n) * uint32_t(o->frequency);
    const uint32_t a = uint32_t((o->accumulator + delta) & 0xFFFFFF);
    o->accumulator = a;
    const uint32_t before_last = (a - uint32_t(o->frequency)) & 0xFFFFFF;
    o->bit23_rose = !(before_last & 0x800000) && (a & 0x800000);
    uint64_t step = 0x100000;
    while (delta) {
        if (delta < step) {
            step = delta;
            const uint32_t start = a - uint32_t(step);
            const bool rises = step <= 0x80000 ? !(start & 0x80000) && (a & 0x80000)
                                               : !(start & 0x80000) || (a & 0x80000);
            if (!rises) {
                break;
            }
        }
        o->noise = quarn_noise_shift(o->noise);
        delta -= step;
    }
}

// Hard sync after a cycle or a span: this oscillator's bit 23 rose, so its
// destination restarts when it has sync on, unless this one is synced itself
// and its own source rose in the same cycle.
inline void quarn_oscillator_synchronize(quarn_oscillator *o)
{
    if (o->bit23_rose && o->sync_destination->sync && !(o->sync && o->sync_source->bit23_rose)) {
        o->sync_destination->accumulator = 0;
    }
}

inline int quarn_oscillator_output(const quarn_oscillator *o)
{
    const uint32_t a = o->accumulator;
    const uint32_t fold = (o->ring ? a ^ o->sync_source->accumulator : a) & 0x800000;
    const bool pulse = o->test || int(a >> 12) >= o->pulse_width;
    switch (o->waveform) {
    case 1:
        return int(((fold ? ~a : a) >> 11) & 0xFFF);
    case 2:
        return int(a >> 12);
    case 3:
        return o->saw_triangle[a >> 12] << 4;
    case 4:
        return pulse ? 0xFFF : 0;
    case 5:
        return pulse ? (o->pulse_triangle[((fold ? ~a : a) >> 12) & 0x7FF] << 4) & 0xFFF : 0;
    case 6:
        return pulse ? (o->pulse_saw[a >> 12] << 4) & 0xFFF : 0;
    case 7:
        return pulse ? (o->pulse_saw_triangle[a >> 12] << 4) & 0xFFF : 0;
    case 8: {
        const uint32_t r = o->noise;
        return int(((r >> 11) & 0x800) | ((r >> 10) & 0x400) | ((r >> 7) & 0x200) |
                   ((r >> 5) & 0x100) | ((r >> 4) & 0x080) | ((r >> 1) & 0x040) |
                   ((r << 1) & 0x020) | ((r << 2) & 0x010));
    }
    default:
        return 0;
    }
}

// Steps 2-5 of an envelope cycle whose rate counter matched its period.
inline void quarn_envelope_rate_step(quarn_envelope *e)
{
    e->rate_counter = 0;
    if (e->phase != QUARN_ATTACK && ++e->exponential_counter != e->exponential_period) {
        return;
    }
    e->exponential_counter = 0;
    if (e->hold_zero) {
        return;
    }
    switch (e->phase) {
    case QUARN_ATTACK:
        e->level = (e->level + 1) & 0xFF;
        if (e->level == 0xFF) {
            e->phase = QUARN_DECAY_SUSTAIN;
            e->rate_period = quarn_rate_periods[e->decay];
        }
        break;
    case QUARN_DECAY_SUSTAIN:
        if (e->level != quarn_sustain_levels[e->sustain]) {
            e->level--;
        }
        break;
    default:
        e->level = (e->level - 1) & 0xFF;
        break;
    }
    switch (e->level) {
    case 0xFF:
        e->exponential_period = 1;
        break;
    case 0x5D:
        e->exponential_period = 2;
        break;
    case 0x36:
        e->exponential_period = 4;
        break;
    case 0x1A:
        e->exponential_period = 8;
        break;
    case 0x0E:
        e->exponential_period = 16;
        break;
    case 0x06:
        e->exponential_period = 30;
        break;
    case 0x00:
        e->exponential_period = 1;
        e->hold_zero = 1;
        break;
    default:
        break;
    }
}

inline void quarn_envelope_clock(quarn_envelope *e)
{
    int c = e->rate_counter + 1;
    if (c & 0x8000) {
        c = (c + 1) & 0x7FFF;  // from 0x7FFF to 1
    }
    e->rate_counter = c;
    if (c == e->rate_period) {
        quarn_envelope_rate_step(e);
    }
}

inline void quarn_envelope_clock_cycles(quarn_envelope *e, int n)
{
    if (n < 1) {
        return;
    }
    int k = e->rate_period - e->rate_counter;
    if (k <= 0) {
        k += 0x7FFF;
    }
    while (n >= k) {
        quarn_envelope_rate_step(e);
        n -= k;
        k = e->rate_period > 0 ? e->rate_period : e->rate_period + 0x7FFF;
    }
    int c = e->rate_counter + n;
    if (c & 0x8000) {
        c = (c + 1) & 0x7FFF;
    }
    e->rate_counter = c;
}

inline int quarn_voice_output(const quarn_voice *v)
{
    return (quarn_oscillator_output(&v->oscillator) - v->zero_level) * v->envelope.level + v->dc;
}
