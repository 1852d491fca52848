/*
 * Sets up a voice's oscillator and envelope and turns register bytes into the fields that the
 * header's inline clock and output routines read. Construction resets both parts and picks model
 * 0. Envelope writes also refresh the stored rate period when the running phase uses it, since the
 * clock compares its counter with that number.
 */
#include "sound/quarn/quarn_voice.h"

#include "sound/quarn/quarn_waves.h"

// Every period fits the 15-bit rate counter, so a match is always reached; at rate 0 a full attack
// takes 255 steps of 9 cycles, about 2295.
const int quarn_rate_periods[16] = {9,   32,  63,   95,   149,  220,   267,   313,
                                    392, 977, 1954, 3126, 3907, 11720, 19532, 31251};
const int quarn_sustain_levels[16] = {0,   17,  34,  51,  68,  85,  102, 119,
                                      136, 153, 170, 187, 204, 221, 238, 255};

void quarn_oscillator_construct(quarn_oscillator *o)
{
    // Linked to itself, a lone oscillator has valid pointers: ring modulation XORs the accumulator
    // with itself and never folds, and self-sync cancels out.
    o->sync_source = o;
    o->sync_destination = o;
    o->waveform = 0;
    quarn_oscillator_reset(o);
    quarn_oscillator_set_model(o, 0);
}

void quarn_oscillator_reset(quarn_oscillator *o)
{
    o->accumulator = 0;
    o->frequency = 0;
    o->pulse_width = 0;
    o->test = 0;
    o->ring = 0;
    o->sync = 0;
    o->bit23_rose = 0;
    o->noise = QUARN_NOISE_RELOAD;
}

void quarn_oscillator_set_model(quarn_oscillator *o, int is_8580)
{
    o->saw_triangle = quarn_wave_table(is_8580, QUARN_SAW_TRIANGLE);
    o->pulse_triangle = quarn_wave_table(is_8580, QUARN_PULSE_TRIANGLE);
    o->pulse_saw = quarn_wave_table(is_8580, QUARN_PULSE_SAW);
    o->pulse_saw_triangle = quarn_wave_table(is_8580, QUARN_PULSE_SAW_TRIANGLE);
}

void quarn_oscillator_write_frequency_low(quarn_oscillator *o, int value)
{
    o->frequency = (o->frequency & 0xFF00) | (value & 0xFF);
}

void quarn_oscillator_write_frequency_high(quarn_oscillator *o, int value)
{
    o->frequency = ((value & 0xFF) << 8) | (o->frequency & 0xFF);
}

void quarn_oscillator_write_pulse_width_low(quarn_oscillator *o, int value)
{
    o->pulse_width = (o->pulse_width & 0xF00) | (value & 0xFF);
}

void quarn_oscillator_write_pulse_width_high(quarn_oscillator *o, int value)
{
    o->pulse_width = ((value & 0x0F) << 8) | (o->pulse_width & 0xFF);
}

void quarn_oscillator_write_control(quarn_oscillator *o, int value)
{
    const int test = (value >> 3) & 1;
    o->waveform = (value >> 4) & 0x0F;
    o->ring = (value >> 2) & 1;
    o->sync = (value >> 1) & 1;
    // Clocking stops while test is set, so both registers stay at zero. A zero noise register
    // would shift in zeros forever, hence the reload when test falls.
    if (test) {
        o->accumulator = 0;
        o->noise = 0;
    } else if (o->test) {
        o->noise = QUARN_NOISE_RELOAD;
    }
    o->test = test;
}

void quarn_envelope_construct(quarn_envelope *e) { quarn_envelope_reset(e); }

void quarn_envelope_reset(quarn_envelope *e)
{
    e->rate_counter = 0;
    e->exponential_counter = 0;
    e->level = 0;
    e->attack = e->decay = e->sustain = e->release = 0;
    e->gate = 0;
    e->exponential_period = 1;
    e->phase = QUARN_RELEASE;
    e->rate_period = quarn_rate_periods[0];
    // Without this hold, the release phase would step level 0 down to 255.
    e->hold_zero = 1;
}

void quarn_envelope_write_control(quarn_envelope *e, int value)
{
    const int gate = value & 1;
    // Only gate edges change the phase. Level and rate counter carry on: with the counter at 100
    // and a new period of 9, the first step comes after 32676 cycles, once the counter has
    // wrapped.
    if (!e->gate && gate) {
        e->phase = QUARN_ATTACK;
        e->rate_period = quarn_rate_periods[e->attack];
        e->hold_zero = 0;
    } else if (e->gate && !gate) {
        e->phase = QUARN_RELEASE;
        e->rate_period = quarn_rate_periods[e->release];
    }
    e->gate = gate;
}

void quarn_envelope_write_attack_decay(quarn_envelope *e, int value)
{
    e->attack = (value >> 4) & 0x0F;
    e->decay = value & 0x0F;
    if (e->phase == QUARN_ATTACK) {
        e->rate_period = quarn_rate_periods[e->attack];
    } else if (e->phase == QUARN_DECAY_SUSTAIN) {
        e->rate_period = quarn_rate_periods[e->decay];
    }
}

void quarn_envelope_write_sustain_release(quarn_envelope *e, int value)
{
    e->sustain = (value >> 4) & 0x0F;
    e->release = value & 0x0F;
    if (e->phase == QUARN_RELEASE) {
        e->rate_period = quarn_rate_periods[e->release];
    }
}

void quarn_voice_construct(quarn_voice *v)
{
    quarn_oscillator_construct(&v->oscillator);
    quarn_envelope_construct(&v->envelope);
    quarn_voice_set_model(v, 0);
}

void quarn_voice_set_model(quarn_voice *v, int is_8580)
{
    quarn_oscillator_set_model(&v->oscillator, is_8580);
    if (is_8580) {
        // Output is (wave - zero_level) * level + dc, so at full level the 8580 spans -522240 to
        // 521985, while the 6581 starts at 293760.
        v->zero_level = 0x800;
        v->dc = 0;
    } else {
        v->zero_level = 0x380;
        v->dc = 0x800 * 255;
    }
}

void quarn_voice_write_control(quarn_voice *v, int value)
{
    quarn_oscillator_write_control(&v->oscillator, value);
    quarn_envelope_write_control(&v->envelope, value);
}

void quarn_voice_reset(quarn_voice *v)
{
    quarn_oscillator_reset(&v->oscillator);
    quarn_envelope_reset(&v->envelope);
}
