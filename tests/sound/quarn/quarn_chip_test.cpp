/*
 * Exercises the emulated sound chip through its C interface: register access, sampling set-up,
 * rendering, cycle stepping and state snapshots. Most tests share a fixture that constructs a chip
 * before the test and destroys it afterwards, then write registers or fields, advance the chip and
 * inspect its state. The span tests instead build two chips from equal state and require one long
 * run to leave the same voices as that many single cycles. The snapshot tests send state through
 * export and import, including values outside the ranges that the stepping code can handle.
 */
#include "sound/quarn/quarn_chip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Clock in cycles per second. At 44100 Hz a sample lasts 985248 / 44100 = 22.34 cycles, which in
// 16.16 fixed point is the 1464154 expected throughout.
constexpr double PAL = 985248;

class QuarnChip : public ::testing::Test {
protected:
    void SetUp() override { quarn_chip_construct(&chip_); }
    void TearDown() override { quarn_chip_destroy(&chip_); }
    quarn_chip chip_;
};

// The links form a ring: voice i takes its sync from voice i - 1, and voice 0 wraps round to voice
// 2. Both directions are checked, since a source without the matching destination would leave the
// chain half connected.
TEST_F(QuarnChip, VoicesAreLinkedForSyncAndRing)
{
    quarn_oscillator *o[3];
    for (int i = 0; i < 3; i++) {
        o[i] = &chip_.voices[i].oscillator;
    }
    EXPECT_EQ(o[0]->sync_source, o[2]);
    EXPECT_EQ(o[1]->sync_source, o[0]);
    EXPECT_EQ(o[2]->sync_source, o[1]);
    EXPECT_EQ(o[2]->sync_destination, o[0]);
    EXPECT_EQ(o[0]->sync_destination, o[1]);
    EXPECT_EQ(o[1]->sync_destination, o[2]);
}

TEST_F(QuarnChip, AWrittenValueReadsBackFor8191Cycles)
{
    // The value goes to register 0x04 but is read back at 0x00 and 0x1F, because reading a
    // register that has no value of its own returns the last byte on the bus, whatever its address
    // was.
    quarn_chip_write_register(&chip_, 0x04, 0xA5);
    EXPECT_EQ(quarn_chip_read_register(&chip_, 0x00), 0xA5);
    for (int i = 0; i < 8191; i++) {
        quarn_chip_step_cycle(&chip_);
    }
    EXPECT_EQ(quarn_chip_read_register(&chip_, 0x1F), 0xA5);
    // A write starts a countdown of 0x2000 = 8192 cycles. After 8191 steps one cycle is left, and
    // this step uses it up and clears the value.
    quarn_chip_step_cycle(&chip_);
    EXPECT_EQ(quarn_chip_read_register(&chip_, 0x1F), 0);
    quarn_chip_write_register(&chip_, 0x1D, 0x5A);
    // The same expiry through the span call, which has to hit the boundary exactly: 8191 cycles in
    // one call keep the byte, and one more drops it.
    quarn_chip_run_cycles(&chip_, 8191);
    EXPECT_EQ(quarn_chip_read_register(&chip_, 0x12), 0x5A);
    quarn_chip_run_cycles(&chip_, 1);
    EXPECT_EQ(quarn_chip_read_register(&chip_, 0x12), 0);
}

TEST_F(QuarnChip, PotsAndVoice3Read)
{
    EXPECT_EQ(quarn_chip_read_register(&chip_, 0x19), 0xFF);
    EXPECT_EQ(quarn_chip_read_register(&chip_, 0x1A), 0xFF);
    // Selects the sawtooth on the third voice, so that its output follows the accumulator. The
    // state is then set by hand with no cycle in between: the top eight bits of 0xABC000 read as
    // 0xAB, and the envelope level reads unchanged.
    quarn_chip_write_register(&chip_, 0x12, 0x20);
    chip_.voices[2].oscillator.accumulator = 0xABC000;
    chip_.voices[2].envelope.level = 77;
    EXPECT_EQ(quarn_chip_read_register(&chip_, 0x1B), 0xAB);
    EXPECT_EQ(quarn_chip_read_register(&chip_, 0x1C), 77);
}

TEST_F(QuarnChip, ExternalInputIsScaledBy48)
{
    quarn_chip_feed_external_input(&chip_, -32768);
    EXPECT_EQ(chip_.external_input, -32768 * 48);
}

TEST_F(QuarnChip, SampleOutputBitsVariant)
{
    // The 16-bit output divides by 734220 / 65536, which is 11 in integers. So 734220 becomes
    // 66747 and is clamped to 32767, while -1100 gives exactly -100. With 8 bits the divisor is
    // 2868: the first value gives 256, clamped to 127, and the second truncates to 0.
    chip_.output_filter.O = 734220;
    EXPECT_EQ(quarn_chip_sample_output(&chip_), 32767);
    EXPECT_EQ(quarn_chip_sample_output_bits(&chip_, 16), 32767);
    EXPECT_EQ(quarn_chip_sample_output_bits(&chip_, 8), 127);
    chip_.output_filter.O = -1100;
    EXPECT_EQ(quarn_chip_sample_output(&chip_), -100);
    EXPECT_EQ(quarn_chip_sample_output_bits(&chip_, 16), -100);
    EXPECT_EQ(quarn_chip_sample_output_bits(&chip_, 8), -1100 / (734220 / 256));
}

TEST_F(QuarnChip, ConstructionSetsFastSamplingAt44100)
{
    EXPECT_EQ(chip_.sampling_method, QUARN_SAMPLE_FAST);
    EXPECT_EQ(chip_.cycles_per_sample, 1464154);
    // This method needs neither the ring nor the coefficient table, so both stay null until a
    // resampling method is set up.
    EXPECT_EQ(chip_.sample_ring, nullptr);
    EXPECT_EQ(chip_.fir_table, nullptr);
}

TEST_F(QuarnChip, ResamplingDesignAt44100)
{
    // 19845 is 0.9 of half the sample rate, the highest passband accepted at 44100 Hz; the refused
    // 19846 below is one hertz above it.
    const quarn_fir_design d3 = quarn_design_fir(PAL, QUARN_SAMPLE_RESAMPLE_FAST, 44100, 19845);
    ASSERT_TRUE(d3.ok);
    // 96.33 dB is 20 log10(65536), the range of 16 bits.
    EXPECT_NEAR(d3.attenuation, 96.33, 0.005);
    EXPECT_EQ(d3.order, 124);
    // The order times the cycles per sample gives the length: 124 x 22.34 = 2770.3, and 2771 is
    // the next odd number. An odd length gives the row a single centre coefficient.
    EXPECT_EQ(d3.n, 2771);
    EXPECT_EQ(d3.resolution, 4096);
    const quarn_fir_design d2 =
        quarn_design_fir(PAL, QUARN_SAMPLE_RESAMPLE_INTERPOLATE, 44100, 19845);
    // Both resampling methods share the filter length and differ in the number of table rows, 16
    // here against 4096.
    EXPECT_EQ(d2.n, 2771);
    EXPECT_EQ(d2.resolution, 16);
    EXPECT_FALSE(quarn_design_fir(PAL, QUARN_SAMPLE_RESAMPLE_FAST, 44100, 19846).ok);
    const quarn_fir_design d8000 =
        quarn_design_fir(PAL, QUARN_SAMPLE_RESAMPLE_INTERPOLATE, 8000, -1);
    ASSERT_TRUE(d8000.ok);
    // A passband of -1 asks for a default, here 0.9 x 4000 = 3600 Hz. The longer sample of 123.16
    // cycles stretches the filter as well: 124 x 123.16 is about 15271.3, and the next odd length
    // is 15273.
    EXPECT_DOUBLE_EQ(d8000.passband, 3600);
    EXPECT_EQ(d8000.n, 15273);
    EXPECT_EQ(d8000.resolution, 4);
}

TEST_F(QuarnChip, SetUpOfMethod2BuildsTheTableAndKeepsTheRing)
{
    ASSERT_TRUE(quarn_chip_configure_sampling(&chip_, PAL, QUARN_SAMPLE_RESAMPLE_INTERPOLATE, 44100,
                                              19845, 0.97));
    EXPECT_EQ(chip_.fir_n, 2771);
    EXPECT_EQ(chip_.fir_resolution, 16);
    EXPECT_EQ(chip_.cycles_per_sample, 1464154);
    ASSERT_NE(chip_.sample_ring, nullptr);
    ASSERT_NE(chip_.fir_table, nullptr);
    // Row 0 peaks at its centre; its last coefficient is 0.
    const int16_t *row0 = chip_.fir_table;
    for (int j = 0; j < chip_.fir_n; j++) {
        ASSERT_LE(row0[j], row0[chip_.fir_n / 2]);
    }
    EXPECT_EQ(row0[chip_.fir_n - 1], 0);
    // Blocks of absolute coefficients within 65535 keep each partial dot
    // product inside int32.
    EXPECT_LT(chip_.fir_block, chip_.fir_n);
    // The table is stored row by row, 16 x 2771 = 44336 coefficients. A sample's magnitude is at
    // most 32768, so a block whose absolute coefficients sum to 65535 reaches at most 2147450880,
    // just under 2^31. The last block of a row may be shorter, hence the second bound in the inner
    // loop.
    for (int i = 0; i < chip_.fir_resolution; i++) {
        const int16_t *row = chip_.fir_table + i * chip_.fir_n;
        for (int start = 0; start < chip_.fir_n; start += chip_.fir_block) {
            int sum = 0;
            for (int j = start; j < chip_.fir_n && j < start + chip_.fir_block; j++) {
                sum += std::abs(row[j]);
            }
            ASSERT_LE(sum, 65535);
        }
    }
    int16_t *ring = chip_.sample_ring;
    int cycles = 5000;
    int16_t buffer[400];
    // Uses the ring before the next set-up, about 5000 / 22.34 = 223 samples' worth. The checks
    // that follow then show that a new rate keeps the same allocation but clears its contents and
    // rewinds the index.
    quarn_chip_render_samples(&chip_, &cycles, buffer, 400, 1);
    ASSERT_TRUE(quarn_chip_configure_sampling(&chip_, PAL, QUARN_SAMPLE_RESAMPLE_INTERPOLATE, 48000,
                                              -1, 0.97));
    EXPECT_EQ(chip_.sample_ring, ring);
    EXPECT_EQ(chip_.sample_index, 0);
    for (int i = 0; i < 2 * QUARN_RING_SIZE; i++) {
        ASSERT_EQ(ring[i], 0);
    }
    // Leaving the resampling methods gives up both buffers, so a pointer saved earlier, such as
    // ring, must not be used after this call.
    ASSERT_TRUE(quarn_chip_configure_sampling(&chip_, PAL, QUARN_SAMPLE_FAST, 44100, -1, 0.97));
    EXPECT_EQ(chip_.sample_ring, nullptr);
    EXPECT_EQ(chip_.fir_table, nullptr);
}

TEST_F(QuarnChip, SetUpFailuresChangeNothing)
{
    // The baseline differs in method or rate from each refused case, so a set-up that stored
    // something before refusing would show up in the two checks inside the loop.
    ASSERT_TRUE(
        quarn_chip_configure_sampling(&chip_, PAL, QUARN_SAMPLE_INTERPOLATE, 22050, -1, 0.97));
    const int cycles_per_sample = chip_.cycles_per_sample;
    // Each row breaks one limit and keeps the other arguments acceptable. The passband is one
    // hertz too high, the scales 0.89 and 1.01 lie on either side of the accepted 0.97, and method
    // 4 follows the last valid one, 3.
    struct Case {
        int method;
        double rate, passband, scale;
    } refused[] = {
        {QUARN_SAMPLE_RESAMPLE_FAST, 44100, 19846, 0.97},
        {QUARN_SAMPLE_RESAMPLE_INTERPOLATE, 4000, -1, 0.97},  // the ring would overfill
        {QUARN_SAMPLE_RESAMPLE_FAST, 4000, -1, 0.97},
        {QUARN_SAMPLE_RESAMPLE_INTERPOLATE, 44100, -1, 0.89},
        {QUARN_SAMPLE_RESAMPLE_INTERPOLATE, 44100, -1, 1.01},
        // A rate below 1, or a cycles per sample past 2^31, in every method.
        {QUARN_SAMPLE_FAST, 0, -1, 0.97},
        {QUARN_SAMPLE_FAST, -44100, -1, 0.97},
        {QUARN_SAMPLE_FAST, 4, -1, 0.97},
        {QUARN_SAMPLE_INTERPOLATE, 0, -1, 0.97},
        {QUARN_SAMPLE_INTERPOLATE, 4, -1, 0.97},
        {QUARN_SAMPLE_RESAMPLE_INTERPOLATE, 0, -1, 0.97},
        {QUARN_SAMPLE_RESAMPLE_INTERPOLATE, -8000, -1, 0.97},
        {QUARN_SAMPLE_RESAMPLE_FAST, 0.5, -1, 0.97},
        {4, 44100, -1, 0.97},
    };
    for (const Case &c : refused) {
        EXPECT_FALSE(
            quarn_chip_configure_sampling(&chip_, PAL, c.method, c.rate, c.passband, c.scale))
            << c.method << " " << c.rate << " " << c.passband << " " << c.scale;
        EXPECT_EQ(chip_.sampling_method, QUARN_SAMPLE_INTERPOLATE);
        EXPECT_EQ(chip_.cycles_per_sample, cycles_per_sample);
    }
    // Speed 999999 makes a rate of 4: past 2^31 cycles per sample; 31 fits.
    EXPECT_FALSE(quarn_chip_configure_sampling(&chip_, PAL, QUARN_SAMPLE_FAST, 30, -1, 0.97));
    // At 30 Hz the step would be 985248 / 30 x 65536 = 2152307097, above 2^31 - 1 = 2147483647; at
    // 31 Hz it is 2082877836 and still fits a signed 32-bit int.
    EXPECT_TRUE(quarn_chip_configure_sampling(&chip_, PAL, QUARN_SAMPLE_FAST, 31, -1, 0.97));
    // Methods 0 and 1 take any scale and passband.
    EXPECT_TRUE(quarn_chip_configure_sampling(&chip_, PAL, QUARN_SAMPLE_FAST, 44100, 30000, 2.0));
}

TEST_F(QuarnChip, InterpolatingMethodWithTooFewCyclesWritesNothing)
{
    ASSERT_TRUE(
        quarn_chip_configure_sampling(&chip_, PAL, QUARN_SAMPLE_INTERPOLATE, 44100, -1, 0.97));
    int16_t buffer[4] = {1, 1, 1, 1};
    int cycles = 10;
    EXPECT_EQ(quarn_chip_render_samples(&chip_, &cycles, buffer, 4, 1), 0);
    EXPECT_EQ(cycles, 0);
    // The cycles already spent towards the next sample are remembered as a negative 16.16 offset,
    // so a caller may feed the chip in pieces of any size without losing time. The 1 left in the
    // buffer shows that no sample was written.
    EXPECT_EQ(chip_.sample_offset, -10 * 65536);
    EXPECT_EQ(buffer[0], 1);
    // 12.34 more cycles make the 22.34 of a sample.
    cycles = 11;
    EXPECT_EQ(quarn_chip_render_samples(&chip_, &cycles, buffer, 4, 1), 0);
    EXPECT_EQ(chip_.sample_offset, -21 * 65536);
    cycles = 1;
    EXPECT_EQ(quarn_chip_render_samples(&chip_, &cycles, buffer, 4, 1), 1);
    // The sample falls due after 22 whole cycles. The remainder, 1464154 - 1441792 = 22362 or 0.34
    // of a cycle, carries over to the next sample and keeps the average rate exact.
    EXPECT_EQ(chip_.sample_offset, (1464154 - 22 * 65536) & 0xFFFF);
}

TEST_F(QuarnChip, EachMethodWritesOneSamplePerCyclesPerSampleAndKeepsTheRestAtTheMaximum)
{
    for (int method = 0; method < 4; method++) {
        ASSERT_TRUE(quarn_chip_configure_sampling(&chip_, PAL, method, 44100, -1, 0.97));
        // Room for 100 samples at stride 2. The filler value reveals a write to an entry that the
        // stride should skip.
        std::vector<int16_t> buffer(2 * 100, 0x7777);
        int cycles = 985248 / 10;  // 4410 samples' worth
        int written = 0;
        while (cycles > 0) {
            // The call lowers cycles by what it used. A full buffer may leave some for the next
            // pass, whereas a short count means that they ran out, so the loop always ends with
            // cycles at 0. In total 98524 / 22.34 is 4409.96 samples, hence the tolerance of one.
            const int n = quarn_chip_render_samples(&chip_, &cycles, buffer.data(), 100, 2);
            ASSERT_LE(n, 100);
            written += n;
            if (n < 100) {
                ASSERT_EQ(cycles, 0);
            }
            ASSERT_EQ(buffer[1], 0x7777) << "stride 2 leaves the odd entries";
        }
        EXPECT_NEAR(written, 4410, 1) << method;
    }
}

// Random registers and state for the differential tests: test bit on and
// off, periods below the counter, sync chains.
void random_setup(quarn_chip *chip, std::mt19937 &random, int round)
{
    quarn_state state;
    quarn_state_init(&state);
    // Registers 0x00 to 0x18, the writable ones. The order and number of draws in this function
    // must depend only on the round and the generator, since callers rely on two equal generators
    // producing two equal chips.
    for (int i = 0; i < 25; i++) {
        state.registers[i] = uint8_t(random());
    }
    for (int v = 0; v < 3; v++) {
        uint8_t &control = state.registers[7 * v + 4];
        if (round % 3 == 0) {
            control |= 0x02;  // sync chains
        }
        // Clears the test bit in three rounds out of four, because a voice held by it would
        // exercise little of the oscillator code.
        if (round % 4 != 0) {
            control &= ~0x08;
        }
        if (round % 5 == 0) {
            state.registers[7 * v + 1] = 0;  // slow oscillators, frequency 0 too
        }
        state.accumulator[v] = int(random() & 0xFFFFFF);
        state.noise[v] = int(random() & 0x7FFFFF);
        state.rate_period[v] = quarn_rate_periods[random() % 16];
        // Odd rounds let the counter start beyond its period, even rounds keep it below.
        state.rate_counter[v] = int(random() % (round % 2 ? 0x7FFF : state.rate_period[v]));
        static const int periods[] = {1, 2, 4, 8, 16, 30};
        state.exponential_period[v] = periods[random() % 6];
        state.exponential_counter[v] = int(random() % state.exponential_period[v]);
        state.envelope_level[v] = int(random() & 0xFF);
        state.envelope_phase[v] = int(random() % 3);
        // The hold flag agrees with the level, so the envelope starts from a consistent state.
        state.hold_zero[v] = state.envelope_level[v] == 0;
    }
    quarn_chip_import_state(chip, &state);
}

// Compares the state that must not depend on how cycles are grouped: oscillators, envelopes and
// the bus. The state of the two filters is left out of the comparison.
void expect_same_voices(const quarn_chip &a, const quarn_chip &b, int n)
{
    for (int v = 0; v < 3; v++) {
        const quarn_oscillator &oa = a.voices[v].oscillator, &ob = b.voices[v].oscillator;
        const quarn_envelope &ea = a.voices[v].envelope, &eb = b.voices[v].envelope;
        EXPECT_EQ(oa.accumulator, ob.accumulator) << "voice " << v << " n " << n;
        EXPECT_EQ(oa.noise, ob.noise) << "voice " << v << " n " << n;
        EXPECT_EQ(oa.bit23_rose, ob.bit23_rose) << "voice " << v << " n " << n;
        EXPECT_EQ(ea.rate_counter, eb.rate_counter) << "voice " << v << " n " << n;
        EXPECT_EQ(ea.exponential_counter, eb.exponential_counter) << "voice " << v << " n " << n;
        EXPECT_EQ(ea.level, eb.level) << "voice " << v << " n " << n;
        EXPECT_EQ(ea.phase, eb.phase) << "voice " << v << " n " << n;
        EXPECT_EQ(ea.hold_zero, eb.hold_zero) << "voice " << v << " n " << n;
    }
    EXPECT_EQ(a.bus_value, b.bus_value);
    EXPECT_EQ(a.bus_value_ttl, b.bus_value_ttl);
}

TEST(QuarnChipSpans, RunCyclesLeavesTheVoicesAsSingleCyclesDo)
{
    std::mt19937 random(38);
    for (int round = 0; round < 400; round++) {
        quarn_chip a, b;
        quarn_chip_construct(&a);
        quarn_chip_construct(&b);
        // Copied before the first set-up draws anything, so that both chips receive identical
        // state; only the original generator goes on to later rounds.
        std::mt19937 copy = random;
        random_setup(&a, random, round);
        random_setup(&b, copy, round);
        // Some cycles first, so that bit-23 flags are set, then the test bits
        // change for some voices.
        const int warm = int(random() % 3000);
        for (int i = 0; i < warm; i++) {
            quarn_chip_step_cycle(&a);
            quarn_chip_step_cycle(&b);
        }
        // The set-up cleared the test bits in these rounds, so this write freezes a voice that was
        // running, with whatever flag the last warm-up cycle left in it.
        if (round % 4 == 1) {
            const int v = int(random() % 3);
            const int control = int(random() & 0xFF) | 0x08;
            quarn_chip_write_register(&a, 7 * v + 4, control);
            quarn_chip_write_register(&b, 7 * v + 4, control);
        }
        // Rounds that force sync on all voices get short spans of 0 to 39 cycles, which includes
        // the empty span; the others run for up to 99999.
        const int n = round % 3 == 0 ? int(random() % 40) : int(random() % 100000);
        quarn_chip_run_cycles(&a, n);
        for (int i = 0; i < n; i++) {
            quarn_chip_step_cycle(&b);
        }
        expect_same_voices(a, b, n);
        quarn_chip_destroy(&a);
        quarn_chip_destroy(&b);
        // Stops at the first round that differs, after both chips are destroyed, so one fault does
        // not print hundreds of mismatches.
        if (HasFailure()) {
            return;
        }
    }
}

// The test bit freezes a voice with its bit-23 flag: one that had just risen
// restarts a synced destination in every cycle, in spans too.
TEST(QuarnChipSpans, ATestBitHoldingARisenBit23RestartsItsDestinationEveryCycle)
{
    quarn_chip a, b;
    for (quarn_chip *c : {&a, &b}) {
        quarn_chip_construct(c);
        // Voice 1 advances 0x8000 a cycle, so its bit 23 rises on the 256th cycle, exactly where
        // the loop below stops. Voice 2 runs at 0xFFFF with sawtooth and sync.
        quarn_chip_write_register(c, 0x01, 0x80);
        quarn_chip_write_register(c, 0x07, 0xFF);
        quarn_chip_write_register(c, 0x08, 0xFF);
        quarn_chip_write_register(c, 0x0B, 0x22);
        for (int i = 0; i < 256; i++) {
            quarn_chip_step_cycle(c);
        }
        ASSERT_EQ(c->voices[0].oscillator.bit23_rose, 1);
        // Sets the test bit directly after the rise, with no cycle between, so the flag stays at
        // 1. The frequency write after it must not set the held voice moving.
        quarn_chip_write_register(c, 0x04, 0x08);
        quarn_chip_write_register(c, 0x00, 0x01);
    }
    const uint32_t noise = b.voices[1].oscillator.noise;
    quarn_chip_run_cycles(&a, 50000);
    for (int i = 0; i < 50000; i++) {
        quarn_chip_step_cycle(&b);
    }
    // Voice 2 is put back to 0 in each cycle, so its accumulator never gets far enough to shift
    // the noise register, which therefore keeps its earlier value.
    EXPECT_EQ(b.voices[1].oscillator.accumulator, 0u);
    EXPECT_EQ(b.voices[1].oscillator.noise, noise);
    expect_same_voices(a, b, 50000);
    quarn_chip_destroy(&a);
    quarn_chip_destroy(&b);
}

TEST(QuarnChipSpans, HardSyncRestartsTheDestination)
{
    quarn_chip chip;
    quarn_chip_construct(&chip);
    quarn_chip_write_register(&chip, 0x01, 0x80);  // voice 1 fast
    quarn_chip_write_register(&chip, 0x08, 0x01);  // voice 2 slow
    quarn_chip_write_register(&chip, 0x0B, 0x22);  // voice 2 synced by voice 1
    for (int i = 0; i < 255; i++) {
        quarn_chip_step_cycle(&chip);
    }
    // One cycle before the rise: voice 1 stands at 255 x 0x8000 = 0x7F8000 and voice 2 has counted
    // up undisturbed at 0x100 a cycle.
    EXPECT_EQ(chip.voices[1].oscillator.accumulator, 255u * 0x100);
    quarn_chip_step_cycle(&chip);  // voice 1's bit 23 rises: 256 x 0x8000
    EXPECT_EQ(chip.voices[0].oscillator.accumulator, 0x800000u);
    EXPECT_EQ(chip.voices[1].oscillator.accumulator, 0u);
    quarn_chip_destroy(&chip);
}

TEST_F(QuarnChip, StateExportRebuildsTheRegisters)
{
    const uint8_t writes[][2] = {{0x00, 0x12}, {0x01, 0x34}, {0x02, 0x56}, {0x03, 0xF7},
                                 {0x05, 0x9A}, {0x06, 0xBC}, {0x0B, 0x47}, {0x12, 0x81},
                                 {0x15, 0xFD}, {0x16, 0x9C}, {0x17, 0xA5}, {0x18, 0xDA}};
    for (const auto &w : writes) {
        quarn_chip_write_register(&chip_, w[0], w[1]);
    }
    quarn_chip_run_cycles(&chip_, 1000);
    const quarn_state s = quarn_chip_export_state(&chip_);
    EXPECT_EQ(s.registers[0x00], 0x12);
    EXPECT_EQ(s.registers[0x01], 0x34);
    EXPECT_EQ(s.registers[0x02], 0x56);
    // The snapshot is rebuilt from decoded fields, so bits that the chip does not keep come back
    // as 0: 0xF7 leaves its low four bits, and 0xFD in register 0x15 its low three.
    EXPECT_EQ(s.registers[0x03], 0x07);
    EXPECT_EQ(s.registers[0x05], 0x9A);
    EXPECT_EQ(s.registers[0x06], 0xBC);
    EXPECT_EQ(s.registers[0x0B], 0x47);
    EXPECT_EQ(s.registers[0x12], 0x81);
    EXPECT_EQ(s.registers[0x15], 0x05);
    EXPECT_EQ(s.registers[0x16], 0x9C);
    EXPECT_EQ(s.registers[0x17], 0xA5);
    EXPECT_EQ(s.registers[0x18], 0xDA);
    EXPECT_EQ(s.registers[0x19], 0xFF);
    EXPECT_EQ(s.registers[0x1A], 0xFF);
    EXPECT_EQ(s.registers[0x1B], quarn_chip_read_register(&chip_, 0x1B));
    EXPECT_EQ(s.registers[0x1C], quarn_chip_read_register(&chip_, 0x1C));
    // The last write, 0xDA to 0x18, is still on the bus, with 1000 of its 8192 cycles gone.
    EXPECT_EQ(s.bus_value, 0xDA);
    EXPECT_EQ(s.bus_value_ttl, 0x2000 - 1000);
    EXPECT_EQ(s.envelope_phase[1], QUARN_ATTACK);

    quarn_chip other;
    quarn_chip_construct(&other);
    quarn_chip_import_state(&other, &s);
    const quarn_state t = quarn_chip_export_state(&other);
    // Importing into a fresh chip and exporting again must reproduce the snapshot byte for byte.
    EXPECT_EQ(std::memcmp(&s, &t, sizeof s), 0);
    quarn_chip_destroy(&other);
}

TEST_F(QuarnChip, ImportKeepsSnapshotValuesInRange)
{
    quarn_state s;
    quarn_state_init(&s);
    s.registers[0x04] = 0x30;  // sawtooth+triangle reads table[accumulator >> 12]
    s.registers[0x0B] = 0x80;
    s.accumulator[0] = 0x7FFFFFFF;
    s.noise[1] = -1;
    s.rate_counter[2] = 0xFFFF;
    s.rate_period[2] = 0;
    s.envelope_phase[0] = 3;
    s.envelope_phase[1] = -1;
    s.envelope_level[2] = 1000;
    s.exponential_period[0] = 0;
    s.exponential_counter[1] = 50;
    s.bus_value_ttl = -5;
    quarn_chip_import_state(&chip_, &s);
    // Masked to 24 bits, the accumulator gives table index 0xFFF, the last entry; the raw value
    // would have indexed 0x7FFFF.
    EXPECT_EQ(chip_.voices[0].oscillator.accumulator, 0xFFFFFFu);
    EXPECT_EQ(chip_.voices[1].oscillator.noise, 0x7FFFFFu);
    // Each field has its own repair. Counters and levels are cut to their width (1000 becomes
    // 232), zero periods get a usable value, unknown phases become release, and a counter too
    // large for its period or a negative countdown restarts at 0.
    EXPECT_EQ(chip_.voices[2].envelope.rate_counter, 0x7FFF);
    EXPECT_EQ(chip_.voices[2].envelope.rate_period, 9);
    EXPECT_EQ(chip_.voices[0].envelope.phase, QUARN_RELEASE);
    EXPECT_EQ(chip_.voices[1].envelope.phase, QUARN_RELEASE);
    EXPECT_EQ(chip_.voices[2].envelope.level, 1000 & 0xFF);
    EXPECT_EQ(chip_.voices[0].envelope.exponential_period, 1);
    EXPECT_EQ(chip_.voices[1].envelope.exponential_counter, 0);
    EXPECT_EQ(chip_.bus_value_ttl, 0);
    EXPECT_EQ(quarn_oscillator_output(&chip_.voices[0].oscillator),
              chip_.voices[0].oscillator.saw_triangle[0xFFF] << 4);
    // Runs the repaired state through both the span path and the single-cycle path.
    quarn_chip_run_cycles(&chip_, 100000);
    for (int i = 0; i < 1000; i++) {
        quarn_chip_step_cycle(&chip_);
    }
}

TEST_F(QuarnChip, ResetClearsVoicesFiltersAndBus)
{
    quarn_chip_write_register(&chip_, 0x04, 0x21);
    quarn_chip_write_register(&chip_, 0x01, 0x21);
    quarn_chip_write_register(&chip_, 0x16, 0x21);
    quarn_chip_run_cycles(&chip_, 5000);
    quarn_chip_reset(&chip_);
    EXPECT_EQ(chip_.bus_value, 0);
    EXPECT_EQ(chip_.bus_value_ttl, 0);
    EXPECT_EQ(chip_.voices[0].oscillator.accumulator, 0u);
    EXPECT_EQ(chip_.voices[0].oscillator.frequency, 0);
    EXPECT_EQ(chip_.voices[0].envelope.level, 0);
    EXPECT_EQ(chip_.filter.cutoff, 0);
    EXPECT_EQ(chip_.output_filter.L, 0);
}

}  // namespace
