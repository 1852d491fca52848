/*
 * Emulates the SID one output sample at a time instead of cycle by cycle. A register store keeps
 * the byte and marks the voice or the filter; the next render call recomputes what is marked, then
 * for each sample advances the accumulators, applies hard sync, steps the envelopes, looks up the
 * waveforms, filters and mixes. The lookup tables are shared by all chips and rebuilt by
 * configure. The machine pointers must be set before configure, and configure must succeed before
 * rendering, because it links the voices to their chip and to each other. The hook table at the
 * end exposes all this to the sound code.
 */
#include "sound/sid/brisksid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/lib.h"
#include "sound/quarn/quarn_waves.h"
#include "sound/sound.h"

namespace {

// The order matters: the voice update takes everything up to PHASE_SUSTAIN as gate-on, and the
// state description indexes its letters by phase.
enum : uint8_t { PHASE_ATTACK, PHASE_DECAY, PHASE_SUSTAIN, PHASE_RELEASE, PHASE_IDLE };

// Regions of the wave memory, 4096 entries each, then two silent entries.
// Each table read with the pulse is followed by a zero region, which the
// lookup reaches while the pulse is low.
enum : uint32_t {
    WAVE_T = 0 * 4096,
    WAVE_S = 1 * 4096,
    WAVE_TS = 2 * 4096,
    WAVE_Z1 = 3 * 4096,
    WAVE_P = 4 * 4096,
    WAVE_Z2 = 5 * 4096,
    WAVE_PT = 6 * 4096,
    WAVE_Z3 = 7 * 4096,
    WAVE_PS = 8 * 4096,
    WAVE_Z4 = 9 * 4096,
    WAVE_PTS = 10 * 4096,
    WAVE_Z5 = 11 * 4096,
    WAVE_SILENT = 12 * 4096,
    // Two entries are enough for silence, because a shift of 31 leaves an index of 0 or 1.
    WAVE_MEMORY_SIZE = WAVE_SILENT + 2,
};

constexpr uint32_t NOISE_RELOAD = 0x7FFFF8;
constexpr int STORE_DECAY_CYCLES = 13;

// Divisors of the fastest envelope rate: configure computes factor * 4000 / period, so the last
// entry yields the frequency factor itself.
constexpr std::array<uint32_t, 16> envelope_periods = {1,  4,   8,   12,  19,  28,   34,   40,
                                                       50, 125, 250, 400, 500, 1500, 2500, 4000};
// Decay and release halve their speed at each of these levels they fall below. The final 0 is
// never above a level, which ends the searches through this table.
constexpr std::array<uint32_t, 6> decay_thresholds = {0x30000000, 0x1C000000, 0x0E000000,
                                                      0x08000000, 0x04000000, 0};

}  // namespace

struct brisksid_voice {
    brisksid_state *chip;
    // The voice before this one, cyclically; its accumulator's top bit drives ring modulation
    // here.
    brisksid_voice *ring_source;
    // The voice after this one, restarted when this accumulator wraps and the target has its sync
    // bit set.
    brisksid_voice *sync_target;
    int number;
    // One waveform period spans the full 32 bits, so an unsigned wrap marks its end.
    uint32_t accumulator;
    uint32_t step;
    uint8_t noise;
    // Runs from 0 to 0x7FFFFFFF; a set top bit means that a step has just overshot either end.
    uint32_t level;
    int32_t envelope_step;
    // The current step holds until the level, read as signed, falls below this bound.
    int32_t envelope_bound;
    uint8_t sync;
    uint8_t filter;
    uint8_t update;
    // Remembers a gate change between two updates, which the final register value alone would
    // hide.
    uint8_t gate_flip;
    uint8_t phase;
    uint8_t attack, decay, sustain, release;
    uint8_t *registers;
    // Holds the noise state as of the last wrap or sync; the shifts since then are derived from
    // the accumulator when the value is read.
    uint32_t noise_register;
    uint32_t wave_position;
    uint32_t wave_offset;
    int wave_shift;
    // XOR masks picked by the ring source's top bit. Entry 0 stays 0 from the zeroed allocation.
    uint16_t wave_xor[2];
    int8_t filter_value;
    float filter_low;
    float filter_band;
};

// Deriving from the engine's base state lets the hooks pass a base pointer and cast it back.
struct brisksid_state : sid_engine_state {
    brisksid_voice voice[3];
    uint8_t registers[32];
    uint8_t voice3_audible;
    uint8_t volume;
    uint32_t envelope_rates[16];
    uint32_t sustain_levels[16];
    uint32_t frequency_factor;
    uint8_t update;
    uint8_t model_8580;
    uint8_t last_store_value;
    uint8_t store_decay_counter;
    CLOCK last_store_clock;
    int filters;
    float dy;
    float resdy;
    uint8_t filter_type;
    uint8_t previous_filter_type;
    uint16_t cutoff;
};

namespace {

// Tables shared by every chip: the last configure chose their model and rate.
int16_t wave_memory[WAVE_MEMORY_SIZE];
uint8_t noise_bits[3][256];
float lowpass_table[2048];
float bandpass_table[2048];
float resonance_table[16];
// Maps the top 8 bits of a voice's 30-bit product to a signed sample for the filter.
int8_t amplitude_table[256];

// The combined waveforms come from the pull-down model shared with Quarn
// (sound/quarn/quarn_waves.h): where several generators drive one output, a
// bit can only be high where every selected waveform has it high (a high
// pulse has all bits high), and each low bit of that combination drains
// charge from the high bits around it with a weight of exp(-distance /
// spread). A high bit stays high while the summed drain is below the
// threshold. This engine's triangle always folds, and its top line has the
// threshold and weight of the others. Spread and threshold of each table are
// fitted so that its count of non-zero entries comes out as on the real chips
// and its first non-zero entry lands near theirs.
struct combined_model {
    int waves;  // 1 triangle, 2 sawtooth, 4 pulse
    int size;
    double spread;
    double threshold;
};

constexpr combined_model combined_models[] = {
    {3, 4096, 6.00, 3.6347},  // triangle with sawtooth
    {5, 4096, 3.25, 1.3774},  // pulse with triangle, 8580
    {5, 512, 5.55, 2.5449},   // pulse with triangle, 6581: one entry per 8 steps
    {6, 4096, 7.20, 2.5449},  // pulse with sawtooth, 8580
    {7, 4096, 2.60, 1.5208},  // pulse, triangle and sawtooth, 8580
};

uint8_t combined_value(const combined_model &model, int i)
{
    const quarn_wave_model shared = {model.waves,     false,           model.spread,
                                     model.threshold, model.threshold, 1.0};
    return quarn_wave_value(shared, i);
}

struct combined_tables {
    uint8_t entries[5][4096];
    combined_tables()
    {
        for (int t = 0; t < 5; t++) {
            const combined_model &m = combined_models[t];
            for (int j = 0; j < m.size; j++) {
                // The short table samples every eighth step, so its entry 511 is the value at step
                // 4088.
                entries[t][j] = combined_value(m, m.size == 512 ? j * 8 : j);
            }
        }
    }
};

const combined_tables &combined()
{
    // Built on first use and independent of model and rate, so reconfiguring costs no refit of
    // these tables.
    static const combined_tables tables;
    return tables;
}

void build_wave_memory(bool model_8580)
{
    const combined_tables &c = combined();
    // Clearing everything first provides the zero regions and also removes 8580 entries when the
    // model changes to 6581, for which the pulse+sawtooth and three-way tables stay silent.
    std::fill(std::begin(wave_memory), std::end(wave_memory), int16_t(0));
    for (int i = 0; i < 4096; i++) {
        // All waveforms are 15-bit. The triangle climbs to 32752 at step 2047, then inversion
        // gives 32767 at step 2048 and falls to 15 at step 4095.
        wave_memory[WAVE_T + i] = int16_t(i <= 2047 ? i << 4 : uint16_t(~(i << 4)));
        wave_memory[WAVE_S + i] = int16_t(i << 3);
        wave_memory[WAVE_TS + i] = int16_t(c.entries[0][i] << 7);
        wave_memory[WAVE_P + i] = 0x7FFF;
        if (model_8580) {
            wave_memory[WAVE_PT + i] = int16_t(c.entries[1][i] << 7);
            wave_memory[WAVE_PS + i] = int16_t(c.entries[3][i] << 7);
            wave_memory[WAVE_PTS + i] = int16_t(c.entries[4][i] << 7);
        } else {
            wave_memory[WAVE_PT + i] = int16_t(c.entries[2][i / 8] << 7);
        }
    }
}

// Output bits 7 to 0 of the noise waveform are register bits 22, 20, 16, 13,
// 11, 7, 4 and 2; one table per register byte gathers them.
void build_noise_tables()
{
    constexpr int taps[8] = {2, 4, 7, 11, 13, 16, 20, 22};
    memset(noise_bits, 0, sizeof noise_bits);
    for (int byte = 0; byte < 3; byte++) {
        for (int v = 0; v < 256; v++) {
            for (int out = 0; out < 8; out++) {
                // A tap belongs to the byte where this lands in 0-7: tap 13 is bit 5 of byte 1 and
                // feeds output bit 4.
                int bit = taps[out] - 8 * byte;
                if (bit >= 0 && bit < 8 && ((v >> bit) & 1)) {
                    noise_bits[byte][v] |= uint8_t(1 << out);
                }
            }
        }
    }
}

void build_filter_tables(int rate, bool filters)
{
    // The coefficients apply once per sample, so a higher rate needs proportionally smaller ones.
    const float scale = 44100.0f / float(rate);
    for (int i = 0; i < 2048; i++) {
        float lp = (std::pow(400.0f, float(i) / 2048.0f) / 60.0f + 0.05f) * scale;
        // At 44100 the curve starts near 0.067 and meets the upper limit from about entry 1382 on.
        lowpass_table[i] = std::clamp(lp, 0.01f, 1.0f);
        bandpass_table[i] = (0.002f + float(i) * 0.00010644531f) * scale;
    }
    for (int i = 0; i < 16; i++) {
        resonance_table[i] = 2.0f - float(i) * 0.06666667f;
    }
    // The two ends are set exactly, as the rounded step of the loop need not land on them.
    resonance_table[0] = 2.0f;
    resonance_table[15] = 1.0f;
    // With filters on, samples are scaled to -89..88, which leaves resonance some headroom within
    // a signed byte.
    const float k = filters ? 0.7f : 1.0f;
    for (int i = 0; i < 256; i++) {
        amplitude_table[i] = int8_t(std::trunc(float(i - 128) * k));
    }
}

uint8_t noise_byte(uint32_t r)
{
    return noise_bits[0][r & 0xFF] | noise_bits[1][(r >> 8) & 0xFF] |
           noise_bits[2][(r >> 16) & 0xFF];
}

// Steps the noise register k places at once (k below 16).
uint32_t noise_advance(uint32_t r, unsigned k)
{
    if (k == 0) {
        return r;
    }
    // The bits shifted in depend only on bits already in the register while k is at most 18, so
    // all k feedback bits come from one XOR. Bits above 22 are not masked off; no tap or feedback
    // reads them.
    return (r << k) | (((r >> (23 - k)) ^ (r >> (18 - k))) & ((1u << k) - 1));
}

// The same formula with k = 16, the number of shifts in one full turn of the accumulator.
uint32_t noise_step16(uint32_t r) { return (r << 16) | (((r >> 7) ^ (r >> 2)) & 0xFFFF); }

// Float to the signed byte the filter stores, without leaving int's range.
int8_t filter_byte(float v)
{
    // The upper limit is the largest float below 2^31. The byte cast then keeps the low 8 bits, so
    // 200 becomes -56.
    v = std::clamp(v, -2147483648.0f, 2147483520.0f);
    return int8_t(static_cast<int32_t>(v));
}

// Sets the step and bound for a phase, looping on when that phase is already over at the current
// level. Decay and sustain test opposite conditions, so they cannot bounce between each other.
void enter_phase(brisksid_voice *v, uint8_t phase)
{
    const brisksid_state *s = v->chip;
    for (;;) {
        v->phase = phase;
        switch (phase) {
        case PHASE_ATTACK:
            v->envelope_step = int32_t(s->envelope_rates[v->attack]);
            // An attack ends by overflowing past 0x7FFFFFFF, which reads as negative and so falls
            // below 0.
            v->envelope_bound = 0;
            return;
        case PHASE_DECAY: {
            uint32_t sustain = s->sustain_levels[v->sustain];
            if (v->level <= sustain) {
                phase = PHASE_SUSTAIN;
                continue;
            }
            int j = 0;
            while (decay_thresholds[j] > v->level) {
                j++;
            }
            // Level 0x20000000 lies below the first threshold but above the second, so j is 1 and
            // the step is halved. The shift of a negative number rounds down, so a nonzero rate
            // never shrinks to a zero step.
            v->envelope_step = -int32_t(s->envelope_rates[v->decay]) >> j;
            // Stops at whichever comes first, the next change of speed or the sustain level.
            v->envelope_bound = int32_t(std::max(decay_thresholds[j], sustain));
            return;
        }
        case PHASE_SUSTAIN:
            // A sustain level lowered during the note resumes the decay; a raised one leaves the
            // level where it is.
            if (v->level > s->sustain_levels[v->sustain]) {
                phase = PHASE_DECAY;
                continue;
            }
            v->envelope_step = 0;
            v->envelope_bound = 0;
            return;
        case PHASE_RELEASE: {
            if (v->level == 0) {
                phase = PHASE_IDLE;
                continue;
            }
            int j = 0;
            while (decay_thresholds[j] > v->level) {
                j++;
            }
            v->envelope_step = -int32_t(s->envelope_rates[v->release]) >> j;
            // In the slowest range the bound is 0, so the level has to go negative before the
            // envelope step clamps it and lets the voice go idle.
            v->envelope_bound = int32_t(decay_thresholds[j]);
            return;
        }
        default:
            v->envelope_step = 0;
            v->envelope_bound = 0;
            return;
        }
    }
}

// Derives everything the sample loop needs from the voice's seven registers. It expects configure
// to have set the frequency factor, envelope rates and sustain levels.
void update_voice(brisksid_voice *v)
{
    const uint8_t *r = v->registers;
    const uint8_t control = r[4];
    v->attack = r[5] >> 4;
    v->decay = r[5] & 0x0F;
    v->sustain = r[6] >> 4;
    v->release = r[6] & 0x0F;
    v->sync = (control >> 1) & 1;
    v->step = uint32_t((r[1] << 8) | r[0]) * v->chip->frequency_factor;
    const bool test = control & 0x08;
    // Test freezes the oscillator at position 0 and restarts the noise sequence.
    if (test) {
        v->step = 0;
        v->accumulator = 0;
        v->noise_register = NOISE_RELOAD;
    }
    v->noise = 0;
    // A shift of 20 leaves the accumulator's top 12 bits as an index into 4096 entries.
    v->wave_shift = 20;
    v->wave_offset = 0;
    v->wave_xor[1] = 0;
    const uint32_t pw = uint32_t((r[3] & 0x0F) << 8) | r[2];
    const bool ring = control & 0x04;
    // A combined waveform with pulse reads its table while the accumulator is
    // at or above the pulse width and the zero region behind it below: the
    // offset turns the lookup index into (i - pw) mod 4096 and the position
    // adds pw back, so index i reads entry i or, for i < pw, the zero region.
    auto pulse_combined = [&](uint32_t region) {
        v->wave_position = region + pw;
        // With pw 2048, index 0 turns into 2048 and reads the zero region, while index 2048 turns
        // into 0 and reads entry 2048. With pw 0 the offset wraps to 0.
        v->wave_offset = (4096 - pw) << 20;
    };
    switch (control >> 4) {
    case 0:
        v->wave_position = WAVE_SILENT;
        v->wave_shift = 31;
        break;
    case 1:
        v->wave_position = WAVE_T;
        if (ring) {
            // Inverts the 15-bit value while the ring source is in the upper half of its period.
            v->wave_xor[1] = 0x7FFF;
        }
        break;
    case 2:
        v->wave_position = WAVE_S;
        break;
    case 3:
        v->wave_position = WAVE_TS;
        if (ring) {
            v->wave_xor[1] = 0x7FFF;
        }
        break;
    case 4:
        // Starting pw entries early makes indexes below pw fall into the zero region in front of
        // the pulse table. Under test the index stays 0, which must read high.
        v->wave_position = test ? WAVE_P : WAVE_P - pw;
        break;
    case 5:
        pulse_combined(WAVE_PT);
        if (ring) {
            v->wave_xor[1] = 0x7FFF;
        }
        break;
    case 6:
        pulse_combined(WAVE_PS);
        break;
    case 7:
        pulse_combined(WAVE_PTS);
        // On the 6581 this table is all zero, and the inversion would turn its silence into full
        // level.
        if (ring && v->chip->model_8580) {
            v->wave_xor[1] = 0x7FFF;
        }
        break;
    case 8:
        v->noise = 1;
        break;
    default:
        // Noise with another waveform locks the noise register at zero.
        v->noise_register = 0;
        v->wave_position = WAVE_SILENT;
        v->wave_shift = 31;
        break;
    }

    const bool gate = control & 0x01;
    uint8_t phase = v->phase;
    // A gate switched off and on again between two updates still reads as on here; gate_flip is
    // what restarts the attack.
    if (phase <= PHASE_SUSTAIN) {
        if (!gate) {
            phase = PHASE_RELEASE;
        } else if (v->gate_flip) {
            phase = PHASE_ATTACK;
        }
    } else if (gate) {
        phase = PHASE_ATTACK;
    }
    // Entered even when the phase is unchanged, so that new rates and sustain levels take effect.
    enter_phase(v, phase);
    v->update = 0;
    v->gate_flip = 0;
}

void update_filter(brisksid_state *s)
{
    const uint8_t *r = s->registers;
    s->volume = r[0x18] & 0x0F;
    // Voice 3 is muted when bit 7 of register 0x18 is set, unless it is routed through the filter.
    s->voice3_audible = !((r[0x18] & 0x80) && !(r[0x17] & 0x04));
    if (s->filters) {
        for (int n = 0; n < 3; n++) {
            s->voice[n].filter = (r[0x17] >> n) & 1;
        }
        s->filter_type = r[0x18] & 0x70;
        // The integrators restart at zero when the type changes, since their old contents belong
        // to another response.
        if (s->filter_type != s->previous_filter_type) {
            s->previous_filter_type = s->filter_type;
            for (brisksid_voice &v : s->voice) {
                v.filter_low = v.filter_band = 0.0f;
            }
        }
        // An 11-bit value: 0x80 in the high register and 3 in the low one give 1027.
        s->cutoff = uint16_t((r[0x15] & 7) | (r[0x16] << 3));
        s->dy = s->filter_type == 0x20 ? bandpass_table[s->cutoff] : lowpass_table[s->cutoff];
        // The lower limit keeps the damping from vanishing when high resonance meets a high
        // cutoff.
        s->resdy = std::max(resonance_table[r[0x17] >> 4] - s->dy, 1.0f);
    } else {
        for (brisksid_voice &v : s->voice) {
            v.filter = 0;
        }
    }
    s->update = 0;
}

// Runs one step of a two-integrator filter whose low and band states persist in the voice. The
// input is the signed sample in filter_value, which the result replaces.
void run_voice_filter(const brisksid_state *s, brisksid_voice *v)
{
    const float in = float(v->filter_value);
    const float dy = s->dy;
    const float resdy = s->resdy;
    float &low = v->filter_low;
    float &band = v->filter_band;
    switch (s->filter_type) {
    case 0x00:
        // A routed voice with no filter type selected contributes the centre value, which is
        // silence.
        v->filter_value = 0;
        break;
    case 0x20:
        low += band * dy;
        band += in - low - band * resdy * dy;
        v->filter_value = filter_byte(std::trunc(band - 0.25f * low));
        break;
    case 0x40: {
        low += float(band * dy * 0.1);
        band += in - low - band * resdy * dy;
        float out = std::clamp(band - float(v->filter_value / 8), -128.0f, 127.0f);
        v->filter_value = filter_byte(std::trunc(out));
        break;
    }
    default:
        low += band * dy;
        band += dy * (in - low - band * resdy);
        switch (s->filter_type) {
        case 0x10:
        case 0x30:
            v->filter_value = filter_byte(std::trunc(low));
            break;
        case 0x50:
        case 0x70:
            // Takes half of the high-pass part off the input: with input 100 and low 60, the
            // result is 100 - 20 = 80.
            v->filter_value =
                int8_t(v->filter_value - (int(filter_byte(std::trunc(in - low))) >> 1));
            break;
        default:
            v->filter_value = filter_byte(std::trunc(in - low));
            break;
        }
        break;
    }
}

// The voice's waveform value before the envelope.
int32_t wave_value(const brisksid_voice *v, uint32_t accumulator, uint32_t noise_register)
{
    if (v->noise) {
        // The accumulator's top four bits count the 0-15 shifts made since the last wrap. The
        // shift by 7 lifts the byte to the 15-bit scale of the other waveforms.
        return int32_t(noise_byte(noise_advance(noise_register, accumulator >> 28))) << 7;
    }
    // The offset addition may wrap modulo 2^32, which the pulse lookups rely on.
    return v->wave_xor[v->ring_source->accumulator >> 31] ^
           wave_memory[v->wave_position + ((accumulator + v->wave_offset) >> v->wave_shift)];
}

void step_envelope(brisksid_voice *v)
{
    v->level += uint32_t(v->envelope_step);
    // Sustain and idle have step and bound 0, so they leave here.
    if (int32_t(v->level) >= v->envelope_bound) {
        return;
    }
    switch (v->phase) {
    case PHASE_ATTACK:
        // The overshoot is replaced by the exact peak, so decay starts from the same level however
        // large the attack step was.
        v->level = 0x7FFFFFFF;
        enter_phase(v, PHASE_DECAY);
        break;
    case PHASE_DECAY:
    case PHASE_RELEASE:
        if (int32_t(v->level) < 0) {
            v->level = 0;
        }
        // Re-entering the same phase selects the next slower range, or moves on to sustain or idle
        // once its end is reached.
        enter_phase(v, v->phase);
        break;
    default:
        break;
    }
}

}  // namespace

namespace {

brisksid_machine machine_world = {};

}  // namespace

// The struct is copied but its pointers are followed later, so the clock and settings they refer
// to must outlive the engine's use of them.
void brisksid_set_machine(const brisksid_machine &m) { machine_world = m; }

brisksid_state *brisksid_open(uint8_t *registers)
{
    // Zeroed memory is a valid starting point for levels and flags, but the voice links stay null
    // until configure runs.
    auto *s = static_cast<brisksid_state *>(mem_alloc_zeroed(1, sizeof(brisksid_state)));
    // The caller's array must hold all 32 registers.
    memcpy(s->registers, registers, sizeof s->registers);
    return s;
}

// Returns 0 while no machine clock is set and 1 on success. The sample rate must not be zero.
// Envelope levels survive a reconfigure.
int brisksid_configure(brisksid_state *s, int sample_rate, int cycles_per_second)
{
    if (machine_world.clk == nullptr) {
        return 0;
    }
    const int filters = *machine_world.filters;
    const int model = *machine_world.model;
    // Converts chip cycles to accumulator units per sample, with 8 extra bits below the chip's
    // 24-bit accumulator. 985248 cycles at 44100 samples give 5719. The 64-bit product cannot
    // overflow.
    s->frequency_factor =
        uint32_t(((uint32_t(cycles_per_second) & 0xFFFFFF) * 256ull) / uint32_t(sample_rate));
    for (int i = 0; i < 16; i++) {
        // Sustain 15 becomes 0x7FFFFFF8, just under the attack peak.
        s->sustain_levels[i] = uint32_t(i) * 0x08888888u;
        s->envelope_rates[i] = s->frequency_factor * 4000u / envelope_periods[i];
    }
    s->update = 1;
    s->filters = filters;
    // Must precede the filter update, which reads these tables.
    build_filter_tables(sample_rate, filters != 0);
    update_filter(s);
    // The model decides the ring-modulation rule of the voice update below.
    s->model_8580 = model == 1;
    for (int n = 0; n < 3; n++) {
        brisksid_voice &v = s->voice[n];
        v.number = n;
        v.chip = s;
        v.noise_register = NOISE_RELOAD;
        v.filter_low = v.filter_band = 0.0f;
        v.filter_value = 0;
        v.ring_source = &s->voice[(n + 2) % 3];
        v.sync_target = &s->voice[(n + 1) % 3];
        // Points into this state's own register copy, so stores become visible to the voice
        // without further copying.
        v.registers = s->registers + 7 * n;
        v.update = 1;
        update_voice(&v);
    }
    build_wave_memory(s->model_8580);
    build_noise_tables();
    return 1;
}

void brisksid_store(brisksid_state *s, uint16_t reg, uint8_t value)
{
    reg &= 0x1F;
    if (reg >= 21) {
        s->update = 1;
    } else {
        brisksid_voice &v = s->voice[reg / 7];
        v.update = 1;
        // Compares with the old byte, so this has to come before the register is overwritten.
        if (reg % 7 == 4 && ((s->registers[reg] ^ value) & 1)) {
            v.gate_flip = 1;
        }
    }
    s->last_store_value = value;
    s->store_decay_counter = 8;
    s->last_store_clock = *machine_world.clk;
    s->registers[reg] = value;
}

uint8_t brisksid_read(brisksid_state *s, uint16_t reg)
{
    reg &= 0x1F;
    switch (reg) {
    case 0x19:
    case 0x1A:
        return 0xFF;
    case 0x1C:
        // Turns the 31-bit level into 8 bits; the peak reads as 255.
        return uint8_t(s->voice[2].level >> 23);
    case 0x1B: {
        brisksid_voice &v = s->voice[2];
        uint32_t d = uint32_t(sound_samples_pending()) * v.step & 0xFFFF;
        uint32_t noise = v.noise_register;
        // A sum smaller than its addend has wrapped, which means sixteen more noise shifts. They
        // go to a local copy, so reading never disturbs the rendered voice.
        if (v.noise && v.accumulator + d < d) {
            noise = noise_step16(noise);
        }
        return uint8_t(wave_value(&v, v.accumulator + d, noise) >> 7);
    }
    default:
        // The data bus holds the last stored byte, its bits fading from bit 0
        // up, one every 13 cycles.
        while (s->store_decay_counter != 0 &&
               s->last_store_clock + STORE_DECAY_CYCLES < *machine_world.clk) {
            // Advancing by whole periods instead of jumping to the current clock keeps the
            // remainder for the next read.
            s->last_store_clock += STORE_DECAY_CYCLES;
            // Counter 8 gives mask 0xFE, 7 gives 0xFD and so on to 0x7F at 1, so after eight steps
            // the byte is zero.
            s->last_store_value &= uint8_t(0xFEFF >> s->store_decay_counter);
            s->store_decay_counter--;
        }
        return s->last_store_value;
    }
}

// Clears through the normal store path, so open gates count as flipped and every voice is marked;
// the next render applies it. The clock is set last because each store stamps its own.
void brisksid_reset(brisksid_state *s, CLOCK clock)
{
    for (uint16_t reg = 0; reg < 32; reg++) {
        brisksid_store(s, reg, 0);
    }
    s->last_store_clock = clock;
}

// Keeps the age of the last store unchanged when the machine's clock is set back by the same
// amount.
void brisksid_rebase_clock(brisksid_state *s, CLOCK amount) { s->last_store_clock -= amount; }

int brisksid_render_samples(brisksid_state *s, int16_t *buffer, int count, int stride)
{
    // Pending register changes take effect here, once per call, and hold for all its samples.
    if (s->update) {
        update_filter(s);
    }
    for (brisksid_voice &v : s->voice) {
        if (v.update) {
            update_voice(&v);
        }
    }
    brisksid_voice *const v = s->voice;
    for (int i = 0; i < count; i++) {
        bool sync[3] = {};
        for (int n = 0; n < 3; n++) {
            v[n].accumulator += v[n].step;
            if (v[n].accumulator < v[n].step) {
                v[n].noise_register = noise_step16(v[n].noise_register);
                if (v[n].sync_target->sync) {
                    // Syncs are collected first and applied after all three voices have advanced,
                    // so no restart hides another voice's wrap.
                    sync[(n + 1) % 3] = true;
                }
            }
        }
        for (int n : {0, 2, 1}) {
            if (sync[n]) {
                // The noise shifts implied by the accumulator must be stored before it is cleared,
                // or the noise sequence would jump back.
                v[n].noise_register = noise_advance(v[n].noise_register, v[n].accumulator >> 28);
                v[n].accumulator = 0;
            }
        }
        uint32_t sum = 0;
        for (int n = 0; n < 3; n++) {
            brisksid_voice &voice = v[n];
            step_envelope(&voice);
            // Envelope and waveform are both 15-bit, so a product stays below 2^30 and the sum of
            // three fits in 32 unsigned bits.
            uint32_t e = voice.level >> 16;
            uint32_t o = 0;
            // A muted voice 3 skips the lookup but keeps running, as its oscillator and envelope
            // can still be read through registers 0x1B and 0x1C.
            if (e != 0 && (n != 2 || s->voice3_audible)) {
                o = e * uint32_t(wave_value(&voice, voice.accumulator, voice.noise_register));
            }
            if (s->filters) {
                voice.filter_value = amplitude_table[o >> 22];
                if (voice.filter) {
                    run_voice_filter(s, &voice);
                }
                // Returns the signed sample to the unsigned scale of the unfiltered path.
                o = uint32_t(voice.filter_value + 128) << 22;
            }
            sum += o;
        }
        // The shifted sum is at most 3071, so centring and volume 15 give -23040 to 23025, within
        // 16 bits. The stride leaves room for interleaved channels.
        buffer[size_t(i) * stride] = int16_t((int(sum >> 20) - 1536) * s->volume);
    }
    return count;
}

std::string brisksid_describe_state(brisksid_state *s)
{
    std::string text = str_format("#SID: clk=%ld v=%d s3=%d\n", long(*machine_world.clk), s->volume,
                                  s->voice3_audible);
    for (const brisksid_voice &v : s->voice) {
        uint32_t pw = uint32_t((v.registers[3] & 0x0F) << 8) | v.registers[2];
        // Step divided by the frequency factor is the frequency register again; a further 16 gives
        // roughly hertz at a clock near 1 MHz. Pulse width 4095 shows as 100%.
        text += str_format("#SID: V%d: e=%5.1f%%(%c) w=%6.1fHz(%c) f=%5.1f%% p=%5.1f%%\n", v.number,
                           v.level * 100.0 / 2147483647.0, "ADSRI"[v.phase],
                           v.step / (double(s->frequency_factor) * 16.0),
                           "0123456789ABCDEF"[v.registers[4] >> 4],
                           v.accumulator * 100.0 / 4294967295.0, pw / 40.95);
    }
    return text;
}

// The index is not checked; it must stay below the size reported for the same table.
uint8_t brisksid_combined_entry(brisksid_combined table, int i)
{
    return combined().entries[int(table)][i];
}

int brisksid_combined_size(brisksid_combined table) { return combined_models[int(table)].size; }

namespace {

sid_engine_state *hook_open(uint8_t *registers) { return brisksid_open(registers); }
// The downcast holds because every state handed to these hooks comes from hook_open.
brisksid_state *fast(sid_engine_state *state) { return static_cast<brisksid_state *>(state); }
int hook_configure(sid_engine_state *state, int rate, int cycles)
{
    return brisksid_configure(fast(state), rate, cycles);
}
// Pairs with the zeroed allocation made on open; the voices own no memory of their own.
void hook_close(sid_engine_state *state) { mem_free(fast(state)); }
uint8_t hook_read(sid_engine_state *state, uint16_t reg) { return brisksid_read(fast(state), reg); }
void hook_store(sid_engine_state *state, uint16_t reg, uint8_t value)
{
    brisksid_store(fast(state), reg, value);
}
void hook_reset(sid_engine_state *state, CLOCK clock) { brisksid_reset(fast(state), clock); }
int hook_render(sid_engine_state *state, int16_t *buffer, int frames, int stride, int *)
{
    return brisksid_render_samples(fast(state), buffer, frames, stride);
}
void hook_rebase(sid_engine_state *state, CLOCK amount)
{
    brisksid_rebase_clock(fast(state), amount);
}
std::string hook_describe(sid_engine_state *state) { return brisksid_describe_state(fast(state)); }
void hook_export(sid_engine_state *, sid_snapshot_state *) {}
void hook_import(sid_engine_state *, const sid_snapshot_state *) {}

}  // namespace

const sid_engine brisksid_hooks = {
    .open = hook_open,
    .configure = hook_configure,
    .close = hook_close,
    .read = hook_read,
    .store = hook_store,
    .reset = hook_reset,
    .render = hook_render,
    .rebase_clock = hook_rebase,
    .describe_state = hook_describe,
    .export_state = hook_export,
    .import_state = hook_import,
};
