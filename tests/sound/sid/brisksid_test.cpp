/*
 * Tests the fast SID engine in two ways: through the machine's register addresses and sound core
 * into a WAV file, and alone, with registers stored and samples rendered directly. The first way
 * checks what is heard, the second lets a test predict the 32-bit accumulator for each sample. The
 * output is not centred: silence sits at -1536 times the volume, and several tests measure against
 * that level. Filters are off unless a test turns them on.
 */
#include "sound/sid/brisksid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/sound_fixture.h"

namespace {

constexpr int RATE = 44100;
// Silence at volume 15 is -23040, and tests tell a sounding sample by its difference from this
// value.
constexpr int SILENCE_AT_FULL_VOLUME = -1536 * 15;
// The per-sample phase step of one frequency unit at this rate.
constexpr uint32_t FREQUENCY_FACTOR = PAL_CYCLES_PER_SECOND * 256ull / RATE;

struct Store {
    uint8_t reg;
    uint8_t value;
};

class FastEngine : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        resource_set_value("SidFilters", 0);
        resource_set_value("SoundSampleRate", RATE);
    }

    // Plays the stores through the machine's SID addresses into a WAV file
    // for the given number of frames and returns the samples.
    std::vector<int16_t> play(std::initializer_list<Store> stores, int frames)
    {
        // The device is closed before the file is read, so that the samples are written out.
        // Stores go in list order without running the clock between them, so lists put the control
        // register with the gate last, after envelope and volume.
        std::string name = dir_.file("play.wav");
        use_device("wav", name);
        EXPECT_EQ(sound_open_devices(), 0);
        for (const Store &s : stores) {
            sid_write_register(uint16_t(0xD400 + s.reg), s.value);
        }
        run_frames(frames);
        sound_close_devices();
        std::vector<uint8_t> bytes = read_bytes(name);
        std::vector<int16_t> samples;
        // Skips the 44-byte WAV header and joins little-endian byte pairs; an odd last byte is
        // ignored.
        for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
            samples.push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
        }
        return samples;
    }

    // The engine alone, for tests that follow the accumulator sample by sample.
    brisksid_state *open_engine(int model)
    {
        // The model is set before the engine is opened and configured. The caller owns the
        // returned engine and ends with close_engine.
        resource_set_value("SidModel", model);
        uint8_t image[32] = {};
        brisksid_state *s = brisksid_open(image);
        EXPECT_EQ(brisksid_configure(s, RATE, PAL_CYCLES_PER_SECOND), 1);
        return s;
    }

    std::vector<int16_t> render(brisksid_state *s, int count)
    {
        std::vector<int16_t> out(static_cast<size_t>(count), 0);
        EXPECT_EQ(brisksid_render_samples(s, out.data(), count, 1), count);
        return out;
    }

    void close_engine(brisksid_state *s)
    {
        // The hook table works on the general engine type, hence the cast.
        brisksid_hooks.close(reinterpret_cast<sid_engine_state *>(s));
    }
};

class SawtoothPeriod : public FastEngine, public ::testing::WithParamInterface<int> {};

// The output is offset, not centred: the period is taken between the falling
// edges where the sawtooth wraps.
TEST_P(SawtoothPeriod, MatchesTheRegisterFrequency)
{
    const int f = GetParam();
    std::vector<int16_t> s =
        play({{0, uint8_t(f)}, {1, uint8_t(f >> 8)}, {5, 0x00}, {6, 0xF0}, {0x18, 0x0F}, {4, 0x21}},
             100);
    std::vector<size_t> edges;
    // The first 2000 samples are passed over so that the attack is finished and each wrap falls by
    // more than 8000.
    for (size_t i = 2000; i < s.size(); i++) {
        if (s[i] - s[i - 1] < -8000) {
            edges.push_back(i);
        }
    }
    ASSERT_GE(edges.size(), 10u);
    // Averaging from the first edge to the last spreads the error of whole-sample positions over
    // all periods.
    double period = double(edges.back() - edges.front()) / double(edges.size() - 1) / RATE;
    // The 24-bit accumulator wraps after 2^24 / f cycles: 4096 cycles for f = 0x1000.
    double expected = double(1 << 24) / (double(f) * PAL_CYCLES_PER_SECOND);
    EXPECT_NEAR(period, expected, expected * 0.01) << "f=" << f;
}

INSTANTIATE_TEST_SUITE_P(Frequencies, SawtoothPeriod, ::testing::Values(0x0400, 0x1000, 0x4000));

TEST_F(FastEngine, SilenceFollowsTheVolumeRegisterAlone)
{
    for (int volume : {0, 1, 7, 15}) {
        std::vector<int16_t> s = play({{0x18, uint8_t(volume)}}, 5);
        ASSERT_FALSE(s.empty());
        // Every sample counts, the first included, so the level must be right from the start:
        // volume 7 gives -10752 throughout.
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [&](int16_t v) { return v == -1536 * volume; }))
            << "volume " << volume << " first " << s[0];
    }
}

// With width zero the accumulator is never below the width, so the pulse stays high and only the
// envelope moves the output. The first 1000 samples cover that movement and are dropped.
TEST_F(FastEngine, PulseWidthZeroIsConstant)
{
    std::vector<int16_t> s = play(
        {{0, 0x00}, {1, 0x20}, {2, 0}, {3, 0}, {5, 0x00}, {6, 0xF0}, {0x18, 0x0F}, {4, 0x41}}, 20);
    ASSERT_GT(s.size(), 2000u);
    std::vector<int16_t> settled(s.begin() + 1000, s.end());
    EXPECT_TRUE(
        std::all_of(settled.begin(), settled.end(), [&](int16_t v) { return v == settled[0]; }));
    EXPECT_GT(settled[0], SILENCE_AT_FULL_VOLUME + 10000) << "a high pulse at full envelope";
}

// Register 0 is write-only, so a read returns what is left of the last value on the bus. Of 0x21,
// bit 0 is gone after 13 cycles and bit 5 after 78; the cases sit on both sides of each limit.
TEST_F(FastEngine, WrittenRegisterReadsBackFadingBitByBit)
{
    struct Case {
        CLOCK after;
        uint8_t value;
    } cases[] = {{0, 0x21}, {12, 0x21}, {13, 0x20}, {77, 0x20}, {78, 0x00}, {1000, 0x00}};
    use_device("dummy", "");
    for (const Case &c : cases) {
        // Moves the clock on so that each case starts well away from the previous write.
        maincpu_clk += 5000;
        sid_write_register(0xD400, 0x21);
        maincpu_clk += c.after;
        EXPECT_EQ(sid_read_register(0xD400), c.value) << c.after << " cycles later";
    }
}

// Selecting triangle with noise (0x91) zeroes the noise register, and shifting zeros only brings
// in more zeros, so plain noise stays silent afterwards. The test bit (0x89) reloads the register.
// The register in the quarn oscillator keeps running in the same situation.
TEST_F(FastEngine, NoiseWithAnotherWaveformLocksUntilTheTestBit)
{
    brisksid_state *s = open_engine(0);
    for (Store st :
         {Store{1, 0x40}, Store{5, 0x00}, Store{6, 0xF0}, Store{0x18, 0x0F}, Store{4, 0x81}}) {
        brisksid_store(s, st.reg, st.value);
    }
    auto varies = [](const std::vector<int16_t> &v) {
        return std::any_of(v.begin(), v.end(), [&](int16_t x) { return x != v.back(); });
    };
    EXPECT_TRUE(varies(render(s, 2000)));
    brisksid_store(s, 4, 0x91);
    // Rendered and thrown away, so the change of waveform has passed before the output is judged.
    render(s, 200);
    EXPECT_FALSE(varies(render(s, 2000))) << "noise plus triangle is silent";
    brisksid_store(s, 4, 0x81);
    EXPECT_FALSE(varies(render(s, 2000))) << "the zeroed noise register stays zero";
    brisksid_store(s, 4, 0x89);
    render(s, 10);
    brisksid_store(s, 4, 0x81);
    EXPECT_TRUE(varies(render(s, 2000))) << "the test bit reloaded the register";
    close_engine(s);
}

// The name serves as test name and in failure messages, so it must consist of letters, digits or
// underscores.
struct PulseCase {
    const char *what;
    uint8_t control;
    int model;
};

void PrintTo(const PulseCase &c, std::ostream *os) { *os << c.what; }

class PulseCombined : public FastEngine, public ::testing::WithParamInterface<PulseCase> {};

// While the accumulator is below the pulse width the pulse is low and every
// waveform combined with it is silent; above it the waveform sounds.
TEST_P(PulseCombined, SoundsOnlyWhileThePulseIsHigh)
{
    const PulseCase &c = GetParam();
    brisksid_state *s = open_engine(c.model);
    // Registers 2 and 3 set the width to 0x800, half of the 12-bit range, so the pulse is high
    // exactly when the accumulator's top bit is set.
    const uint32_t f = 0x0800;
    for (Store st :
         {Store{0, uint8_t(f)}, Store{1, uint8_t(f >> 8)}, Store{2, 0x00}, Store{3, 0x08},
          Store{5, 0x00}, Store{6, 0xF0}, Store{0x18, 0x0F}, Store{4, c.control}}) {
        brisksid_store(s, st.reg, st.value);
    }
    std::vector<int16_t> out = render(s, 20000);
    int sounding_low = 0, sounding_high = 0;
    for (size_t k = 1000; k < out.size(); k++) {
        // The phase advances before a sample is made, so sample k has seen k + 1 steps. The
        // product is formed in 64 bits and cut to 32, which wraps it as the accumulator wraps.
        uint32_t accumulator = uint32_t((k + 1) * f * FREQUENCY_FACTOR);
        bool sounding = out[k] != SILENCE_AT_FULL_VOLUME;
        (accumulator >> 31 ? sounding_high : sounding_low) += sounding;
    }
    EXPECT_EQ(sounding_low, 0) << c.what;
    // Only a minimum is asked for, since the combined tables hold zeros in the upper half too.
    EXPECT_GT(sounding_high, 100) << c.what;
    close_engine(s);
}

// The high digit of the control value picks the mix: 4 is pulse, 5 adds triangle, 6 adds sawtooth,
// 7 adds both. The 1 opens the gate.
INSTANTIATE_TEST_SUITE_P(Waveforms, PulseCombined,
                         ::testing::Values(PulseCase{"Pulse", 0x41, 0},
                                           PulseCase{"PulseTriangle6581", 0x51, 0},
                                           PulseCase{"PulseTriangle8580", 0x51, 1},
                                           PulseCase{"PulseSaw8580", 0x61, 1},
                                           PulseCase{"PulseTriangleSaw8580", 0x71, 1}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST_F(FastEngine, VoiceThreeReadoutFollowsItsAccumulatorAndEnvelope)
{
    const uint32_t f = 0x1234;
    brisksid_state *s = open_engine(0);
    for (Store st : {Store{14, uint8_t(f)}, Store{15, uint8_t(f >> 8)}, Store{19, 0x00},
                     Store{20, 0xF0}, Store{18, 0x21}}) {
        brisksid_store(s, st.reg, st.value);
    }
    int done = 0;
    // The counts are totals from the start; each pass renders only the difference, so the
    // accumulator is compared after exactly k steps, early on and after many wraps.
    for (int k : {1, 7, 300, 1234}) {
        render(s, k - done);
        done = k;
        uint32_t accumulator = uint32_t(uint64_t(k) * f * FREQUENCY_FACTOR);
        // With a sawtooth on voice 3 the oscillator readout is the top byte of its accumulator,
        // which makes the phase visible exactly.
        EXPECT_EQ(brisksid_read(s, 0x1B), accumulator >> 24) << k << " samples";
    }
    // The decay segment reaches sustain 15 within one step of the top.
    EXPECT_GE(brisksid_read(s, 0x1C), 0xFC) << "attack done, sustain at 15";
    EXPECT_EQ(brisksid_read(s, 0x19), 0xFF);
    close_engine(s);
}

TEST_F(FastEngine, LowPassFilterDampsARoutedVoice)
{
    resource_set_value("SidFilters", 1);
    // Plays the same sawtooth with low-pass on and cutoff at zero, and returns the peak-to-peak
    // swing after 2000 samples of settling. Only the routing bit of voice 1 differs between the
    // two calls, so the drop to under a quarter is the filter's work.
    auto swing = [&](uint8_t routing) {
        brisksid_state *s = open_engine(0);
        for (Store st :
             {Store{0, 0x00}, Store{1, 0x40}, Store{5, 0x00}, Store{6, 0xF0}, Store{0x15, 0},
              Store{0x16, 0}, Store{0x17, routing}, Store{0x18, 0x1F}, Store{4, 0x21}}) {
            brisksid_store(s, st.reg, st.value);
        }
        std::vector<int16_t> out = render(s, 8000);
        auto [lo, hi] = std::minmax_element(out.begin() + 2000, out.end());
        close_engine(s);
        return *hi - *lo;
    };
    int direct = swing(0x00);
    int filtered = swing(0x01);
    EXPECT_GT(direct, 10000);
    EXPECT_LT(filtered * 4, direct);
}

TEST_F(FastEngine, DescribeStateNamesPhaseAndWaveform)
{
    brisksid_state *s = open_engine(0);
    // Attack 15 is so slow that after 10 samples voice 0 is still in its attack, shown as (A).
    // Voice 2 was never gated and reads as idle at zero level.
    for (Store st : {Store{1, 0x10}, Store{5, 0xF0}, Store{0x18, 0x0A}, Store{4, 0x21}}) {
        brisksid_store(s, st.reg, st.value);
    }
    render(s, 10);
    std::string text = brisksid_describe_state(s);
    EXPECT_EQ(text.rfind("#SID: clk=", 0), 0u) << text;
    EXPECT_NE(text.find(" v=10 s3=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#SID: V0: e="), std::string::npos) << text;
    EXPECT_NE(text.find("%(A) w="), std::string::npos) << text;
    EXPECT_NE(text.find("Hz(2)"), std::string::npos) << text;
    EXPECT_NE(text.find("#SID: V2: e=  0.0%(I)"), std::string::npos) << text;
    close_engine(s);
}

TEST_F(FastEngine, CombinedTablesHaveTheChipsOutline)
{
    struct Case {
        brisksid_combined table;
        int size;
        int non_zero;
    } cases[] = {
        {brisksid_combined::triangle_saw, 4096, 665},
        {brisksid_combined::pulse_triangle_8580, 4096, 1257},
        {brisksid_combined::pulse_triangle_6581, 512, 234},
        {brisksid_combined::pulse_saw_8580, 4096, 1221},
        {brisksid_combined::pulse_triangle_saw_8580, 4096, 325},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(brisksid_combined_size(c.table), c.size);
        int non_zero = 0;
        for (int i = 0; i < c.size; i++) {
            non_zero += brisksid_combined_entry(c.table, i) != 0;
        }
        // The tolerance is a whole number: 665 / 20 = 33 allows 632 to 698 non-zero entries.
        EXPECT_NEAR(non_zero, c.non_zero, c.non_zero / 20) << int(c.table);
        EXPECT_EQ(brisksid_combined_entry(c.table, 0), 0) << int(c.table);
    }
}

}  // namespace
