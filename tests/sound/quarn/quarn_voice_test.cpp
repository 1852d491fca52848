/*
 * Drives the envelope, the oscillator and the voice that joins them directly, without an engine or
 * a sound device, and checks their fields against exact cycle counts and register values. A
 * typical test constructs a struct, writes registers, sometimes sets fields by hand to reach a
 * state quickly, then clocks it and compares. The functions that run n cycles at once are held to
 * the single-cycle functions as their reference, so a change to either must keep both in step.
 */
#include "sound/quarn/quarn_voice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Cycles until the level changes, stepping one cycle at a time.
int cycles_to_next_level(quarn_envelope *e, int limit)
{
    const int level = e->level;
    for (int n = 1; n <= limit; n++) {
        quarn_envelope_clock(e);
        if (e->level != level) {
            return n;
        }
    }
    // A change is reported as 1 or more, so -1 can only mean that the level held for the whole
    // limit.
    return -1;
}

// With attack 0 level n is reached at cycle 9 * n, and the top at 255 * 9 = 2295. Reaching 255
// must itself switch the phase to decay and load the period of the decay nibble, here entry 0.
TEST(QuarnEnvelope, AttackZeroStepsEveryNineCyclesAndEntersDecay)
{
    quarn_envelope e;
    quarn_envelope_construct(&e);
    quarn_envelope_write_attack_decay(&e, 0x00);
    quarn_envelope_write_sustain_release(&e, 0xF0);
    quarn_envelope_write_control(&e, 1);
    int cycle = 0;
    for (int level = 1; level <= 255; level++) {
        // Adding up the waits checks absolute time, so a late step cannot hide behind an early
        // one. A timeout leaves the level unchanged and fails at the next assertion.
        cycle += cycles_to_next_level(&e, 100);
        ASSERT_EQ(e.level, level);
        ASSERT_EQ(cycle, 9 * level);
    }
    EXPECT_EQ(cycle, 2295);
    EXPECT_EQ(e.phase, QUARN_DECAY_SUSTAIN);
    EXPECT_EQ(e.rate_period, quarn_rate_periods[0]);
}

TEST(QuarnEnvelope, ReleaseZeroFollowsTheExponentialPeriodsAndHoldsAtZero)
{
    quarn_envelope e;
    quarn_envelope_construct(&e);
    quarn_envelope_write_attack_decay(&e, 0x00);
    quarn_envelope_write_sustain_release(&e, 0xF0);
    quarn_envelope_write_control(&e, 1);
    // Exactly the length of the attack, so the gate drops at the moment the level gets to 255.
    for (int i = 0; i < 2295; i++) {
        quarn_envelope_clock(&e);
    }
    ASSERT_EQ(e.level, 255);
    quarn_envelope_write_control(&e, 0);
    // The first step only has to come within 100 cycles; exact spacing is checked from level 253
    // down.
    ASSERT_NE(cycles_to_next_level(&e, 100), -1);
    ASSERT_EQ(e.level, 254);
    // Each spacing is the rate period 9 times an exponential period: 1, 2, 4, 8, 16 and 30 give 9,
    // 18, 36, 72, 144 and 270. The new period applies on reaching 93, 54, 26, 14 and 6, so the
    // step from 93 to 92 already takes 18 cycles.
    struct Span {
        int from, to, apart;
    } spans[] = {{253, 93, 9}, {92, 54, 18}, {53, 26, 36}, {25, 14, 72}, {13, 6, 144}, {5, 0, 270}};
    for (const Span &s : spans) {
        for (int level = s.from; level >= s.to; level--) {
            ASSERT_EQ(cycles_to_next_level(&e, 1000), s.apart) << "to level " << level;
            ASSERT_EQ(e.level, level);
        }
    }
    EXPECT_EQ(e.hold_zero, 1);
    // At zero the envelope must stop instead of wrapping to 255. The limit is far beyond the 270
    // cycles of the slowest step above.
    EXPECT_EQ(cycles_to_next_level(&e, 200000), -1);
    EXPECT_EQ(e.level, 0);
    quarn_envelope_write_control(&e, 1);
    EXPECT_EQ(e.hold_zero, 0);
    // Gate on frees the level, but the rate counter may stand anywhere in its period, so the first
    // step is due after 1 to 9 cycles.
    const int wait = cycles_to_next_level(&e, 100);
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 9);
    EXPECT_EQ(e.level, 1);
}

TEST(QuarnEnvelope, ARatePeriodBelowTheCounterWrapsThroughTheWholeCounter)
{
    for (bool at_once : {false, true}) {
        quarn_envelope e;
        quarn_envelope_construct(&e);
        quarn_envelope_write_attack_decay(&e, 0x70);
        quarn_envelope_write_control(&e, 1);
        // Attack 7 has period 313, so 100 is a count that normal running reaches. The next write
        // drops the period to 9, below the counter, which then has to run on through its wrap
        // before it meets the period.
        e.rate_counter = 100;
        quarn_envelope_write_attack_decay(&e, 0x00);
        ASSERT_EQ(e.rate_period, 9);
        if (at_once) {
            // The batch stops one cycle short of the 32676 that single steps need, then the last
            // cycle makes the step. This pins the wrap in the batch function to the exact cycle.
            quarn_envelope_clock_cycles(&e, 32675);
            EXPECT_EQ(e.level, 0);
            quarn_envelope_clock_cycles(&e, 1);
            EXPECT_EQ(e.level, 1);
        } else {
            EXPECT_EQ(cycles_to_next_level(&e, 40000), 32676);  // 9 - 100 + 0x7FFF
        }
    }
}

// A sustain level is its nibble repeated in both halves of the byte: 17 * 10 = 170 = 0xAA.
TEST(QuarnEnvelope, RatePeriodsAndSustainLevels)
{
    const int periods[16] = {9,   32,  63,   95,   149,  220,   267,   313,
                             392, 977, 1954, 3126, 3907, 11720, 19532, 31251};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(quarn_rate_periods[i], periods[i]);
        EXPECT_EQ(quarn_sustain_levels[i], 17 * i);
    }
}

// A register write changes the running period only if it holds the nibble of the current phase. In
// release, 0x3A selects entry 10 at once, while the attack write 0x5C is merely stored; its 5
// takes effect when the gate opens, and closing the gate brings entry 10 back.
TEST(QuarnEnvelope, ResetAndWritesSetTheRatePeriodOfTheirPhase)
{
    quarn_envelope e;
    quarn_envelope_construct(&e);
    EXPECT_EQ(e.phase, QUARN_RELEASE);
    EXPECT_EQ(e.rate_period, 9);
    EXPECT_EQ(e.exponential_period, 1);
    EXPECT_EQ(e.hold_zero, 1);
    quarn_envelope_write_sustain_release(&e, 0x3A);
    EXPECT_EQ(e.rate_period, quarn_rate_periods[0xA]);
    quarn_envelope_write_attack_decay(&e, 0x5C);
    EXPECT_EQ(e.rate_period, quarn_rate_periods[0xA]);
    quarn_envelope_write_control(&e, 1);
    EXPECT_EQ(e.phase, QUARN_ATTACK);
    EXPECT_EQ(e.rate_period, quarn_rate_periods[5]);
    EXPECT_EQ(e.hold_zero, 0);
    quarn_envelope_write_control(&e, 0);
    EXPECT_EQ(e.phase, QUARN_RELEASE);
    EXPECT_EQ(e.rate_period, quarn_rate_periods[0xA]);
}

quarn_oscillator fresh_oscillator()
{
    quarn_oscillator o;
    quarn_oscillator_construct(&o);
    return o;
}

// Each shift moves the register up one bit within 23 bits, and in these first steps a zero enters
// at the bottom: 0x7FFFF0 becomes 0x7FFFE0. The output picks scattered bits, so it stays the same
// until a zero arrives at one of them.
TEST(QuarnOscillator, NoiseShiftsFromTheReloadValue)
{
    uint32_t r = QUARN_NOISE_RELOAD;
    const uint32_t expected[] = {0x7FFFF0, 0x7FFFE0, 0x7FFFC0};
    for (uint32_t e : expected) {
        r = quarn_noise_shift(r);
        EXPECT_EQ(r, e);
    }
    quarn_oscillator o = fresh_oscillator();
    quarn_oscillator_write_control(&o, 0x80);
    const int outputs[] = {0xFE0, 0xFE0, 0xFC0, 0xFC0, 0xFC0, 0xF80};
    for (int out : outputs) {
        EXPECT_EQ(quarn_oscillator_output(&o), out);
        o.noise = quarn_noise_shift(o.noise);
    }
}

TEST(QuarnOscillator, NoiseRegisterHasItsFullPeriod)
{
    uint32_t r = QUARN_NOISE_RELOAD;
    int shifts = 0;
    do {
        // 8388607 is 2^23 - 1, every state of 23 bits but zero. The cap of 9000000 ends the loop
        // if the register never comes back to its start.
        r = quarn_noise_shift(r);
        shifts++;
    } while (r != QUARN_NOISE_RELOAD && shifts < 9000000);
    EXPECT_EQ(shifts, 8388607);
}

TEST(QuarnOscillator, NoiseShiftsWhenBit19Rises)
{
    quarn_oscillator o = fresh_oscillator();
    // Frequency 0x1000 sets bit 19 (0x80000) after 128 cycles and again every 0x100000 / 0x1000 =
    // 256 cycles, hence 128, 384 and 640.
    quarn_oscillator_write_frequency_high(&o, 0x10);
    std::vector<int> shifts;
    for (int cycle = 1; cycle <= 700; cycle++) {
        const uint32_t before = o.noise;
        quarn_oscillator_clock(&o);
        if (o.noise != before) {
            shifts.push_back(cycle);
        }
    }
    EXPECT_EQ(shifts, (std::vector<int>{128, 384, 640}));
}

TEST(QuarnOscillator, TestBitClearsAndReloadsTheNoiseRegister)
{
    quarn_oscillator o = fresh_oscillator();
    o.noise = 0x123456;
    o.accumulator = 0x345678;
    // Setting the test bit clears both registers and holds the accumulator at zero even when
    // clocked. The noise register gets its reload value only when the bit is released.
    quarn_oscillator_write_control(&o, 0x88);
    EXPECT_EQ(o.noise, 0u);
    EXPECT_EQ(o.accumulator, 0u);
    quarn_oscillator_write_frequency_high(&o, 0x40);
    quarn_oscillator_clock(&o);
    EXPECT_EQ(o.accumulator, 0u);
    quarn_oscillator_write_control(&o, 0x80);
    EXPECT_EQ(o.noise, QUARN_NOISE_RELOAD);
}

TEST(QuarnOscillator, NoiseWithAnotherWaveformIsSilentWhileTheRegisterRuns)
{
    for (int waveform = 9; waveform <= 15; waveform++) {
        quarn_oscillator o = fresh_oscillator();
        quarn_oscillator_write_control(&o, waveform << 4);
        // At 0xFF00 per cycle, 1000 cycles carry bit 19 through about 62 rises, enough for the
        // register to move while the output stays zero.
        quarn_oscillator_write_frequency_high(&o, 0xFF);
        const uint32_t start = o.noise;
        for (int i = 0; i < 1000; i++) {
            quarn_oscillator_clock(&o);
            ASSERT_EQ(quarn_oscillator_output(&o), 0) << waveform;
        }
        EXPECT_NE(o.noise, start) << waveform;
    }
}

// The triangle is inverted when its fold bit is set. With ring on, that bit is the exclusive or of
// both bit 23s, so 0x400000 gives 0x800 against a low source and 0x7FF against a high one. With
// ring off only the oscillator's own bit counts.
TEST(QuarnOscillator, RingedTriangleFoldsOnTheXorOfBothBit23s)
{
    quarn_oscillator source = fresh_oscillator();
    quarn_oscillator o = fresh_oscillator();
    o.sync_source = &source;
    quarn_oscillator_write_control(&o, 0x14);
    o.accumulator = 0x400000;
    source.accumulator = 0;
    EXPECT_EQ(quarn_oscillator_output(&o), 0x800);
    source.accumulator = 0x800000;
    EXPECT_EQ(quarn_oscillator_output(&o), 0x7FF);
    o.accumulator = 0xC00000;
    EXPECT_EQ(quarn_oscillator_output(&o), 0x800);
    quarn_oscillator_write_control(&o, 0x10);
    EXPECT_EQ(quarn_oscillator_output(&o), 0x7FF);
}

TEST(QuarnOscillator, OutputByWaveform)
{
    quarn_oscillator o = fresh_oscillator();
    o.accumulator = 0x9ABCDE;
    quarn_oscillator_write_pulse_width_low(&o, 0x00);
    quarn_oscillator_write_pulse_width_high(&o, 0x09);
    quarn_oscillator_write_control(&o, 0x20);
    EXPECT_EQ(quarn_oscillator_output(&o), 0x9AB);
    quarn_oscillator_write_control(&o, 0x10);
    EXPECT_EQ(quarn_oscillator_output(&o), int((~0x9ABCDEu >> 11) & 0xFFF));
    quarn_oscillator_write_control(&o, 0x40);
    EXPECT_EQ(quarn_oscillator_output(&o), 0xFFF);  // 0x9AB >= 0x900
    // The width becomes 0x9AC, one above the accumulator's top bits 0x9AB, so the pulse goes low.
    quarn_oscillator_write_pulse_width_low(&o, 0xAC);
    EXPECT_EQ(o.pulse_width, 0x9AC);
    EXPECT_EQ(quarn_oscillator_output(&o), 0);
    quarn_oscillator_write_control(&o, 0x48);  // test holds the pulse high
    EXPECT_EQ(quarn_oscillator_output(&o), 0xFFF);
    quarn_oscillator_write_control(&o, 0x30);
    // Set again because the test bit above cleared the accumulator. The top twelve bits index the
    // table, whose bytes are shifted up by four to fill twelve bits.
    o.accumulator = 0xFFF000;
    EXPECT_EQ(quarn_oscillator_output(&o), o.saw_triangle[0xFFF] << 4);
    quarn_oscillator_write_control(&o, 0x50);
    // Width zero keeps the pulse high for every accumulator value, so the table entry comes
    // through.
    o.pulse_width = 0;
    o.accumulator = 0x7FF000;
    EXPECT_EQ(quarn_oscillator_output(&o), (o.pulse_triangle[0x7FF] << 4) & 0xFFF);
    quarn_oscillator_write_control(&o, 0x00);
    EXPECT_EQ(quarn_oscillator_output(&o), 0);
}

// The fields n cycles at once change, compared with n single cycles.
void expect_same_oscillator(const quarn_oscillator &a, const quarn_oscillator &b, int n)
{
    EXPECT_EQ(a.accumulator, b.accumulator) << n;
    EXPECT_EQ(a.noise, b.noise) << n;
    EXPECT_EQ(a.bit23_rose, b.bit23_rose) << n;
}

TEST(QuarnOscillator, NCyclesAtOnceMatchSingleCycles)
{
    std::mt19937 random(38);
    for (int round = 0; round < 3000; round++) {
        quarn_oscillator a = fresh_oscillator();
        a.accumulator = random() & 0xFFFFFF;
        a.noise = random() & 0x7FFFFF;
        // Every fifth round takes a frequency below 256, where bit 19 seldom rises. At the other
        // end the total advance can pass 32 bits, as 65535 * 69999 = 4587384465 does, and the
        // noise shifts must still be counted right.
        a.frequency = int(round % 5 == 0 ? random() & 0xFF : random() & 0xFFFF);
        a.test = round % 7 == 0;
        a.bit23_rose = int(random() & 1);
        quarn_oscillator b = a;
        // Every third batch is shorter than 20 cycles and may be zero, which must change nothing.
        const int n = round % 3 == 0 ? int(random() % 20) : int(random() % 70000);
        quarn_oscillator_clock_cycles(&a, n);
        for (int i = 0; i < n; i++) {
            quarn_oscillator_clock(&b);
        }
        expect_same_oscillator(a, b, n);
    }
}

// The counters are compared along with the level, since a wrong counter would otherwise show only
// at some later step.
void expect_same_envelope(const quarn_envelope &a, const quarn_envelope &b, int n)
{
    EXPECT_EQ(a.rate_counter, b.rate_counter) << n;
    EXPECT_EQ(a.rate_period, b.rate_period) << n;
    EXPECT_EQ(a.exponential_counter, b.exponential_counter) << n;
    EXPECT_EQ(a.exponential_period, b.exponential_period) << n;
    EXPECT_EQ(a.level, b.level) << n;
    EXPECT_EQ(a.phase, b.phase) << n;
    EXPECT_EQ(a.hold_zero, b.hold_zero) << n;
}

TEST(QuarnEnvelope, NCyclesAtOnceMatchSingleCycles)
{
    std::mt19937 random(3805);
    for (int round = 0; round < 2000; round++) {
        quarn_envelope a;
        quarn_envelope_construct(&a);
        // Odd rounds keep attack, decay and release at 0 to 3, periods 9 to 95, so that long
        // batches go through many steps and phase changes. Even rounds draw from all sixteen
        // rates.
        quarn_envelope_write_attack_decay(&a, int(random() & 0xFF) & (round % 2 ? 0x33 : 0xFF));
        quarn_envelope_write_sustain_release(&a, int(random() & 0xFF) & (round % 2 ? 0xF3 : 0xFF));
        quarn_envelope_write_control(&a, round % 4 != 3);
        // Set after the gate write, so a batch can start at any level in attack or release.
        a.level = int(random() & 0xFF);
        a.hold_zero = a.level == 0 && round % 5 == 0;
        // Counters past the period, as a period change leaves them.
        a.rate_counter = int(random() % (round % 3 == 0 ? 0x7FFF : a.rate_period));
        static const int periods[] = {1, 2, 4, 8, 16, 30};
        a.exponential_period = periods[random() % 6];
        a.exponential_counter = int(random() % a.exponential_period);
        quarn_envelope b = a;
        const int n = round % 3 == 0 ? int(random() % 40) : int(random() % 200000);
        quarn_envelope_clock_cycles(&a, n);
        for (int i = 0; i < n; i++) {
            quarn_envelope_clock(&b);
        }
        expect_same_envelope(a, b, n);
    }
}

TEST(QuarnVoice, ZeroLevelAndDcPerModel)
{
    quarn_voice v;
    quarn_voice_construct(&v);
    EXPECT_EQ(v.zero_level, 0x380);
    EXPECT_EQ(v.dc, 522240);
    // Silent: (0 - zero level) x level 0 + DC.
    EXPECT_EQ(quarn_voice_output(&v), 522240);
    quarn_voice_set_model(&v, 1);
    EXPECT_EQ(v.zero_level, 0x800);
    EXPECT_EQ(v.dc, 0);
    // The level is set by hand and nothing is clocked, so it stays at 10 although the gate is off.
    v.envelope.level = 10;
    quarn_voice_write_control(&v, 0x20);
    v.oscillator.accumulator = 0x900000;
    EXPECT_EQ(quarn_voice_output(&v), (0x900 - 0x800) * 10);
}

TEST(QuarnVoice, ControlWriteSetsWaveformAndGateAndResetKeepsTheWaveform)
{
    quarn_voice v;
    quarn_voice_construct(&v);
    // 0x47 selects waveform 4 and sets ring (4), sync (2) and gate (1), leaving the test bit (8)
    // clear.
    quarn_voice_write_control(&v, 0x47);
    EXPECT_EQ(v.oscillator.waveform, 4);
    EXPECT_EQ(v.oscillator.ring, 1);
    EXPECT_EQ(v.oscillator.sync, 1);
    EXPECT_EQ(v.envelope.gate, 1);
    EXPECT_EQ(v.envelope.phase, QUARN_ATTACK);
    quarn_voice_reset(&v);
    EXPECT_EQ(v.oscillator.waveform, 4);
    EXPECT_EQ(v.oscillator.sync, 0);
    EXPECT_EQ(v.oscillator.noise, QUARN_NOISE_RELOAD);
    EXPECT_EQ(v.envelope.gate, 0);
    EXPECT_EQ(v.envelope.phase, QUARN_RELEASE);
}

}  // namespace
